// Decodes arbitrary octets from memory, untyped, writable and ReadOnly,
// then re-encodes and dumps what was decoded; also unwraps the input as
// PEM and dumps the blocks. Every failure must be an exception; an
// unchanged ReadOnly tree must re-emit its input exactly, and the streaming
// dump must show what the decoder read, however its input arrives.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "toolkit/asn1/node/asn1_codec.h"
#include "toolkit/asn1/node/asn1_dump.h"
#include "toolkit/asn1/node/asn1_pool.h"
#include "toolkit/util/pem.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  halvex::InitASN1();
  std::string input(reinterpret_cast<const char*>(data), size);
  // PEM armour is outside input for "halvex asn1 dump" as well.
  try {
    for (const halvex::PemBlock& block : halvex::PemDecode(input)) {
      (void)halvex::DumpASN1(block.bytes);
    }
  } catch (const std::exception&) {
  }
  // The streaming dump fed a few octets at a time, not knowing the size,
  // agrees with the dump of the whole input: the same lines, or a failure
  // for both.
  std::string whole, trickled;
  bool whole_ok = true, trickled_ok = true;
  try {
    whole = halvex::DumpASN1(input);
  } catch (const std::exception&) {
    whole_ok = false;
  }
  try {
    std::size_t at = 0;
    const std::size_t step = size == 0 ? 1 : data[0] % 7 + 1;
    halvex::DumpASN1Stream(
        [&](void* buffer, std::size_t want) {
          const std::size_t n = std::min({want, step, size - at});
          std::memcpy(buffer, data + at, n);
          at += n;
          return n;
        },
        [&](std::string_view text) { trickled += text; });
  } catch (const std::exception&) {
    trickled_ok = false;
  }
  if (whole_ok != trickled_ok || (whole_ok && whole != trickled)) std::abort();
  for (bool read_only : {false, true}) {
    try {
      halvex::ASN1Ref node = halvex::ASN1Ref::Create();
      node->SetReadOnly(read_only);
      const std::uint8_t* cursor = data;
      std::int64_t remaining = static_cast<std::int64_t>(size);
      std::int64_t used = halvex::ASN1FromBuffer(cursor, remaining, node);
      std::string again = node->EncodeToString();
      const std::string element = input.substr(0, static_cast<std::size_t>(used));
      if (read_only && again != element) std::abort();
      // The streaming dump reads what the decoder read, line for line.
      const std::string dumped = halvex::DumpASN1(element);
      if (read_only) {
        const auto* base = reinterpret_cast<const std::uint8_t*>(node->SourceSpan().data());
        if (halvex::DumpTree(*node, base) != dumped) std::abort();
      }
      halvex::ASN1Ref copy = halvex::ASN1Ref::Create();
      copy->Assign(node.get());
      (void)copy->EncodeToString();
    } catch (const std::exception&) {
    }
  }
  return 0;
}
