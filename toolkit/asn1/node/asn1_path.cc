// Paths: FindField resolves "/tbsCertificate/validity/notBefore" style
// paths against a node, GetNamePath builds the path of a node.
#include <cctype>
#include <charconv>

#include "toolkit/asn1/internal/asn1_format.h"
#include "toolkit/asn1/node/asn1_node.h"
#include "toolkit/asn1/node/asn1_pool.h"
#include "toolkit/asn1/node/node_services.h"

namespace halvex {

namespace {

// ASCII letters compared without regard to case (field names are ASCII).
bool EqualsNoCase(std::string_view a, std::string_view b) {
  // Equal sizes also keep b[i] in range below.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (x == y) continue;
    // Setting bit 0x20 folds case: 'A' (0x41) becomes 'a' (0x61). The range test rejects
    // non-letters that differ in just that bit, such as '[' and '{'.
    if ((x | 0x20) != (y | 0x20) || (x | 0x20) < 'a' || (x | 0x20) > 'z') return false;
  }
  return true;
}

bool IsListType(const TASN1Struct* node) {
  // An open type also keeps its declaration in the template, so a type-identified template does
  // not make a list.
  return node->Template() != nullptr && !node->Template()->TypeIdentified();
}

// Continues a path from item: an empty rest or "/" ends there.
TASN1Struct* Continue(TASN1Struct* item, std::string_view rest) {
  if (item == nullptr) return nullptr;
  if (rest.empty() || rest == "/") return item;
  return item->FindField(rest);
}

}  // namespace

TASN1Struct* TASN1Struct::FindField(std::string_view path) const {
  std::int32_t count = ItemCount();
  // ItemCount is -1 for a primitive, so this also guarantees that items 0 and count - 1 exist
  // below.
  if (count <= 0 || path.empty()) return nullptr;
  // Without a leading slash the whole path is one field name, matched without regard to case among
  // the direct items.
  if (path[0] != '/') {
    for (std::int32_t i = 0; i < count; ++i) {
      if (EqualsNoCase(Items(i)->VarName(), path)) return Items(i);
    }
    return nullptr;
  }
  // "//x" steps into item 0 and goes on there with "/x".
  if (path.size() >= 2 && path[1] == '/') return Continue(Items(0), path.substr(1));
  if (path.size() >= 2 && path[1] == '[') {
    std::size_t close = path.find(']');
    // At least one character must stand between the brackets. "/[2]/x" has close = 3, giving the
    // index text "2" and the rest "/x"; "/[]" is looked up as a name.
    if (close != std::string_view::npos && close >= 3) {
      std::string_view index_text = path.substr(2, close - 2);
      std::string_view rest = path.substr(close + 1);
      std::int32_t index = -1;
      auto [end, ec] =
          std::from_chars(index_text.data(), index_text.data() + index_text.size(), index);
      // The number must fill the brackets: "2x" or an overflowing number falls through and finds
      // nothing.
      if (ec == std::errc() && end == index_text.data() + index_text.size()) {
        if (index < 0 || index >= count) return nullptr;
        return Continue(Items(index), rest);
      }
      // A text starting with c means the last item, and only in a list.
      if (index_text[0] == 'c' || index_text[0] == 'C') {
        if (!IsListType(this)) return nullptr;
        return Continue(Items(count - 1), rest);
      }
      return nullptr;
    }
  }
  std::size_t slash = path.find('/', 1);
  // "/ab/c" has slash = 3, giving the name "ab" and the rest "/c", which keeps its slash for the
  // next step.
  std::string_view name =
      path.substr(1, slash == std::string_view::npos ? std::string_view::npos : slash - 1);
  std::string_view rest = slash == std::string_view::npos ? std::string_view{} : path.substr(slash);
  for (std::int32_t i = 0; i < count; ++i) {
    // Case matters here, and the first match decides: if the rest fails below it, no later item is
    // tried.
    if (Items(i)->VarName() == name) return Continue(Items(i), rest);
  }
  return nullptr;
}

bool TASN1Struct::EditField(std::string_view path, const std::u16string& text) {
  TASN1Struct* field = FindField(path);
  // An unknown path returns false even when the conversions are absent, as the service is asked
  // for afterwards.
  if (field == nullptr) return false;
  TValueConversionService* values = ValueConversionService();
  if (values == nullptr) throw Exception("EditField: the value conversions are not available");
  values->EditContent(*field, text);
  return true;
}

std::string TASN1Struct::GetNamePath(bool current) const {
  // The root contributes nothing, so its child is plain "a", and a field b below that becomes
  // "/a/b".
  if (FOwner == nullptr) return {};
  std::string prefix = FOwner->GetNamePath(current);
  if (!prefix.empty()) {
    if (prefix[0] != '/') prefix.insert(prefix.begin(), '/');
    prefix += '/';
  }
  if (IsListType(FOwner)) {
    if (current) return prefix + "[c]";
    std::int32_t index = FOwner->IndexOfItem(this);
    // An item its owner does not list falls back to its field name.
    if (index >= 0) return asn1_detail::Fmt("%s[%d]", prefix, index);
  }
  return prefix + VarName();
}

}  // namespace halvex
