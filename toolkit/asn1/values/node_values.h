// Typed views of a node's contents: the values the rest of the toolkit
// reads and writes through ASN.1 nodes.
//
// A node holds its contents as octets; these accessors read them as a
// BOOLEAN, a small or multi-precision INTEGER, a character string, a
// UTCTime or GeneralizedTime, a REAL or an elliptic-curve point, and write
// them back in DER. DisplayString gives the readable text of any node and
// EditContent is its inverse (what TASN1Struct::EditField ends in).
//
// Every accessor works on the node's effective tag: its universal tag, or
// for an implicitly tagged node the underlying universal tag. A value read
// from a node of a type that does not fit, contents that do not parse and
// text that does not fit its type raise EValueError "Could not interpret
// contents"; nothing is written then. The setters write DER contents and
// take a node out of ReadOnly mode first (its owners are marked Modified,
// so an encoding re-encodes the edited path only).
//
//   bool critical = AsBoolean(*ext->FindField("critical"));
//   MPInt serial = AsUnsignedMPInt(*tbs->FindField("serialNumber"));
//   TCalendarTime t;
//   if (GetTime(*validity->FindField("notAfter"), t)) ...
//   EditContent(*field, u"2030-01-01 00:00:00");
#pragma once

#include <cstdint>
#include <string>

#include "toolkit/asn1/node/asn1_node.h"
#include "toolkit/mp/ec/ec_point_format.h"
#include "toolkit/mp/ec/ec_types.h"
#include "toolkit/mp/int/mp_integer.h"
#include "toolkit/util/date_time.h"
#include "toolkit/util/exception.h"

namespace halvex {

// "Could not interpret contents", and "Overflow" for a REAL beyond the
// binary form's limits.
class EValueError : public Exception {
 public:
  using Exception::Exception;
};

// ---- BOOLEAN and small INTEGER --------------------------------------------
// Universal tag 1 (or a non-universal untyped node) of length 1; true only
// for 0xFF (0x01 reads as false).
bool AsBoolean(const TASN1Struct& node);
// Effective tag 1: 0xFF or 0x00.
void SetBoolean(TASN1Struct& node, bool value);
// Effective tag 2 or 10 (or a non-universal untyped node), 1 to 4 octets,
// big-endian two's complement, sign-extended.
std::int32_t AsInteger(const TASN1Struct& node);
// Effective tag 2 or 10: the minimal two's complement of value.
void SetInteger(TASN1Struct& node, std::int64_t value);

// ---- multi-precision INTEGER ------------------------------------------------
// INTEGER, ENUMERATED, OCTET STRING or BIT STRING contents as a signed
// big-endian two's complement (BIT STRING: the octets after the unused-bits
// octet, shifted right by that count). Empty contents give none.
MPInt AsMPInt(const TASN1Struct& node);
// The same contents read as an unsigned magnitude.
MPInt AsUnsignedMPInt(const TASN1Struct& node);
// Signed: two's complement; unsigned: the magnitude in ceil(bits / 8)
// octets, on an INTEGER with a 0x00 in front when the top bit is set and a
// single 0x00 for zero. A BIT STRING gets a 0x00 unused-bits octet first.
void SetMPInt(TASN1Struct& node, PMPInteger value, bool is_unsigned);

// ---- character strings ------------------------------------------------------
// By effective tag: 30 BMPString (big-endian UTF-16), 12 UTF8String, 28
// UniversalString (UCS-4), 19 PrintableString trimmed with every run of
// blanks reduced to one; any other primitive: every octet widened as
// Latin-1. A constructed node with exactly one item answers for that item.
// Malformed UTF-8, UTF-16 or UCS-4 raises.
std::u16string AsWideString(const TASN1Struct& node);

// ---- times --------------------------------------------------------------------
// UTCTime (tag 23, or a non-universal primitive): YYMMDDhhmmssZ, 19YY for
// YY >= 50, else 20YY. GeneralizedTime (tag 24): YYYYMMDDhhmmss[.f+]Z.
// False for any other node or contents that are not a valid time (the
// offset forms +hhmm/-hhmm are not DER and are refused).
bool GetTime(const TASN1Struct& node, TCalendarTime& time);
// UTCTime: YYMMDDhhmmssZ (years 1950 to 2049 only); GeneralizedTime:
// YYYYMMDDhhmmss.fffZ without the fraction's trailing zeros (no fraction
// at all for 0 ms).
void SetTime(TASN1Struct& node, const TCalendarTime& time);
// A new universal primitive node in the variable: UTCTime for the years
// 1950 to 2049, else GeneralizedTime YYYYMMDDhhmmssZ (whole seconds).
void CreateTimeNode(ASN1Ref& node, TDateTime time);

// ---- REAL ---------------------------------------------------------------------
// X.690 binary form (base 2, 8 or 16, scale factor, one- or two-octet
// exponent, at most eight mantissa octets; "Overflow" beyond these or
// beyond the range of a double), the special values 0x40 (+inf), 0x41
// (-inf), 0x42 (NaN) and 0x43 (-0), and empty contents for 0. Decimal
// forms fail the assertion "Format not supported".
double AsReal(const TASN1Struct& node);
// DER: base 2, odd mantissa, minimal exponent and mantissa octets.
void SetReal(TASN1Struct& node, double value);

// ---- elliptic-curve points ----------------------------------------------------
// OCTET STRING contents, or BIT STRING contents after a zero unused-bits
// octet, in the X9.62 forms (00 infinity, 02/03 compressed, 04
// uncompressed, 06/07 hybrid with its parity checked), each coordinate in
// the curve's field size. False, point untouched, for contents that are no
// point of the curve; the point at infinity only with accept_infinity (it
// is never a public key). Other node types raise.
bool GetECPoint(const TASN1Struct& node, TECPoint& point, const TECCurve& curve,
                bool accept_infinity = false);
// Writes the point in the form given (a point not on the curve raises).
void SetECPoint(TASN1Struct& node, const TECPoint& point, const TECCurve& curve, TECPointForm form);

// ---- text forms ---------------------------------------------------------------
// The readable text of a node by effective tag: "True"/"False", octets in
// upper-case hexadecimal separated by blanks (INTEGER, OCTET STRING,
// ENUMERATED and every other type), "(%d unused bits) " and hexadecimal
// for a BIT STRING, object identifiers by name, REAL in decimal, the
// character strings decoded, "yyyy-mm-dd hh:mm:ss" for UTCTime and
// "yyyy-mm-dd hh:mm:ss:zzz" for GeneralizedTime (empty when the time does
// not parse). An explicit tag wrapper answers for its item; any other
// constructed node gives its whole encoding in hexadecimal. Empty contents
// give empty text, except a REAL, whose zero they are ("0").
std::u16string DisplayString(TASN1Struct& node);
// The inverse: the node's contents from text of the same form. After an
// OBJECT IDENTIFIER is edited every open-type field it identifies is
// identified again; a constructed node takes the hexadecimal of a complete
// encoding, decoded against its type. Empty text changes nothing.
void EditContent(TASN1Struct& node, const std::u16string& text);

// Registers EditContent with the node (TASN1Struct::EditField). Call once
// at start-up, after InitASN1; repeated calls do nothing.
void InstallValueConversions();

}  // namespace halvex
