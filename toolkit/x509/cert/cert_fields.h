// The plain fields of a certificate: issuer and subject, serial number and
// validity.
//
//   TASN1Struct* issuer;
//   if (ExtractIssuerNode(cert, issuer) == 0) ...   // borrowed from cert
//   std::string serial;
//   if (ExtractSerial(cert, serial) == 0) ...        // 00 FF for 255
//   if (IsValidNow(cert, offset_hours)) ...
#pragma once

#include <string>

#include "toolkit/asn1/node/asn1_node.h"
#include "toolkit/util/date_time.h"
#include "toolkit/x509/cert/cert_names.h"

namespace halvex {

// Unit name reported by the certificate layer's assertions.
inline constexpr const char* kUnitX509Base = "X509Base";

// The issuer / subject Name node inside the certificate (no copy): 0, or -1
// unless the certificate is a SEQUENCE whose first child is a SEQUENCE
// with more than 3 (issuer) / 5 (subject) children.
int ExtractIssuerNode(const TASN1Struct* cert, TASN1Struct*& node);
int ExtractSubjectNode(const TASN1Struct* cert, TASN1Struct*& node);
// InterpretName of those nodes (-1 when there is none).
int ExtractIssuer(const TASN1Struct* cert, TX501Name& name, bool upperCase, char16_t separator);
int ExtractSubject(const TASN1Struct* cert, TX501Name& name, bool upperCase, char16_t separator);

// serialNumber read as an unsigned integer, as its shortest big-endian
// octets with a leading zero octet when the top bit would be set (a single
// zero octet for zero): 0, or -1 when there is no primitive INTEGER there.
int ExtractSerial(const TASN1Struct* cert, std::string& serial);

// notBefore and notAfter (UTCTime or GeneralizedTime, the UTC instants
// written): 0, or -1 unless validity is a SEQUENCE of exactly two times
// that both decode.
int ExtractValidity(const TASN1Struct* cert, TDateTime& notBefore, TDateTime& notAfter);

// notBefore < instant < notAfter (both strict); false when the validity
// cannot be read.
bool IsValidAt(const TASN1Struct* cert, TDateTime utcInstant);
// IsValidAt the local clock minus hoursOffsetFromGMT / 24 days (the
// current UTC time when the offset is the local zone's). An offset of 24
// hours or more in magnitude fails the assertion "Assertion failure" (unit
// X509Base).
bool IsValidNow(const TASN1Struct* cert, double hoursOffsetFromGMT);

// The local clock as a date-time.
TDateTime LocalNow();

}  // namespace halvex
