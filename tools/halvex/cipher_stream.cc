#include "tools/halvex/cipher_stream.h"

#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "toolkit/util/wipe.h"

namespace halvex::cli {
namespace {

constexpr std::size_t kBlock = 16;
constexpr std::size_t kTargetChunk = 256 * 1024;

// A working buffer that is wiped when it goes.
class TWipedBuffer {
 public:
  explicit TWipedBuffer(std::size_t size) : bytes_(size) {}
  TWipedBuffer(const TWipedBuffer&) = delete;
  TWipedBuffer& operator=(const TWipedBuffer&) = delete;
  ~TWipedBuffer() { WipeBytes(bytes_); }
  std::uint8_t* data() noexcept { return bytes_.data(); }

 private:
  std::vector<std::uint8_t> bytes_;
};

void WriteHex(TOutputFile& out, const std::uint8_t* data, std::size_t size) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text(2 * size, '\0');
  for (std::size_t i = 0; i < size; ++i) {
    text[2 * i] = kDigits[data[i] >> 4];
    text[2 * i + 1] = kDigits[data[i] & 15];
  }
  out.Write(text);
}

// The number of PKCS #7 padding octets at the end of the last block; 0
// when the block does not end in valid padding.
std::size_t PaddingLength(const std::uint8_t* block) {
  const std::uint8_t n = block[kBlock - 1];
  bool good = n >= 1 && n <= kBlock;
  for (std::size_t i = 0; good && i < n; ++i) good = block[kBlock - 1 - i] == n;
  return good ? n : 0;
}

}  // namespace

void RunCipherJob(const TCipherJob& job, TInputFile& in, TOutputFile& out) {
  const std::size_t unit = kBlock * job.segment;
  const std::size_t chunk = kTargetChunk / unit * unit;
  // Room for one block of padding after a full chunk.
  TWipedBuffer current(chunk + kBlock), next(chunk + kBlock);
  std::uint8_t* a = current.data();
  std::uint8_t* b = next.data();
  const bool pad = job.padding == TPadding::kPKCS7;
  std::size_t n = in.Read(a, chunk);
  std::size_t total = 0;
  for (;;) {
    // One chunk read ahead tells whether this one is the last.
    const std::size_t m = n == chunk ? in.Read(b, chunk) : 0;
    const bool last = m == 0;
    total += n;
    std::size_t size = n;
    if (last && pad && job.encrypt) {
      const std::size_t fill = kBlock - size % kBlock;
      for (std::size_t i = 0; i < fill; ++i) a[size + i] = static_cast<std::uint8_t>(fill);
      size += fill;
    }
    if (last && pad && !job.encrypt && (total == 0 || total % kBlock != 0)) {
      throw std::runtime_error(in.Path() + ": " + std::to_string(total) +
                               " octets are not a whole number of 16-octet blocks, as padded "
                               "input is");
    }
    if (job.encrypt) {
      job.cipher->Encrypt(a, size);
    } else {
      job.cipher->Decrypt(a, size);
    }
    std::size_t padding = 0;
    bool bad_padding = false;
    if (last && pad && !job.encrypt) {
      padding = PaddingLength(a + size - kBlock);
      bad_padding = padding == 0;
      if (bad_padding) padding = kBlock;  // the last block is not written
    }
    if (job.hex) {
      WriteHex(out, a, size - padding);
    } else {
      out.Write(a, size - padding);
    }
    if (bad_padding) throw EBadPadding("bad padding: wrong key or damaged input");
    if (last) break;
    std::swap(a, b);
    n = m;
  }
  if (job.hex) out.Write("\n", 1);
}

}  // namespace halvex::cli
