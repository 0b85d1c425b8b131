// Byte-order loads and stores and the clearing of working copies, shared by
// the compression functions of the digest family. Internal to toolkit/sym.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace halvex::hash_detail {

inline std::uint32_t LoadBE32(const std::uint8_t* p) noexcept {
  std::uint32_t v;
  std::memcpy(&v, p, 4);
  return __builtin_bswap32(v);
}
inline std::uint64_t LoadBE64(const std::uint8_t* p) noexcept {
  std::uint64_t v;
  std::memcpy(&v, p, 8);
  return __builtin_bswap64(v);
}
inline std::uint32_t LoadLE32(const std::uint8_t* p) noexcept {
  std::uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
inline void StoreBE32(std::uint8_t* p, std::uint32_t v) noexcept {
  v = __builtin_bswap32(v);
  std::memcpy(p, &v, 4);
}
inline void StoreBE64(std::uint8_t* p, std::uint64_t v) noexcept {
  v = __builtin_bswap64(v);
  std::memcpy(p, &v, 8);
}
inline void StoreLE32(std::uint8_t* p, std::uint32_t v) noexcept { std::memcpy(p, &v, 4); }
inline void StoreLE64(std::uint8_t* p, std::uint64_t v) noexcept { std::memcpy(p, &v, 8); }

inline constexpr std::uint32_t Rotl32(std::uint32_t x, int n) noexcept {
  return (x << n) | (x >> (32 - n));
}
inline constexpr std::uint32_t Rotr32(std::uint32_t x, int n) noexcept {
  return (x >> n) | (x << (32 - n));
}
inline constexpr std::uint64_t Rotr64(std::uint64_t x, int n) noexcept {
  return (x >> n) | (x << (64 - n));
}

// Zeroes a working copy (message schedule, block copy) so that it does not
// outlive the compression; the barrier keeps the stores from being dropped
// as dead.
inline void ClearWorkingCopy(void* p, std::size_t n) noexcept {
  std::memset(p, 0, n);
  asm volatile("" : : "r"(p) : "memory");
}

}  // namespace halvex::hash_detail
