/*
 * Builds whole-buffer reads and writes, copying and size queries on the virtual Read, Write and
 * Seek, and supplies a growing memory stream and a file stream beneath them. Read and Write may
 * return fewer bytes than asked; ReadBuffer and WriteBuffer turn that into an exception.
 * MemoryStream changes its block only through the virtual Realloc and ReplaceBlock, so a subclass
 * can set its own way of allocating and releasing. FileStream passes its calls to OsFile and turns
 * failures to open, seek or resize into stream exceptions.
 */
#include "toolkit/util/stream.h"

#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

#include "toolkit/util/os_file.h"

namespace halvex {

std::int64_t Stream::Size() {
  // The size is found by seeking to the end, so the old position is noted first and put back
  // afterwards.
  std::int64_t here = Seek(0, SeekOrigin::Current);
  std::int64_t end = Seek(0, SeekOrigin::End);
  Seek(here, SeekOrigin::Begin);
  return end;
}

void Stream::ReadBuffer(void* buffer, std::size_t count) {
  if (count != 0 && Read(buffer, count) != count) throw EReadError();
}

void Stream::WriteBuffer(const void* buffer, std::size_t count) {
  if (count != 0 && Write(buffer, count) != count) throw EWriteError();
}

std::string Stream::ReadRest() {
  std::string out;
  char chunk[8192];
  for (;;) {
    std::size_t n = Read(chunk, sizeof chunk);
    // Only a result of 0 means the end; a short read merely leads to another.
    if (n == 0) break;
    out.append(chunk, n);
  }
  return out;
}

std::int64_t Stream::CopyFrom(Stream& source, std::int64_t count) {
  // A count of 0 means the whole source from its start, wherever it stood. Any other count copies
  // from the current position.
  if (count == 0) {
    source.SetPosition(0);
    count = source.Size();
  }
  char chunk[8192];
  std::int64_t left = count;
  while (left > 0) {
    std::size_t n = left > static_cast<std::int64_t>(sizeof chunk) ? sizeof chunk
                                                                   : static_cast<std::size_t>(left);
    // A source that runs out raises EReadError, with the earlier chunks already written. A count
    // of 20000 goes as 8192, 8192 and 3616.
    source.ReadBuffer(chunk, n);
    WriteBuffer(chunk, n);
    left -= static_cast<std::int64_t>(n);
  }
  return count;
}

// ---------------------------------------------------------------- memory

MemoryStream::MemoryStream(std::string_view initial) {
  // During construction virtual calls stop at this class, so a subclass's Realloc is not used
  // here.
  WriteBuffer(initial.data(), initial.size());
  position_ = 0;
}

MemoryStream::~MemoryStream() {
  // A subclass has already released through its own Realloc; this frees
  // whatever is left with the default policy.
  std::free(memory_);
}

std::size_t MemoryStream::RoundCapacity(std::size_t requested) noexcept {
  constexpr std::size_t kDelta = 8192;
  if (requested == 0) return 0;
  // Rounds up to a whole step: 1 gives 8192, 8192 stays, 8193 gives 16384.
  return (requested + kDelta - 1) / kDelta * kDelta;
}

void MemoryStream::ReplaceBlock(std::uint8_t* block, std::size_t capacity) noexcept {
  // The old block is not freed here; that is left to the caller, which may still need its
  // contents.
  memory_ = block;
  capacity_ = capacity;
  if (size_ > capacity_) size_ = capacity_;
}

void MemoryStream::Realloc(std::size_t new_capacity) {
  new_capacity = RoundCapacity(new_capacity);
  if (new_capacity == capacity_) return;
  if (new_capacity == 0) {
    std::free(memory_);
    ReplaceBlock(nullptr, 0);
    return;
  }
  void* block = std::realloc(memory_, new_capacity);
  // A failed realloc leaves the old block valid, and the fields still describe it, so the stream
  // is unchanged.
  if (block == nullptr) throw EStreamError("Out of memory while expanding memory stream");
  ReplaceBlock(static_cast<std::uint8_t*>(block), new_capacity);
}

void MemoryStream::EnsureCapacity(std::size_t needed) {
  if (needed > capacity_) Realloc(needed);
}

std::size_t MemoryStream::Read(void* buffer, std::size_t count) {
  if (position_ >= size_) return 0;
  std::size_t n = size_ - position_;
  if (n > count) n = count;
  std::memcpy(buffer, memory_ + position_, n);
  position_ += n;
  return n;
}

std::size_t MemoryStream::Write(const void* buffer, std::size_t count) {
  if (count == 0) return 0;
  std::size_t end = position_ + count;
  EnsureCapacity(end);
  // After a seek past the end the gap is zeroed, or leftover bytes would become content: size 10
  // and position 20 clear bytes 10 to 19.
  if (position_ > size_) std::memset(memory_ + size_, 0, position_ - size_);
  std::memcpy(memory_ + position_, buffer, count);
  if (end > size_) size_ = end;
  position_ = end;
  return count;
}

std::int64_t MemoryStream::Seek(std::int64_t offset, SeekOrigin origin) {
  std::int64_t base = origin == SeekOrigin::Begin     ? 0
                      : origin == SeekOrigin::Current ? static_cast<std::int64_t>(position_)
                                                      : static_cast<std::int64_t>(size_);
  // base >= 0, so only a large positive offset can overflow; saturate it.
  std::int64_t target = offset > std::numeric_limits<std::int64_t>::max() - base
                            ? std::numeric_limits<std::int64_t>::max()
                            : base + offset;
  if (target < 0) target = 0;
  position_ = static_cast<std::size_t>(target);
  return target;
}

void MemoryStream::SetSize(std::int64_t size) {
  if (size < 0) size = 0;
  std::size_t n = static_cast<std::size_t>(size);
  EnsureCapacity(n);  // never shrinks the capacity
  // Bytes beyond the old size may be left from before a shrink, so growth clears them.
  if (n > size_) std::memset(memory_ + size_, 0, n - size_);
  size_ = n;
  if (position_ > size_) position_ = size_;
}

void MemoryStream::Clear() {
  // Goes through the virtual Realloc, so a subclass releases the block in its own way. The
  // position needs its own reset, as ReplaceBlock does not touch it.
  Realloc(0);
  size_ = 0;
  position_ = 0;
}

// ---------------------------------------------------------------- file

FileStream::FileStream(const std::string& path, Mode mode, unsigned permissions, bool exclusive)
    : path_(path) {
  os::FileOptions options;
  options.write = mode != Mode::Read && mode != Mode::ReadDenyWrite;
  options.deny_write = mode == Mode::ReadDenyWrite;
  // Only Create makes or empties a file; the other modes need one that exists.
  options.creation =
      mode == Mode::Create ? os::FileCreation::CreateOrTruncate : os::FileCreation::OpenExisting;
  options.permissions = permissions;
  options.exclusive = exclusive;
  try {
    file_ = std::make_unique<os::OsFile>(path, options);
  } catch (const os::EFileOpenFailed& e) {
    throw EFOpenError("Cannot open file \"" + path + "\". " + e.what());
  }
}

FileStream::~FileStream() = default;

std::size_t FileStream::Read(void* buffer, std::size_t count) { return file_->Read(buffer, count); }

std::size_t FileStream::Write(const void* buffer, std::size_t count) {
  return file_->Write(buffer, count);
}

std::int64_t FileStream::Seek(std::int64_t offset, SeekOrigin origin) {
  os::FileOrigin from = origin == SeekOrigin::Begin     ? os::FileOrigin::Begin
                        : origin == SeekOrigin::Current ? os::FileOrigin::Current
                                                        : os::FileOrigin::End;
  std::int64_t r = file_->Seek(offset, from);
  // LastErrorText reads errno, so it has to follow the failed call before another system call can
  // change it.
  if (r < 0) throw EStreamError("Stream seek error: " + os::LastErrorText());
  return r;
}

void FileStream::SetSize(std::int64_t size) {
  if (!file_->SetSize(size)) throw EStreamError("Stream size error: " + os::LastErrorText());
  // Resizing does not move the file position, so one left beyond the new end is brought back to
  // it, as in MemoryStream.
  if (Position() > size) Seek(size, SeekOrigin::Begin);
}

void FileStream::Flush() { file_->Flush(); }

std::string ReadFileBytes(const std::string& path) {
  FileStream file(path, FileStream::Mode::Read);
  return file.ReadRest();
}

}  // namespace halvex
