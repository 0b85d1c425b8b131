// The RDNs of a Name held in any constructed node: a directoryName whose
// [4] tag replaced the SEQUENCE tag carries them directly, and so does a
// nameRelativeToCRLIssuer the members of its one RDN.
#pragma once

#include "toolkit/asn1/node/asn1_node.h"
#include "toolkit/x509/cert/cert_names.h"

namespace halvex::cert_names {

// InterpretName without the test that node is a universal SEQUENCE; name
// is not cleared first.
int ReadRDNs(const TASN1Struct* node, TX501Name& name, bool upperCase, char16_t separator);
// One RelativeDistinguishedName held in any constructed node (a
// nameRelativeToCRLIssuer carries its members under a [1] tag): 0 or -1.
int ReadRDNMembers(const TASN1Struct* rdn, TX501Name& name, bool upperCase, char16_t separator);

}  // namespace halvex::cert_names
