// Constant-time table reads with AVX2: r = the entry at index of a table
// of Count entries of Words words (Words a multiple of 4, at most 16),
// reading every entry and selecting with vector compares, the same work
// whatever the index. An index out of range gives zeros. Internal to the
// curve arithmetic; only call where Avx2Usable() is true.
#pragma once

#include <cstddef>
#include <cstdint>

namespace halvex::ec_detail::x86 {

// True when the CPU has AVX2 and HALVEX_PORTABLE=1 is not set.
bool Avx2Usable() noexcept;

// True for the entry sizes LookupAvx2 serves.
constexpr bool Avx2Serves(int Words) noexcept { return Words % 4 == 0 && Words <= 16; }

void LookupAvx2(std::uint64_t* r, const std::uint64_t* table, std::size_t Count, int Words,
                std::uint64_t index) noexcept;

}  // namespace halvex::ec_detail::x86
