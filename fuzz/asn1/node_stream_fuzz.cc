// Decodes consecutive elements from a memory stream, writable and
// ReadOnly, and re-encodes each one. Every failure must be an exception;
// an unchanged ReadOnly element must re-emit its octets exactly.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "toolkit/asn1/node/asn1_codec.h"
#include "toolkit/asn1/node/asn1_pool.h"
#include "toolkit/util/stream.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  halvex::InitASN1();
  std::string input(reinterpret_cast<const char*>(data), size);
  for (bool read_only : {false, true}) {
    halvex::MemoryStream stream(input);
    for (int element = 0; element < 8; ++element) {
      std::int64_t start = stream.Position();
      try {
        halvex::ASN1Ref node = halvex::ASN1Ref::Create();
        node->SetReadOnly(read_only);
        std::int64_t used = node->LoadFromStream(stream);
        halvex::MemoryStream out;
        node->SaveToStream(out);
        if (read_only && out.ToString() != input.substr(static_cast<std::size_t>(start),
                                                        static_cast<std::size_t>(used))) {
          std::abort();
        }
      } catch (const std::exception&) {
        break;
      }
    }
  }
  return 0;
}
