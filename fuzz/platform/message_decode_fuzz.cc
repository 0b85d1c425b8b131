// Fuzzes the wire-message decoder: any payload either decodes to a
// message that re-encodes to the same bytes, or raises EMessageFormat.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/message.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view payload(reinterpret_cast<const char*>(data), size);
  try {
    vellmark::platform::Message m = vellmark::platform::DecodeMessage(payload);
    if (vellmark::platform::EncodeMessage(m) != payload) std::abort();
  } catch (const vellmark::platform::EMessageFormat&) {
  }
  return 0;
}
