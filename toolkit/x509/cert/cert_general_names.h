// GeneralNames (subjectAltName, issuerAltName, distribution point and
// name-constraint names): reading them into records and writing them.
//
// Each record keeps the alternative it came from in Tag: 1 rfc822Name,
// 2 dNSName, 4 directoryName, 5 ediPartyName, 6 uniformResourceIdentifier,
// 7 iPAddress, 8 registeredID. otherName (0) and x400Address (3) are
// skipped. An IPv4 address comes with iPMask 0 (plain address) or 1..4
// (the address-and-mask form of a name constraint with mask FF000000,
// FFFF0000, FFFFFF00 or FFFFFFFF).
//
//   TX509GeneralNames names;
//   int flags = InterpretGeneralNames(ext.extnValue.get(), names);
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "toolkit/asn1/node/asn1_node.h"
#include "toolkit/x509/cert/cert_names.h"

namespace halvex {

struct TX509EDIPartyName {
  TX500String nameAssigner;  // empty when absent
  TX500String partyName;
  friend bool operator==(const TX509EDIPartyName&, const TX509EDIPartyName&) = default;
};

struct TX509GeneralName {
  std::uint8_t Tag = 0;
  std::string rfc822Name;
  std::string dNSName;
  TX501Name directoryName;
  TX509EDIPartyName ediPartyName;
  std::string uniformResourceIdentifier;
  std::array<std::uint8_t, 4> iPAddress{};  // network order
  std::uint8_t iPMask = 0;
  std::string registeredID;  // dotted OID
  friend bool operator==(const TX509GeneralName&, const TX509GeneralName&) = default;
};
using TX509GeneralNames = std::vector<TX509GeneralName>;

// Decodes a GeneralNames SEQUENCE (or a context-tagged list): 1 for an
// empty list; -1 when the node is no list or an entry is malformed (an
// IA5String holding a zero octet, an address of another length than 4 or
// 8, a mask of another pattern, ...); otherwise the flags of the entries
// OR-ed: 8 when otherName or x400Address entries were skipped, 0 when all
// were plain. names ends with exactly the accepted entries, in order.
int InterpretGeneralNames(const TASN1Struct* node, TX509GeneralNames& names);

// Builds a GeneralNames SEQUENCE, reusing (and clearing) node when it
// holds one.
void EncodeGeneralNames(const TX509GeneralNames& names, ASN1Ref& node);

}  // namespace halvex
