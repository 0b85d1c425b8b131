/*
 * Wraps C stdio streams in two owning classes, one for reading and one for writing, with "-"
 * mapped to the standard streams. A constructor opens the file and gives it a buffer held by the
 * object; the destructor closes the file and then wipes that buffer. Failures are thrown as errors
 * that carry the path. A writer should end with Close, since the destructor drops any error found
 * while flushing the last bytes.
 */
#include "tools/halvex/file_io.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "toolkit/util/wipe.h"

namespace halvex::cli {
namespace {

constexpr std::size_t kBufferSize = 64 * 1024;

// Takes the error number as an argument so that callers can save errno before another call changes
// it.
std::runtime_error Failure(const std::string& path, const char* what, int error) {
  return std::runtime_error(path + ": " + what + ": " + std::strerror(error));
}

// Gives a file's stream a buffer the caller owns, so it can be wiped. The
// standard streams keep their own: they outlive any one command's file.
void OwnBuffer(std::FILE* file, std::vector<std::uint8_t>& buffer) {
  if (file == stdin || file == stdout) return;
  // setvbuf has to come before any other operation on the stream, and the vector must not be
  // resized while the stream is open, since stdio keeps the pointer.
  buffer.assign(kBufferSize, 0);
  std::setvbuf(file, reinterpret_cast<char*>(buffer.data()), _IOFBF, buffer.size());
}

// fclose may still write out of the buffer, so the wipe has to come after it. Standard output is
// flushed but left open.
void Release(std::FILE* file, std::vector<std::uint8_t>& buffer) {
  if (file != nullptr && file != stdin && file != stdout) std::fclose(file);
  if (file == stdout) std::fflush(stdout);
  WipeBytes(buffer);
}

}  // namespace

TInputFile::TInputFile(const std::string& path) : path_(path) {
  if (path == "-") {
    file_ = stdin;
  } else {
    std::error_code ignored;
    // On some platforms opening a directory for reading succeeds and fails only at the first read,
    // so it is refused here with a clear message.
    if (std::filesystem::is_directory(path, ignored)) {
      throw std::runtime_error(path + ": is a directory");
    }
    file_ = std::fopen(path.c_str(), "rb");
    if (file_ == nullptr) throw Failure(path, "cannot open", errno);
    std::error_code error;
    if (std::filesystem::is_regular_file(path, error)) {
      const std::uintmax_t size = std::filesystem::file_size(path, error);
      if (!error) size_ = size;
    }
  }
  OwnBuffer(file_, buffer_);
}

TInputFile::~TInputFile() { Release(file_, buffer_); }

std::size_t TInputFile::Read(void* buffer, std::size_t size) {
  auto* out = static_cast<char*>(buffer);
  std::size_t got = 0;
  while (got < size) {
    const std::size_t n = std::fread(out + got, 1, size - got, file_);
    got += n;
    // fread returns 0 both at the end and on failure; ferror tells them apart. Short reads just go
    // round the loop again.
    if (n == 0) {
      if (std::ferror(file_)) {
        const int error = errno;
        std::clearerr(file_);
        throw Failure(path_, "read error", error);
      }
      break;
    }
  }
  return got;
}

std::string TInputFile::ReadAll() {
  std::string data;
  std::vector<std::uint8_t> chunk(kBufferSize);
  for (;;) {
    const std::size_t n = Read(chunk.data(), chunk.size());
    if (n == 0) break;
    // The first 64 KiB chunk reserves 128 KiB, the second fits, and the third reserves 384 KiB.
    // The append below thus has room and does not reallocate by itself.
    if (data.size() + n > data.capacity()) {
      // Grow by hand so the old block is wiped, not just freed.
      std::string bigger;
      bigger.reserve(2 * (data.size() + n));
      bigger = data;
      WipeString(data);
      data.swap(bigger);
    }
    data.append(reinterpret_cast<const char*>(chunk.data()), n);
  }
  WipeBytes(chunk);
  return data;
}

TOutputFile::TOutputFile(const std::string& path) : path_(path) {
  if (path == "-") {
    file_ = stdout;
  } else {
    file_ = std::fopen(path.c_str(), "wb");
    if (file_ == nullptr) throw Failure(path, "cannot create", errno);
  }
  OwnBuffer(file_, buffer_);
}

TOutputFile::~TOutputFile() {
  if (file_ != nullptr) Release(file_, buffer_);
}

void TOutputFile::Write(const void* data, std::size_t size) {
  if (size != 0 && std::fwrite(data, 1, size, file_) != size) {
    throw Failure(path_, "write error", errno);
  }
}

void TOutputFile::Close() {
  std::FILE* file = file_;
  // Cleared before anything can throw, so the destructor does not close the file a second time.
  // Close is meant to be called once, with no Write after it.
  file_ = nullptr;
  const bool flushed = std::fflush(file) == 0;
  const int error = errno;
  const bool closed = file == stdout || std::fclose(file) == 0;
  WipeBytes(buffer_);
  if (!flushed || !closed) throw Failure(path_, "write error", error);
}

}  // namespace halvex::cli
