// The revoked certificates of a revocation list: reading the entries into
// records, finding a certificate's serial number among them, and the
// records CreateCRL writes.
//
// An entry is a SEQUENCE { userCertificate INTEGER, revocationDate Time,
// crlEntryExtensions SEQUENCE OF Extension OPTIONAL }. Serial numbers are
// compared as unsigned numbers: leading zero octets do not count, so the
// entry 00 FF matches a certificate whose serial is FF.
//
//   TX509RevokedCertificates entries;
//   if (ExtractRevokedCertificates(crl, entries) == 0) ...
//   TRevokedSerialIndex index(crl);          // once per CRL: O(n log n)
//   std::int32_t i = index.FindCertificate(cert);   // O(log n), -1 if not revoked
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "toolkit/asn1/node/asn1_node.h"
#include "toolkit/util/date_time.h"
#include "toolkit/x509/cert/cert_extensions.h"

namespace halvex {

// The CRL entry extension identifiers.
inline constexpr std::string_view kOidReasonCode = "2.5.29.21";
inline constexpr std::string_view kOidHoldInstructionCode = "2.5.29.23";
inline constexpr std::string_view kOidInvalidityDate = "2.5.29.24";
inline constexpr std::string_view kOidCertificateIssuer = "2.5.29.29";

// One entry of revokedCertificates.
class TX509RevokedCertificate {
 public:
  std::string Serial;            // the userCertificate INTEGER's contents as stored
  TDateTime RevocationDate = 0;  // UTC

  // The entry's extensions, owned.
  std::int32_t ExtensionCount() const noexcept { return std::int32_t(FExtensions.size()); }
  const TX509Extension& Extensions(std::int32_t index) const;
  // Appends a new empty extension, or a copy of ext (its value copied).
  TX509Extension& AddExtension();
  TX509Extension& AddExtension(const TX509Extension& ext);
  // New empty extensions appended, surplus ones freed.
  void SetExtensionCount(std::int32_t count);
  // Copies identifier, name, criticality and a copy of the value.
  void SetExtension(std::int32_t index, const TX509Extension& ext);
  void ClearExtensions() noexcept { FExtensions.clear(); }
  // The first extension with that dotted identifier, or nullptr.
  const TX509Extension* FindExtension(std::string_view oid) const noexcept;

  // Setters keeping one extension per identifier: an existing one is
  // updated in place, otherwise a new non-critical one is appended (RFC
  // 5280 marks these three non-critical).
  // reasonCode (2.5.29.21): an ENUMERATED holding the reason.
  void SetReasonCode(std::uint8_t reason);
  // invalidityDate (2.5.29.24): a GeneralizedTime in whole seconds.
  void SetInvalidityDate(TDateTime utc);
  // holdInstructionCode (2.5.29.23): the dotted identifier; empty text
  // removes the extension.
  void SetHoldInstruction(std::string_view dotted);

  // The same read back: the reason (-1 when absent or malformed), the
  // invalidity date (false when absent or malformed), the hold
  // instruction (empty when absent or malformed).
  std::int32_t ReasonCode() const;
  bool InvalidityDate(TDateTime& utc) const;
  std::string HoldInstruction() const;

 private:
  TX509Extension& Upsert(std::string_view oid, const char* name);
  std::vector<TX509Extension> FExtensions;
};

// An owned list of entries.
class TX509RevokedCertificates {
 public:
  TX509RevokedCertificate& Add() { return FItems.emplace_back(); }
  void Clear() noexcept { FItems.clear(); }
  std::int32_t Count() const noexcept { return std::int32_t(FItems.size()); }
  void SetCount(std::int32_t count) { FItems.resize(count < 0 ? 0 : std::size_t(count)); }
  TX509RevokedCertificate& Items(std::int32_t index);
  const TX509RevokedCertificate& Items(std::int32_t index) const;

 private:
  std::vector<TX509RevokedCertificate> FItems;
};

// A deep copy of an extension (its value node copied).
TX509Extension CopyExtension(const TX509Extension& ext);

// Entry `index`: 0; 1 when index is past the end or the CRL has no
// revokedCertificates; -1 when the entry is not a SEQUENCE of an INTEGER,
// a UTCTime or GeneralizedTime that decodes and an optional SEQUENCE of
// well-formed extensions.
int ExtractRevokedCertificate(const TASN1Struct* crl, std::int32_t index,
                              TX509RevokedCertificate& entry);
// Every entry in order: 0; 1 when the CRL has no revokedCertificates; -1
// at the first malformed entry, with the list emptied.
int ExtractRevokedCertificates(const TASN1Struct* crl, TX509RevokedCertificates& entries);

// The index of the last entry holding the certificate's serial number
// (ExtractSerial), or -1 when none does or the certificate has no serial.
// Visits every entry: callers that look up many serials in one CRL keep a
// TRevokedSerialIndex of it.
std::int32_t FindRevokedSerial(const TASN1Struct* cert, const TASN1Struct* crl);

// The serial numbers of one CRL, sorted once so that each look-up is a
// binary search. It copies what it needs: the CRL may go away after.
class TRevokedSerialIndex {
 public:
  TRevokedSerialIndex() = default;
  explicit TRevokedSerialIndex(const TASN1Struct* crl);

  // The index of the last entry whose serial equals serial (leading zero
  // octets ignored on both sides), or -1.
  std::int32_t Find(std::string_view serial) const;
  // Find of the certificate's serial; -1 when it has none.
  std::int32_t FindCertificate(const TASN1Struct* cert) const;
  // The number of entries indexed.
  std::size_t Size() const noexcept { return FSlots.size(); }

 private:
  struct TSlot {
    std::uint32_t Offset;
    std::uint32_t Length;
    std::int32_t Entry;
  };
  std::string_view SerialOf(const TSlot& slot) const noexcept {
    return std::string_view(FSerials).substr(slot.Offset, slot.Length);
  }
  std::string FSerials;       // the serials without leading zero octets, end to end
  std::vector<TSlot> FSlots;  // by serial, then by entry index
};

}  // namespace halvex
