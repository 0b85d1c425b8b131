// The data path of "halvex cipher encrypt|decrypt": reads the input in
// chunks, runs them through the cipher and writes each before the next is
// read, so a file of any size takes the same small amount of memory.
//
// Chunks are a multiple of 16 x the segment size, so every mode sees the
// boundaries it would see in one call over the whole input: whole blocks
// for ecb, cbc, abc and pipedpcfb, whole segments for pcfb (cfb, ofb, ctr
// and arc4 carry their position across calls). Only the last chunk can be
// short: a trailing incomplete block is handled as the mode handles it,
// or, with PKCS #7 padding, padded on encryption and checked and removed
// on decryption.
#pragma once

#include <cstddef>
#include <stdexcept>

#include "toolkit/sym/cipher/cipher.h"
#include "tools/halvex/file_io.h"

namespace halvex::cli {

enum class TPadding { kNone, kPKCS7 };

struct TCipherJob {
  TCipher* cipher = nullptr;
  bool encrypt = true;
  TPadding padding = TPadding::kNone;
  std::size_t segment = 1;  // bytes per segment of the mode (pcfb), else 1
  bool hex = false;         // the output in hexadecimal, a line break at the end
};

// Outcome of a decryption with padding: the last block did not end in
// PKCS #7 padding (a wrong key or damaged data). Everything before that
// block has been written.
class EBadPadding : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Raises std::runtime_error for read and write errors and for input that
// padding cannot take (not a whole number of blocks), EBadPadding as
// above.
void RunCipherJob(const TCipherJob& job, TInputFile& in, TOutputFile& out);

}  // namespace halvex::cli
