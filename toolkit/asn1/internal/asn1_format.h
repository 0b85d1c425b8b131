// Message formatting for the engine's error texts: "%d", "%u", "%x" and
// "%s" conversions filled in order from the arguments (integers or text),
// "%%" for a per cent sign. Internal to the ASN.1 engine.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

namespace halvex::asn1_detail {

struct FormatArg {
  template <typename T, typename = std::enable_if_t<std::is_integral_v<T>>>
  FormatArg(T value) : is_text(false), number(static_cast<long long>(value)) {}  // NOLINT
  FormatArg(const std::string& value) : is_text(true), text(value) {}            // NOLINT
  FormatArg(const char* value) : is_text(true), text(value) {}                   // NOLINT
  FormatArg(std::string_view value) : is_text(true), text(value) {}              // NOLINT
  bool is_text;
  long long number = 0;
  std::string_view text;
};

std::string FormatList(std::string_view pattern, const FormatArg* args, std::size_t count);

template <typename... Args>
std::string Fmt(std::string_view pattern, const Args&... args) {
  const FormatArg list[] = {FormatArg(args)..., FormatArg(0)};
  return FormatList(pattern, list, sizeof...(Args));
}

}  // namespace halvex::asn1_detail
