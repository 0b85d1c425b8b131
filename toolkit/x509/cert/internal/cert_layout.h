// Where the fields of a certificate sit in its node tree (the shape tests
// come from toolkit/x509/internal/node_shapes.h).
//
// The readers address tbsCertificate's children by position: the version
// is present when the first child is of context class, and every later
// field then moves up by one.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "toolkit/asn1/node/asn1_node.h"
#include "toolkit/x509/internal/node_shapes.h"

namespace halvex::cert_layout {

using namespace x509_nodes;

// 1 when tbsCertificate starts with the [0] version, else 0.
std::int32_t VersionShift(const TASN1Struct* tbs) noexcept;
// tbsCertificate's field at its position without the version (0 serial,
// 1 signature, 2 issuer, 3 validity, 4 subject, 5 subjectPublicKeyInfo).
TASN1Struct* TbsField(const TASN1Struct* cert, std::int32_t position) noexcept;
enum TbsPosition : std::int32_t {
  kSerial = 0,
  kSignature = 1,
  kIssuer = 2,
  kValidity = 3,
  kSubject = 4,
  kSubjectPublicKeyInfo = 5,
};
// The [0] version holds exactly one primitive INTEGER of one octet, 2.
bool IsVersion3(const TASN1Struct* cert) noexcept;

// The SEQUENCE OF Extension of a version 3 certificate: 0 and the list;
// 8 when the certificate is not version 3; -1 when there is no usable
// extensions block (none, not constructed, or not holding exactly one
// SEQUENCE).
int ExtensionList(const TASN1Struct* cert, TASN1Struct*& list) noexcept;

}  // namespace halvex::cert_layout
