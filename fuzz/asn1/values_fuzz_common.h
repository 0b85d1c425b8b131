// What both value-conversion fuzz targets share: the nodes one input gives.
// The input is read as the contents of a primitive node of every universal
// tag (and of an implicitly tagged one), and decoded as a value, untyped and
// as a Certificate; every node of those trees is visited.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "toolkit/asn1/module/asn1_module.h"
#include "toolkit/asn1/module/type_registry.h"
#include "toolkit/asn1/node/asn1_codec.h"
#include "toolkit/asn1/node/asn1_pool.h"
#include "toolkit/asn1/values/node_values.h"

namespace halvex::fuzz {

inline void StartValues() {
  static const bool started = [] {
    InitASN1();
    InitASN1Modules();
    InstallValueConversions();
    return true;
  }();
  (void)started;
}

inline void VisitTree(TASN1Struct& node, const std::function<void(TASN1Struct&)>& visit,
                      int& budget) {
  if (--budget < 0) return;
  visit(node);
  for (std::int32_t i = 0; i < node.ItemCount(); ++i) VisitTree(*node.Items(i), visit, budget);
}

inline void VisitNodes(const std::string& input, const std::function<void(TASN1Struct&)>& visit) {
  for (std::uint32_t tag = 0; tag <= 31; ++tag) {
    ASN1Ref node;
    CreateNode(node, kClsUniversal, false, tag);
    node->SetContents(input);
    visit(*node);
  }
  for (std::uint32_t tag : {kTagBoolean, kTagInteger, kTagBitString, kTagUTCTime}) {
    ASN1Ref node;
    CreateNode(node, kClsContext, false, 0);
    node->SetImplicit(true);
    node->SetImplicitTag(tag);
    node->SetContents(input);
    visit(*node);
  }
  static const ASN1Ref certificate = TypeRegistry::Instance().FindAny("Certificate");
  for (bool typed : {false, true}) {
    try {
      ASN1Ref tree = ASN1Ref::Create();
      if (typed) tree->CopyTypeInfo(certificate.get(), false);
      tree->SetReadOnly(true);
      ASN1FromString(input, tree);
      int budget = 4096;
      VisitTree(*tree, visit, budget);
    } catch (const std::exception&) {
    }
  }
}

}  // namespace halvex::fuzz
