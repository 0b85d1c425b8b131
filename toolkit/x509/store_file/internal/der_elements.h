// The elements of a DER encoding by their headers alone: where each one
// starts, its identifier and its length, without building node trees. The
// store image reader finds the certificates of a large image this way and
// decodes them one at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace halvex::store_file_detail {

struct TDerElement {
  std::uint8_t Cls = 0;  // kClsUniversal ... kClsPrivate
  bool Constructed = false;
  std::uint32_t Tag = 0;
  std::string_view Whole;     // identifier, length and contents
  std::string_view Contents;  // the contents alone
};

// The element at the start of data: false (error says why) for a header
// that does not read, an indefinite length, or contents that run past the
// end.
bool ReadElement(std::string_view data, TDerElement& element, const char*& error) noexcept;

// The elements a constructed element's contents are made of, in order;
// false as ReadElement.
bool Children(const TDerElement& element, std::vector<TDerElement>& children, const char*& error);

}  // namespace halvex::store_file_detail
