// Gated AES counter-mode keystream: the fused bulk path of the random
// generator's output.
//
// The generator runs AES in counter mode and, after every gate's worth of
// output blocks, rekeys with the next key-size bytes of its own keystream
// while the counter carries on. Done through the cipher object that costs
// two calls and a full rekey per gate; this kernel runs many gates in one
// call: each gate's output blocks and the key blocks after them are
// encrypted as one pipelined batch, the output goes straight into the
// caller's buffer, and the next key schedule is expanded at once.
//
//   if (GatedCTRAvailable()) {
//     // key: 16 bytes, counter: the cipher's 16-byte counter block.
//     GatedCTRKeystream(key, 16, counter, out, 4, 10, 3);  // 4 + 10 + 10 blocks
//     // key and counter now hold the state after the third gate
//   }
//
// The bytes equal those of the cipher object used block by block.
#pragma once

#include <cstddef>
#include <cstdint>

namespace halvex {

// True when the fused kernel can run (AES-NI in use).
bool GatedCTRAvailable() noexcept;

// Runs gates gates, starting with key (key_bytes: 16, 24 or 32) and the
// big-endian counter block (incremented before each block). Gate g writes
// n = first_blocks (g = 0) or gate_blocks (g > 0) keystream blocks
// E(counter + 1) ... E(counter + n) to out, then the first key_bytes bytes
// of the next ceil(key_bytes / 16) keystream blocks become the key; the
// bytes of a key block left over are discarded. On return key and counter
// hold the final key and counter. out receives
// 16 * (first_blocks + (gates - 1) * gate_blocks) bytes. Only call when
// GatedCTRAvailable(); other key sizes fail with an assertion. The kernel
// leaves no copy of keys or keystream behind.
void GatedCTRKeystream(std::uint8_t* key, int key_bytes, std::uint8_t* counter, std::uint8_t* out,
                       std::size_t first_blocks, std::size_t gate_blocks, std::size_t gates);

}  // namespace halvex
