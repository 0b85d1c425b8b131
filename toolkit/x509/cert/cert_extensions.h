// Certificate extensions: finding, decoding and writing them.
//
// A certificate's extensions are the SEQUENCE OF Extension inside the [3]
// block of a version 3 tbsCertificate. Each Extension decodes into a
// TX509Extension whose extnValue is the extension's OCTET STRING parsed
// as DER. The readers never raise; they return
//    0  found / decoded,
//   -1  the structure is not what the reader expects,
//    8  absent, or the certificate is not version 3,
//    1  an index past the end (or the end of a walk).
//
//   TX509Extension ext;
//   if (FindExtension(cert, "2.5.29.19", ext) == 0 && ext.Critical) ...
//
// The revocation-list readers share InterpretExtension and the record.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "toolkit/asn1/node/asn1_node.h"

namespace halvex {

// One decoded Extension.
class TX509Extension {
 public:
  std::string extnID;      // dotted OID
  std::string extnIDName;  // registry name; "{ ... }" for an unknown identifier
  bool Critical = false;
  ASN1Ref extnValue;  // the OCTET STRING's contents parsed as DER (none when empty)
};

// Decodes one Extension SEQUENCE: an OBJECT IDENTIFIER, then either an
// OCTET STRING (not critical) or a one-octet BOOLEAN (nonzero: critical)
// and an OCTET STRING whose contents must be one complete DER element.
// -1 leaves a fresh empty record.
int InterpretExtension(const TASN1Struct* node, TX509Extension& ext);

// The extension at a 0-based index: 8 not version 3, -1 no usable
// extensions block (or a malformed extension), 1 past the end.
int ExtractExtension(const TASN1Struct* cert, std::int32_t index, TX509Extension& ext);

// The first extension whose extnID is the dotted oid. 8 when the
// certificate is not version 3 or nothing matches; -1 when there is no
// extensions block, or the found or last compared extension is malformed.
int FindExtension(const TASN1Struct* cert, std::string_view oid, TX509Extension& ext);

// True for the extension identifiers whose critical form the toolkit acts
// on (key usage, basic constraints, names, key identifiers, policy and
// name constraints, distribution points, the Netscape certificate type).
bool IsUnderstoodCriticalExtension(std::string_view oid) noexcept;

// Walks all extensions in order: 8 at the first critical extension that is
// not understood, or at the first malformed one (which might hide such an
// extension), left in ext; otherwise the code that ended the walk (1 at
// the end, -1 when there is no extensions block, a certificate that is not
// version 3 counting as having none) with ext empty.
int CheckCriticalExtensions(const TASN1Struct* cert, TX509Extension& ext);

// Extension { extnID, critical TRUE only when Critical, extnValue: an
// OCTET STRING holding the encoding of ext.extnValue }.
void EncodeExtension(const TX509Extension& ext, ASN1Ref& node);

}  // namespace halvex
