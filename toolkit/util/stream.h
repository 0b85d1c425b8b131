// Byte streams: the one small interface through which the toolkit reads and
// writes encodings, with a growable memory stream and a file stream.
//
// Positions and sizes are signed 64-bit, as in the class library's streams.
// Read and Write move as many bytes as they can and return that number;
// ReadBuffer and WriteBuffer insist on the whole count and throw
// EReadError "Stream read error" / EWriteError "Stream write error".
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "toolkit/util/exception.h"

namespace halvex {

namespace os {
class OsFile;
}

class EStreamError : public Exception {
 public:
  using Exception::Exception;
};
class EReadError : public EStreamError {
 public:
  EReadError() : EStreamError("Stream read error") {}
};
class EWriteError : public EStreamError {
 public:
  EWriteError() : EStreamError("Stream write error") {}
};
class EFOpenError : public EStreamError {
 public:
  using EStreamError::EStreamError;
};

enum class SeekOrigin { Begin, Current, End };

class Stream {
 public:
  virtual ~Stream() = default;

  virtual std::size_t Read(void* buffer, std::size_t count) = 0;
  virtual std::size_t Write(const void* buffer, std::size_t count) = 0;
  // Returns the new position.
  virtual std::int64_t Seek(std::int64_t offset, SeekOrigin origin) = 0;
  virtual void SetSize(std::int64_t size) = 0;
  // Found by seeking to the end and back.
  virtual std::int64_t Size();

  std::int64_t Position() { return Seek(0, SeekOrigin::Current); }
  void SetPosition(std::int64_t position) { Seek(position, SeekOrigin::Begin); }

  void ReadBuffer(void* buffer, std::size_t count);
  void WriteBuffer(const void* buffer, std::size_t count);
  void WriteString(std::string_view bytes) { WriteBuffer(bytes.data(), bytes.size()); }
  // Reads from the current position to the end.
  std::string ReadRest();
  // Copies count bytes from source (count 0: all of source from position 0).
  std::int64_t CopyFrom(Stream& source, std::int64_t count);
};

// A growable stream over memory it owns. Capacity grows in steps of 8192
// bytes; Realloc is the one place memory changes hands, so a subclass can
// decide how an old block is given up.
class MemoryStream : public Stream {
 public:
  MemoryStream() = default;
  explicit MemoryStream(std::string_view initial);
  MemoryStream(const MemoryStream&) = delete;
  MemoryStream& operator=(const MemoryStream&) = delete;
  ~MemoryStream() override;

  std::size_t Read(void* buffer, std::size_t count) override;
  std::size_t Write(const void* buffer, std::size_t count) override;
  std::int64_t Seek(std::int64_t offset, SeekOrigin origin) override;
  void SetSize(std::int64_t size) override;
  std::int64_t Size() override { return static_cast<std::int64_t>(size_); }

  void Clear();
  std::uint8_t* Memory() noexcept { return memory_; }
  const std::uint8_t* Memory() const noexcept { return memory_; }
  std::size_t Capacity() const noexcept { return capacity_; }
  std::string_view View() const noexcept { return {reinterpret_cast<const char*>(memory_), size_}; }
  std::string ToString() const { return std::string(View()); }

 protected:
  // Moves the contents into a block of at least new_capacity bytes (0 frees
  // the block) and installs it with ReplaceBlock. The default rounds up to a
  // multiple of 8192 and gives up the old block without wiping it.
  virtual void Realloc(std::size_t new_capacity);
  // Helpers for Realloc overrides.
  static std::size_t RoundCapacity(std::size_t requested) noexcept;
  void ReplaceBlock(std::uint8_t* block, std::size_t capacity) noexcept;
  std::size_t UsedSize() const noexcept { return size_; }
  // Ends the stream's memory; subclasses whose Realloc wipes call this from
  // their own destructor so the override still runs.
  void ReleaseMemory() { Realloc(0); }

 private:
  void EnsureCapacity(std::size_t needed);

  std::uint8_t* memory_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
  std::size_t position_ = 0;
};

// A stream over a file. Opening failures raise EFOpenError with the reason.
class FileStream : public Stream {
 public:
  enum class Mode {
    Read,  // existing file, read only
    // Existing file, read only, held against writers while it is open:
    // other readers may open it too, a writer that takes the file
    // exclusively waits or fails, and the open fails while one holds it.
    ReadDenyWrite,
    ReadWrite,  // existing file
    Create,     // create or truncate, read and write
  };
  // permissions apply when the file is created (e.g. 0600 for secrets).
  // exclusive holds the file against other processes (toolkit/util/
  // os_file.h) and fails when another process holds it.
  FileStream(const std::string& path, Mode mode, unsigned permissions = 0644,
             bool exclusive = false);
  FileStream(const FileStream&) = delete;
  FileStream& operator=(const FileStream&) = delete;
  ~FileStream() override;

  std::size_t Read(void* buffer, std::size_t count) override;
  std::size_t Write(const void* buffer, std::size_t count) override;
  std::int64_t Seek(std::int64_t offset, SeekOrigin origin) override;
  void SetSize(std::int64_t size) override;
  void Flush();
  const std::string& Path() const noexcept { return path_; }

 private:
  std::unique_ptr<os::OsFile> file_;
  std::string path_;
};

// Reads a whole file; raises EFOpenError when it cannot be opened.
std::string ReadFileBytes(const std::string& path);

}  // namespace halvex
