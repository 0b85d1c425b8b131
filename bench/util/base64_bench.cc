// Base64 encoding and decoding of 64-byte, 1 KiB and 16 KiB buffers beside
// OpenSSL's block encoder and decoder. Rows are named
// "base64-encode/1024"; throughput counts the binary bytes.
#include <openssl/evp.h>

#include <memory>
#include <random>
#include <string>

#include "bench/common/ratio.h"
#include "toolkit/util/base64.h"

namespace {

using vellmark::bench::Keep;
using vellmark::bench::TBody;

// Each size gets an encode row and a decode row, with inputs prepared before the returned closures
// run. The generator restarts from the same fixed seed on every call, so both sides of a row work
// on identical bytes though each builds its own copy. Decoding starts from text made by our
// encoder on both sides, so the two decoders read the same characters.
std::shared_ptr<const std::string> RandomBytes(std::size_t n) {
  std::mt19937 random(7);
  auto bytes = std::make_shared<std::string>(n, '\0');
  for (char& b : *bytes) b = static_cast<char>(random() & 0xFF);
  return bytes;
}

TBody EncodeHalvex(std::size_t n) {
  auto bytes = RandomBytes(n);
  return [bytes](std::uint64_t count) {
    for (std::uint64_t i = 0; i < count; ++i) Keep(halvex::Base64Encode(*bytes));
  };
}

TBody EncodeOpenSsl(std::size_t n) {
  auto bytes = RandomBytes(n);
  return [bytes](std::uint64_t count) {
    for (std::uint64_t i = 0; i < count; ++i) {
      // The same allocation of the output our side makes.
      std::string out(4 * ((bytes->size() + 2) / 3) + 1, '\0');
      // Writes four characters for each started group of three bytes and then a NUL, which the
      // extra byte in the size is for: 64 bytes give 4 * 22 = 88 characters, 89 bytes in all.
      EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                      reinterpret_cast<const unsigned char*>(bytes->data()),
                      static_cast<int>(bytes->size()));
      Keep(out);
    }
  };
}

TBody DecodeHalvex(std::size_t n) {
  auto text = std::make_shared<std::string>(halvex::Base64Encode(*RandomBytes(n)));
  return [text](std::uint64_t count) {
    for (std::uint64_t i = 0; i < count; ++i) Keep(halvex::Base64Decode(*text));
  };
}

TBody DecodeOpenSsl(std::size_t n) {
  auto text = std::make_shared<std::string>(halvex::Base64Encode(*RandomBytes(n)));
  return [text](std::uint64_t count) {
    for (std::uint64_t i = 0; i < count; ++i) {
      // EVP_DecodeBlock turns padding into zero bytes instead of dropping it, so room is needed
      // for full groups: 88 characters give 66 bytes, though only 64 were encoded.
      std::string out(text->size() / 4 * 3, '\0');
      EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                      reinterpret_cast<const unsigned char*>(text->data()),
                      static_cast<int>(text->size()));
      Keep(out);
    }
  };
}

// The value itself carries nothing; initialising it is what runs the registration.
const bool kRegistered = [] {
  for (std::size_t n : {64, 1024, 16384}) {
    vellmark::bench::TRowOptions options;
    options.BytesPerOp = static_cast<double>(n);
    vellmark::bench::Pair(
        "base64-encode/" + std::to_string(n), [n] { return EncodeHalvex(n); },
        [n] { return EncodeOpenSsl(n); }, options);
    vellmark::bench::Pair(
        "base64-decode/" + std::to_string(n), [n] { return DecodeHalvex(n); },
        [n] { return DecodeOpenSsl(n); }, options);
  }
  return true;
}();

}  // namespace
