/*
 * Decodes DER into a node tree and reads it through checks that put up with absence: a null node,
 * a wrong kind or an index past the end gives false, -1 or null, so callers can chain Item, Count
 * and Is without tests of their own. Decode, Integer and RequireAlgorithm report bad input through
 * Bad. The node from Decode must outlive the raw pointers taken from it.
 */
#include "toolkit/x509/keys/internal/key_der.h"

#include <exception>

#include "toolkit/asn1/node/asn1_codec.h"
#include "toolkit/asn1/node/asn1_pool.h"
#include "toolkit/mp/int/mp_convert.h"

namespace halvex::keys {

ASN1Ref Decode(std::string_view der) {
  InitASN1();  // the node pool; repeated calls do nothing
  ASN1Ref node = ASN1Ref::Create();
  std::int64_t used = 0;
  try {
    used = ASN1FromString(der, node);
  } catch (const std::exception& e) {
    Bad(std::string("malformed DER (") + e.what() + ")");
  }
  if (used != static_cast<std::int64_t>(der.size())) Bad("trailing bytes after the key");
  return node;
}

bool Is(const TASN1Struct* n, std::uint32_t tag) {
  return n != nullptr && n->Cls() == kClsUniversal && n->Tag() == tag;
}

std::int32_t Count(const TASN1Struct* n) {
  return n != nullptr && n->Constructed() ? n->ItemCount() : -1;
}

TASN1Struct* Item(const TASN1Struct* n, std::int32_t i) {
  return i < Count(n) ? n->Items(i) : nullptr;
}

MPInt Integer(TASN1Struct* n, const char* what) {
  if (!Is(n, kTagInteger) || n->Constructed() || n->Length() < 1)
    Bad(std::string(what) + " is not an INTEGER");
  const std::string_view v = n->ContentView();
  // The top bit of the first octet is the sign: 0x80 alone is negative, while 0x00 0x80 is 128.
  if (static_cast<unsigned char>(v[0]) >= 0x80) Bad(std::string(what) + " is negative");
  MPInt x;
  Base256ToMPInt(x.ref(), v);
  return x;
}

bool IntegerIs(TASN1Struct* n, int value) {
  if (!Is(n, kTagInteger) || n->Constructed() || n->Length() != 1) return false;
  return static_cast<unsigned char>(n->ContentView()[0]) == value;
}

MPInt OctetsInt(std::string_view bytes) {
  MPInt x;
  OctetsToMPInt(x.ref(), bytes.data(), bytes.size());
  // x is still null when the conversion made no integer; callers get a 0 instead.
  if (!x) x.reset(IntToMPInt(0));
  return x;
}

void RequireAlgorithm(const std::string& algorithm_oid, const char* expected, const char* what) {
  if (algorithm_oid != expected)
    Bad(std::string("not ") + what + " (algorithm " + algorithm_oid + ")");
}

}  // namespace halvex::keys
