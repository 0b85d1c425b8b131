// The AES block functions (FIPS 197) on expanded key schedules, for one
// block or many at once, with the multi-block modes the Rijndael classes
// run at full speed: ECB, CBC, CTR, and CFB and OFB with 16-byte segments.
// Internal to toolkit/sym.
//
// Round keys are 32-bit words holding little-endian columns, so in memory
// they are the round-key bytes in order; the decryption schedule is the
// equivalent inverse cipher's (round keys reversed, InvMixColumns applied
// to all but the first and last). Each entry point uses AES-NI when the
// CPU has it and the portable table-driven code otherwise.
#pragma once

#include <cstddef>
#include <cstdint>

namespace halvex::rijndael {

constexpr int kBlock = 16;
constexpr int kMaxRounds = 14;
constexpr int kScheduleWords = 4 * (kMaxRounds + 1);

// Words of the schedule of a cipher with the given rounds.
constexpr int ScheduleWords(int rounds) { return 4 * (rounds + 1); }

// The FIPS 197 key expansion; key_bytes is 16, 24 or 32. Writes
// ScheduleWords(rounds) words and returns the rounds (10, 12, 14).
int ExpandEncryptKey(const std::uint8_t* key, int key_bytes, std::uint32_t* encrypt_keys) noexcept;
// The equivalent inverse cipher's schedule from an encryption schedule.
// Only the modes that run the inverse cipher need it.
void MakeDecryptKey(const std::uint32_t* encrypt_keys, int rounds,
                    std::uint32_t* decrypt_keys) noexcept;

// Encrypts or decrypts whole blocks; in and out may be the same buffer.
void EncryptBlocks(const std::uint32_t* keys, int rounds, const std::uint8_t* in, std::uint8_t* out,
                   std::size_t blocks) noexcept;
void DecryptBlocks(const std::uint32_t* keys, int rounds, const std::uint8_t* in, std::uint8_t* out,
                   std::size_t blocks) noexcept;

// CBC over whole blocks in place; iv is updated to the last ciphertext.
void EncryptCBC(const std::uint32_t* keys, int rounds, std::uint8_t* iv, std::uint8_t* data,
                std::size_t blocks) noexcept;
void DecryptCBC(const std::uint32_t* keys, int rounds, std::uint8_t* iv, std::uint8_t* data,
                std::size_t blocks) noexcept;

// CTR over whole blocks in place: before each block the 16-byte counter is
// incremented as a big-endian number and E(counter) is XORed in. No copy
// of the keystream is left behind.
void XorCTR(const std::uint32_t* keys, int rounds, std::uint8_t* counter, std::uint8_t* data,
            std::size_t blocks) noexcept;

// CFB with 16-byte segments over whole blocks in place; iv is the
// register (the previous ciphertext block) and is left holding the last
// one. Decryption runs eight blocks at once.
void EncryptCFB(const std::uint32_t* keys, int rounds, std::uint8_t* iv, std::uint8_t* data,
                std::size_t blocks) noexcept;
void DecryptCFB(const std::uint32_t* keys, int rounds, std::uint8_t* iv, std::uint8_t* data,
                std::size_t blocks) noexcept;
// OFB with 16-byte segments over whole blocks in place: iv = E(iv) before
// each block, which is XORed with it.
void XorOFB(const std::uint32_t* keys, int rounds, std::uint8_t* iv, std::uint8_t* data,
            std::size_t blocks) noexcept;

// Adds 1 to a 16-byte big-endian counter.
void IncrementCounter(std::uint8_t* counter) noexcept;

// True when the AES-NI code is in use.
bool UsesAESNI() noexcept;
// True when runs of 16 blocks and more of ECB and CTR go through the
// AVX-512 VAES code (four blocks a register; AES-NI itself does the
// rest). SetUsesVAES switches it (tests reach the AES-NI code this way;
// switching it on where the CPU lacks VAES does nothing) and returns the
// previous state.
bool UsesVAES() noexcept;
bool SetUsesVAES(bool Use) noexcept;

namespace portable {
int ExpandEncryptKey(const std::uint8_t* key, int key_bytes, std::uint32_t* encrypt_keys) noexcept;
void MakeDecryptKey(const std::uint32_t* encrypt_keys, int rounds,
                    std::uint32_t* decrypt_keys) noexcept;
void EncryptBlocks(const std::uint32_t* keys, int rounds, const std::uint8_t* in, std::uint8_t* out,
                   std::size_t blocks) noexcept;
void DecryptBlocks(const std::uint32_t* keys, int rounds, const std::uint8_t* in, std::uint8_t* out,
                   std::size_t blocks) noexcept;
}  // namespace portable

namespace aesni {
// The two forms of the key-expansion step's RotWord(SubWord(w)) ^ rcon on
// AES-NI, which give identical round keys:
//   kKeygenAssist    AESKEYGENASSIST, then a word shuffle;
//   kShuffleEnclast  PSHUFB copies the rotated word into all four columns,
//                    then AESENCLAST with rcon in every column as the round
//                    key: ShiftRows moves nothing when the columns are equal,
//                    so what remains is SubBytes and the XOR.
// The expansion is a serial chain (the random generator's gates wait on
// it), and which form has the shorter latency depends on the CPU: KeyStep
// times both once, on first use, and keeps the faster.
enum class TKeyStep { kKeygenAssist, kShuffleEnclast };
TKeyStep KeyStep() noexcept;
// Replaces the form in use (tests run both); returns the previous one.
TKeyStep SetKeyStep(TKeyStep Form) noexcept;

int ExpandEncryptKey(const std::uint8_t* key, int key_bytes, std::uint32_t* encrypt_keys) noexcept;
void MakeDecryptKey(const std::uint32_t* encrypt_keys, int rounds,
                    std::uint32_t* decrypt_keys) noexcept;
void EncryptBlocks(const std::uint32_t* keys, int rounds, const std::uint8_t* in, std::uint8_t* out,
                   std::size_t blocks) noexcept;
void DecryptBlocks(const std::uint32_t* keys, int rounds, const std::uint8_t* in, std::uint8_t* out,
                   std::size_t blocks) noexcept;
void EncryptCBC(const std::uint32_t* keys, int rounds, std::uint8_t* iv, std::uint8_t* data,
                std::size_t blocks) noexcept;
void DecryptCBC(const std::uint32_t* keys, int rounds, std::uint8_t* iv, std::uint8_t* data,
                std::size_t blocks) noexcept;
void XorCTR(const std::uint32_t* keys, int rounds, std::uint8_t* counter, std::uint8_t* data,
            std::size_t blocks) noexcept;
void EncryptCFB(const std::uint32_t* keys, int rounds, std::uint8_t* iv, std::uint8_t* data,
                std::size_t blocks) noexcept;
void DecryptCFB(const std::uint32_t* keys, int rounds, std::uint8_t* iv, std::uint8_t* data,
                std::size_t blocks) noexcept;
void XorOFB(const std::uint32_t* keys, int rounds, std::uint8_t* iv, std::uint8_t* data,
            std::size_t blocks) noexcept;
}  // namespace aesni

namespace vaes {
// Runs of blocks on VAES, 16 at a time; a rest of fewer than 16 blocks
// goes to the AES-NI code. Only called where UsesVAES().
void EncryptBlocks(const std::uint32_t* keys, int rounds, const std::uint8_t* in, std::uint8_t* out,
                   std::size_t blocks) noexcept;
void DecryptBlocks(const std::uint32_t* keys, int rounds, const std::uint8_t* in, std::uint8_t* out,
                   std::size_t blocks) noexcept;
void XorCTR(const std::uint32_t* keys, int rounds, std::uint8_t* counter, std::uint8_t* data,
            std::size_t blocks) noexcept;
}  // namespace vaes

}  // namespace halvex::rijndael
