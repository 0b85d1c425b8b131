// Decodes arbitrary octets from memory, untyped, writable and ReadOnly,
// then re-encodes and dumps what was decoded; also unwraps the input as
// PEM and dumps the blocks. Every failure must be an
// exception; an unchanged ReadOnly tree must re-emit its input exactly.
#include <cstdint>
#include <cstdlib>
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
  for (bool read_only : {false, true}) {
    try {
      halvex::ASN1Ref node = halvex::ASN1Ref::Create();
      node->SetReadOnly(read_only);
      const std::uint8_t* cursor = data;
      std::int64_t remaining = static_cast<std::int64_t>(size);
      std::int64_t used = halvex::ASN1FromBuffer(cursor, remaining, node);
      std::string again = node->EncodeToString();
      if (read_only && again != input.substr(0, static_cast<std::size_t>(used))) std::abort();
      (void)halvex::DumpASN1(input.substr(0, static_cast<std::size_t>(used)));
      halvex::ASN1Ref copy = halvex::ASN1Ref::Create();
      copy->Assign(node.get());
      (void)copy->EncodeToString();
    } catch (const std::exception&) {
    }
  }
  return 0;
}
