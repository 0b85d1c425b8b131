#include "toolkit/sym/hash/hash.h"

#include <cstring>

#include "toolkit/sym/hash/internal/hash_bytes.h"
#include "toolkit/util/exception.h"

namespace halvex {

using namespace hash_detail;

std::string THash::DigestAsString() const {
  return std::string(reinterpret_cast<const char*>(StateBytes()),
                     static_cast<std::size_t>(DigestSize()));
}

void THash::GetDigest(void* buffer) const {
  std::memcpy(buffer, StateBytes(), static_cast<std::size_t>(DigestSize()));
}

void THash::SetDigest(const void* buffer) {
  std::memcpy(StateBytes(), buffer, static_cast<std::size_t>(DigestSize()));
}

void THash::Reset() noexcept {
  Wipe();
  Init();
}

TBaseHash::~TBaseHash() { TBaseHash::Wipe(); }

void TBaseHash::Wipe() noexcept {
  FCount = 0;
  WipeMemory(FBuffer, sizeof FBuffer);
  WipeMemory(FState, sizeof FState);
}

void TBaseHash::CompressBlocks(const std::uint8_t* data, std::size_t blocks) noexcept {
  const std::size_t b = static_cast<std::size_t>(BlockBytes());
  for (; blocks > 0; --blocks, data += b) {
    std::memcpy(FBuffer, data, b);
    Compress();
  }
}

void TBaseHash::Update(const void* data, std::int64_t count) {
  if (count <= 0) return;
  const auto* p = static_cast<const std::uint8_t*>(data);
  std::uint64_t n = static_cast<std::uint64_t>(count);
  const std::size_t b = static_cast<std::size_t>(BlockBytes());
  const std::size_t r = static_cast<std::size_t>(FCount % b);
  if (r > 0) {
    if (n < b - r) {
      std::memcpy(FBuffer + r, p, n);
      FCount += n;
      return;
    }
    std::memcpy(FBuffer + r, p, b - r);
    Compress();
    FCount += b - r;
    p += b - r;
    n -= b - r;
  }
  if (n >= b) {
    const std::uint64_t blocks = n / b;
    CompressBlocks(p, blocks);
    FCount += blocks * b;
    p += blocks * b;
    n -= blocks * b;
  }
  if (n > 0) {
    std::memcpy(FBuffer, p, n);
    FCount += n;
  }
}

// The length field takes the last eighth of the block (8 bytes of 64, 16 of
// 128); only its low 64 bits are written, the rest stays 0.
void TBaseHash::FinishBlock(void* out, bool big_endian_length) {
  const std::size_t b = static_cast<std::size_t>(BlockBytes());
  const std::size_t i = static_cast<std::size_t>(FCount % b);
  FBuffer[i] = 0x80;
  std::memset(FBuffer + i + 1, 0, b - i - 1);
  if (i > b - 1 - b / 8) {
    Compress();
    std::memset(FBuffer, 0, b);
  }
  const std::uint64_t bits = FCount * 8;
  if (big_endian_length) {
    StoreBE64(FBuffer + b - 8, bits);
  } else {
    StoreLE64(FBuffer + b - 8, bits);
  }
  Compress();
  if (out != nullptr) GetDigest(out);
  FCount = 0;
}

}  // namespace halvex
