// Files and the standard streams for the halvex commands.
//
// A path "-" stands for standard input or standard output. Every error
// names the path: "PATH: is a directory", "PATH: cannot open: <reason>",
// "PATH: read error: <reason>", "PATH: cannot create: <reason>", "PATH:
// write error: <reason>" (std::runtime_error; main prints it and exits 2).
// Files (not the standard streams) buffer through a block of their own
// that is wiped when the file is closed, so data read or written (keys,
// plain text) does not linger in freed stdio buffers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace halvex::cli {

class TInputFile {
 public:
  explicit TInputFile(const std::string& path);
  TInputFile(const TInputFile&) = delete;
  TInputFile& operator=(const TInputFile&) = delete;
  ~TInputFile();

  // Up to `size` bytes; fewer only at the end of the input (0: the end).
  std::size_t Read(void* buffer, std::size_t size);
  // Everything from here to the end.
  std::string ReadAll();
  // The size of a regular file, kUnknownSize for standard input, a pipe
  // or a device.
  static constexpr std::uint64_t kUnknownSize = ~std::uint64_t{0};
  std::uint64_t Size() const noexcept { return size_; }
  const std::string& Path() const noexcept { return path_; }

 private:
  std::string path_;
  std::FILE* file_ = nullptr;
  std::vector<std::uint8_t> buffer_;
  std::uint64_t size_ = kUnknownSize;
};

class TOutputFile {
 public:
  explicit TOutputFile(const std::string& path);
  TOutputFile(const TOutputFile&) = delete;
  TOutputFile& operator=(const TOutputFile&) = delete;
  // Closes without reporting (call Close to learn of a failed write).
  ~TOutputFile();

  void Write(const void* data, std::size_t size);
  void Write(const std::string& text) { Write(text.data(), text.size()); }
  // Flushes and closes; raises the write error a full disk or a closed
  // pipe gave.
  void Close();

 private:
  std::string path_;
  std::FILE* file_ = nullptr;
  std::vector<std::uint8_t> buffer_;
};

}  // namespace halvex::cli
