/*
 * Reads DER headers in place: ReadElement parses one identifier and length, and Children repeats
 * that over an element's contents, one level deep. The resulting views point into the caller's
 * data, which must outlive them, and nested contents stay unchecked until they are read in turn.
 */
#include "toolkit/x509/store_file/internal/der_elements.h"

namespace halvex::store_file_detail {

bool ReadElement(std::string_view data, TDerElement& element, const char*& error) noexcept {
  std::size_t at = 0;
  const auto next = [&](std::uint8_t& octet) {
    if (at >= data.size()) return false;
    octet = std::uint8_t(data[at++]);
    return true;
  };
  std::uint8_t octet = 0;
  error = "the data ends inside an element";
  if (!next(octet)) return false;
  element.Cls = octet & 0xC0;
  element.Constructed = (octet & 0x20) != 0;
  element.Tag = octet & 0x1F;
  if (element.Tag == 0x1F) {
    element.Tag = 0;
    do {
      if (!next(octet)) return false;
      // Above 0x1FFFFFF the shift by 7 would push bits out of the 32-bit tag.
      if (element.Tag > (0xFFFFFFFFu >> 7)) {
        error = "a tag number beyond 32 bits";
        return false;
      }
      element.Tag = element.Tag << 7 | (octet & 0x7F);
    } while (octet & 0x80);
  }
  if (!next(octet)) return false;
  std::size_t length = octet;
  if (octet == 0x80) {
    error = "an indefinite length (a store image is DER)";
    return false;
  }
  if (octet > 0x80) {
    const int count = octet & 0x7F;
    if (count > 4) {
      error = "a length of more than four octets";
      return false;
    }
    // The low seven bits gave the number of length octets: 82 01 0A has two, giving 1 << 8 | 0x0A
    // = 266.
    length = 0;
    for (int i = 0; i < count; ++i) {
      if (!next(octet)) return false;
      length = length << 8 | octet;
    }
  }
  // Compared by subtraction so that at + length cannot overflow; at never exceeds data.size().
  if (length > data.size() - at) return false;
  element.Whole = data.substr(0, at + length);
  element.Contents = data.substr(at, length);
  return true;
}

bool Children(const TDerElement& element, std::vector<TDerElement>& children, const char*& error) {
  children.clear();
  std::string_view rest = element.Contents;
  while (!rest.empty()) {
    TDerElement child;
    if (!ReadElement(rest, child, error)) return false;
    // Whole has at least two octets, so each pass shortens rest and the loop ends.
    rest.remove_prefix(child.Whole.size());
    children.push_back(child);
  }
  return true;
}

}  // namespace halvex::store_file_detail
