// Names, serial number and validity of a certificate.
#include "toolkit/x509/cert/cert_fields.h"

#include <cmath>

#include "toolkit/asn1/values/node_values.h"
#include "toolkit/mp/int/mp_convert.h"
#include "toolkit/util/os_clock.h"
#include "toolkit/x509/cert/internal/cert_layout.h"

namespace halvex {

using namespace cert_layout;

namespace {

int NameNode(const TASN1Struct* cert, std::int32_t position, TASN1Struct*& node) {
  node = nullptr;
  const TASN1Struct* tbs = Tbs(cert);
  // At least one more child must follow the requested position, so a tbsCertificate cut off right
  // after the name is refused. With position 4, five children fail and six pass.
  if (tbs == nullptr || Count(tbs) <= position + 1) return -1;
  node = TbsField(cert, position);
  return node != nullptr ? 0 : -1;
}

bool ReadTime(const TASN1Struct* node, TDateTime& value) {
  if (!IsPrimitive(node, kTagUTCTime) && !IsPrimitive(node, kTagGeneralizedTime)) return false;
  TCalendarTime time;
  // Both steps can fail: the text may not parse as a time, or the parsed fields may not form a
  // date-time.
  return GetTime(*node, time) && TryEncodeDateTime(time, value);
}

}  // namespace

int ExtractIssuerNode(const TASN1Struct* cert, TASN1Struct*& node) {
  return NameNode(cert, kIssuer, node);
}

int ExtractSubjectNode(const TASN1Struct* cert, TASN1Struct*& node) {
  return NameNode(cert, kSubject, node);
}

int ExtractIssuer(const TASN1Struct* cert, TX501Name& name, bool upperCase, char16_t separator) {
  TASN1Struct* node = nullptr;
  // The return code can be ignored because a failed lookup leaves node null, which InterpretName
  // answers with -1.
  ExtractIssuerNode(cert, node);
  return InterpretName(node, name, upperCase, separator);  // -1 for none
}

int ExtractSubject(const TASN1Struct* cert, TX501Name& name, bool upperCase, char16_t separator) {
  TASN1Struct* node = nullptr;
  ExtractSubjectNode(cert, node);
  return InterpretName(node, name, upperCase, separator);
}

int ExtractSerial(const TASN1Struct* cert, std::string& serial) {
  serial.clear();
  const TASN1Struct* node = TbsField(cert, kSerial);
  if (!IsPrimitive(node, kTagInteger)) return -1;
  // Reading without a sign makes contents FF and 00 FF the same number, 255, and both come out as
  // 00 FF. Serials can therefore be compared as strings even if an issuer left out the leading
  // zero octet.
  MPInt value = AsUnsignedMPInt(*node);
  if (!value) value = MPInt(IntToMPInt(0));
  serial = MPIntToBase256(value);
  // Zero may convert to no octets at all; it is given one zero octet so that an empty string still
  // means that no serial was read.
  if (serial.empty()) serial.assign(1, '\0');
  return 0;
}

int ExtractValidity(const TASN1Struct* cert, TDateTime& notBefore, TDateTime& notAfter) {
  const TASN1Struct* validity = TbsField(cert, kValidity);
  if (!IsSequence(validity) || Count(validity) != 2) return -1;
  // Both times go through locals, so the caller's values change only when both decode.
  TDateTime before = 0, after = 0;
  if (!ReadTime(Item(validity, 0), before) || !ReadTime(Item(validity, 1), after)) return -1;
  notBefore = before;
  notAfter = after;
  return 0;
}

bool IsValidAt(const TASN1Struct* cert, TDateTime utcInstant) {
  TDateTime before = 0, after = 0;
  if (ExtractValidity(cert, before, after) != 0) return false;
  // An instant equal to notBefore or notAfter counts as outside the validity.
  return before < utcInstant && utcInstant < after;
}

// Date-times count in days, so an offset of 6 hours adds 0.25.
TDateTime LocalNow() { return UtcNow() + os::LocalHoursOffsetFromGMT() / 24.0; }

bool IsValidNow(const TASN1Struct* cert, double hoursOffsetFromGMT) {
  HALVEX_ASSERT(kUnitX509Base, std::fabs(hoursOffsetFromGMT) < 24, "Assertion failure");
  // LocalNow added the machine's own offset, and this takes the caller's away. The two cancel to
  // UTC only when they are equal; an offset of 0 on a machine at +6 hours tests an instant 6 hours
  // ahead of UTC.
  return IsValidAt(cert, LocalNow() - hoursOffsetFromGMT / 24.0);
}

}  // namespace halvex
