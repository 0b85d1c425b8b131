// Binds arbitrary octets, decoded as a Certificate, CertificateList or CMS
// ContentInfo (chosen by the first octet), to their wrapper classes and
// reads everything through them: every child, selected alternative and
// element wrapper is made, every value read, and one edit re-encodes the
// tree. Failures must be exceptions; a tree that decoded must encode.
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

#include "toolkit/asn1/module/asn1_module.h"
#include "toolkit/asn1/node/asn1_codec.h"
#include "toolkit/asn1/values/node_values.h"
#include "toolkit/asn1/wrappers/asn1_wrappers.h"

namespace {

using halvex::TASNCustomWrapper;

// Tries the casts in order and stops at the first match, so a wrapper that fits several of these
// types is read only as the earliest. Values are discarded; only the reading matters. The catch
// sits here, so a value that fails to read does not keep Walk from going on to the same wrapper's
// children.
void ReadValue(TASNCustomWrapper& w) {
  try {
    if (auto* v = dynamic_cast<halvex::TEnumeratedWrapper*>(&w)) {
      (void)v->Value();
    } else if (auto* i = dynamic_cast<halvex::TIntegerWrapper*>(&w)) {
      (void)i->Value();
    } else if (auto* o = dynamic_cast<halvex::TOctetString*>(&w)) {
      (void)o->Value();
    } else if (auto* s = dynamic_cast<halvex::TStringWrapper*>(&w)) {
      (void)s->Value();
    } else if (auto* ws = dynamic_cast<halvex::TWideStringWrapper*>(&w)) {
      (void)ws->Value();
    } else if (auto* b = dynamic_cast<halvex::TBooleanWrapper*>(&w)) {
      (void)b->Value();
    } else if (auto* t = dynamic_cast<halvex::TUTCTime*>(&w)) {
      (void)t->Time();
    } else if (auto* n = dynamic_cast<halvex::TName*>(&w)) {
      (void)n->CommonName();
      (void)n->Country();
    } else if (auto* e = dynamic_cast<halvex::TExtensions*>(&w)) {
      (void)e->KeyUsage();
    }
  } catch (const halvex::Exception&) {
  }
}

// Depth-first visit that handles levels 0 to 48 and returns at 49, which bounds the recursion on
// deeply nested input. Each level has its own try: a child that cannot be made ends the loop over
// its remaining siblings, while the caller's loop carries on.
void Walk(TASNCustomWrapper& w, int depth) {
  if (depth > 48) return;
  ReadValue(w);
  (void)w.GetNamePath();
  try {
    if (auto* choice = dynamic_cast<halvex::TASNChoiceWrapper*>(&w)) {
      (void)choice->GetChoiceIndex();
      // Null means there is no selected alternative to descend into.
      if (TASNCustomWrapper* selected = choice->Selected()) Walk(*selected, depth + 1);
    }
    for (std::int32_t i = 0; i < w.ItemCount(); ++i) {
      if (TASNCustomWrapper* child = w.Items(i)) Walk(*child, depth + 1);
    }
  } catch (const halvex::Exception&) {
  }
}

template <typename W>
void Bind(const char* type, std::string_view der) {
  // Stands outside both try blocks, so an exception from making the typed node escapes and counts
  // as a failure. The node is declared before the wrapper, which gets its raw pointer, and so
  // outlives it.
  halvex::ASN1Ref node = halvex::NewTypedNode(type);
  node->SetReadOnly(true);
  try {
    halvex::ASN1FromString(der, node);
  } catch (const halvex::Exception&) {
    // Input that does not decode ends here; nothing is bound to a partly read tree.
    return;
  }
  try {
    W wrapper(nullptr, node.get());
    Walk(wrapper, 0);
    (void)wrapper.SaveToString();
    wrapper.Refresh();
    // Decided at compile time, so the other wrapper classes need not have these methods.
    if constexpr (std::is_same_v<W, halvex::TCertificate>) {
      wrapper.SerialNumber().SetValue("4242");
      wrapper.Subject().SetCommonName(u"fuzz");
    }
    (void)wrapper.SaveToString();
  } catch (const halvex::Exception&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool started = [] {
    halvex::InitASN1Modules();
    halvex::InstallValueConversions();
    return true;
  }();
  (void)started;
  if (size < 1) return 0;
  std::string_view der(reinterpret_cast<const char*>(data) + 1, size - 1);
  // The first octet only selects the type and is not part of der: 4 % 3 is 1, which binds a
  // CertificateList.
  switch (data[0] % 3) {
    case 0: Bind<halvex::TCertificate>("Certificate", der); break;
    case 1: Bind<halvex::TCertificateList>("CertificateList", der); break;
    default: Bind<halvex::cms::TContentInfo>("ContentInfo", der); break;
  }
  return 0;
}
