// Entries of a revocation list and the serial number index.
#include "toolkit/x509/crl/crl_entries.h"

#include <algorithm>

#include "toolkit/asn1/node/asn1_codec.h"
#include "toolkit/asn1/oid/oid_text.h"
#include "toolkit/asn1/values/node_values.h"
#include "toolkit/util/exception.h"
#include "toolkit/x509/cert/cert_fields.h"
#include "toolkit/x509/crl/internal/crl_layout.h"
#include "toolkit/x509/internal/node_shapes.h"

namespace halvex {

using namespace x509_nodes;
using namespace crl_layout;

namespace {

// Reads CRL entries into records, edits their extensions and answers which entry holds a
// certificate's serial. ReadEntry is strict and serves the two record readers; the look-ups go
// through EntrySerial, which checks just the element count and the INTEGER, so an entry with a bad
// date can still be found as revoked. Both look-ups, FindRevokedSerial's scan and the sorted
// index, strip leading zero octets from both sides and return the last match. An all-zero serial
// strips to an empty view, so 00 and 00 00 match each other.
std::string_view WithoutLeadingZeros(std::string_view serial) noexcept {
  const std::size_t first = serial.find_first_not_of('\0');
  return first == std::string_view::npos ? std::string_view() : serial.substr(first);
}

// The serial of an entry that counts for a look-up: a SEQUENCE of more
// than one element starting with a universal primitive INTEGER.
bool EntrySerial(const TASN1Struct* entry, std::string_view& serial) noexcept {
  if (!IsSequence(entry) || Count(entry) < 2) return false;
  const TASN1Struct* number = Item(entry, 0);
  if (!IsPrimitive(number, kTagInteger)) return false;
  serial = WithoutLeadingZeros(Contents(number));
  return true;
}

int ReadEntry(const TASN1Struct* node, TX509RevokedCertificate& entry) {
  entry = TX509RevokedCertificate{};
  const std::int32_t count = Count(node);
  if (!IsSequence(node) || count < 2 || count > 3) return -1;
  const TASN1Struct* serial = Item(node, 0);
  if (!IsPrimitive(serial, kTagInteger) || Contents(serial).empty()) return -1;
  if (!TimeOf(Item(node, 1), entry.RevocationDate)) return -1;
  // Kept with its leading zeros, so that CreateCRL writes the same octets back; stripping is left
  // to the look-ups.
  entry.Serial.assign(Contents(serial));
  const TASN1Struct* extensions = Item(node, 2);
  if (count == 3 && extensions != nullptr) {
    if (!IsSequence(extensions)) return -1;
    for (std::int32_t i = 0; i < Count(extensions); ++i) {
      // A malformed extension might be a critical one the reader must not
      // miss (certificateIssuer): the entry does not read.
      if (InterpretExtension(Item(extensions, i), entry.AddExtension()) != 0) return -1;
    }
  }
  return 0;
}

// The serial and the entry of a certificate look-up.
bool CertificateSerial(const TASN1Struct* cert, std::string& serial) {
  return ExtractSerial(cert, serial) == 0;
}

}  // namespace

// ---- TX509RevokedCertificate ---------------------------------------------------------

TX509Extension CopyExtension(const TX509Extension& ext) {
  TX509Extension copy;
  copy.extnID = ext.extnID;
  copy.extnIDName = ext.extnIDName;
  copy.Critical = ext.Critical;
  // Assigning the reference would leave both extensions sharing one node; an extension without a
  // value stays without one.
  if (ext.extnValue) CopyByEncoding(copy.extnValue, ext.extnValue.get());
  return copy;
}

const TX509Extension& TX509RevokedCertificate::Extensions(std::int32_t index) const {
  HALVEX_ASSERT(kUnitX509Base, index >= 0 && index < ExtensionCount(), "Index out of range");
  return FExtensions[std::size_t(index)];
}

// The reference holds until the next append or resize, which may move the vector's elements.
TX509Extension& TX509RevokedCertificate::AddExtension() { return FExtensions.emplace_back(); }

TX509Extension& TX509RevokedCertificate::AddExtension(const TX509Extension& ext) {
  return FExtensions.emplace_back(CopyExtension(ext));
}

void TX509RevokedCertificate::SetExtensionCount(std::int32_t count) {
  FExtensions.resize(count < 0 ? 0 : std::size_t(count));
}

void TX509RevokedCertificate::SetExtension(std::int32_t index, const TX509Extension& ext) {
  HALVEX_ASSERT(kUnitX509Base, index >= 0 && index < ExtensionCount(), "Index out of range");
  FExtensions[std::size_t(index)] = CopyExtension(ext);
}

const TX509Extension* TX509RevokedCertificate::FindExtension(std::string_view oid) const noexcept {
  for (const TX509Extension& ext : FExtensions) {
    if (ext.extnID == oid) return &ext;
  }
  return nullptr;
}

// Looks up the identifier and appends when it is missing. A found extension is returned with its
// name and criticality as they were, and a new one has no value yet, so the setters fill extnValue
// right after.
TX509Extension& TX509RevokedCertificate::Upsert(std::string_view oid, const char* name) {
  for (TX509Extension& ext : FExtensions) {
    if (ext.extnID == oid) return ext;
  }
  TX509Extension& ext = FExtensions.emplace_back();
  ext.extnID = oid;
  ext.extnIDName = name;
  ext.Critical = false;
  return ext;
}

void TX509RevokedCertificate::SetReasonCode(std::uint8_t reason) {
  TX509Extension& ext = Upsert(kOidReasonCode, "id-ce-cRLReason");
  CreateNode(ext.extnValue, kClsUniversal, false, kTagEnumerated);
  SetInteger(*ext.extnValue, reason);
}

void TX509RevokedCertificate::SetInvalidityDate(TDateTime utc) {
  TCalendarTime calendar;
  // Checked before Upsert, so that a date out of range does not leave an extension without a value
  // behind.
  HALVEX_ASSERT(kUnitX509Base, TryDecodeDateTime(utc, calendar), "Invalid date");
  calendar.Millisecond = 0;  // RFC 5280: no fractional seconds
  TX509Extension& ext = Upsert(kOidInvalidityDate, "id-ce-invalidityDate");
  CreateNode(ext.extnValue, kClsUniversal, false, kTagGeneralizedTime);
  SetTime(*ext.extnValue, calendar);
}

void TX509RevokedCertificate::SetHoldInstruction(std::string_view dotted) {
  if (dotted.empty()) {
    // Removes every extension with this identifier, not just the first, since entries read from a
    // CRL or filled through AddExtension may hold duplicates.
    FExtensions.erase(std::remove_if(FExtensions.begin(), FExtensions.end(),
                                     [](const TX509Extension& ext) {
                                       return ext.extnID == kOidHoldInstructionCode;
                                     }),
                      FExtensions.end());
    return;
  }
  // Converted before Upsert, so that should the text not convert and an exception be raised, the
  // list is still unchanged.
  const std::string contents = TextToOID(dotted);
  TX509Extension& ext = Upsert(kOidHoldInstructionCode, "id-ce-holdInstructionCode");
  CreateNode(ext.extnValue, kClsUniversal, false, kTagOID);
  ext.extnValue->SetContents(contents);
}

std::int32_t TX509RevokedCertificate::ReasonCode() const {
  const TX509Extension* ext = FindExtension(kOidReasonCode);
  const TASN1Struct* value = ext != nullptr ? ext->extnValue.get() : nullptr;
  const std::string_view octets = Contents(value);
  // A set top bit makes the DER number negative: 01 reads as reason 1, while 81 and the two octets
  // 00 81 both give -1.
  if (!IsPrimitive(value, kTagEnumerated) || octets.size() != 1 || (octets[0] & 0x80)) return -1;
  return std::uint8_t(octets[0]);
}

bool TX509RevokedCertificate::InvalidityDate(TDateTime& utc) const {
  const TX509Extension* ext = FindExtension(kOidInvalidityDate);
  return ext != nullptr && TimeOf(ext->extnValue.get(), utc);
}

std::string TX509RevokedCertificate::HoldInstruction() const {
  const TX509Extension* ext = FindExtension(kOidHoldInstructionCode);
  const TASN1Struct* value = ext != nullptr ? ext->extnValue.get() : nullptr;
  return IsPrimitive(value, kTagOID) ? OIDToText(Contents(value)) : std::string();
}

// ---- TX509RevokedCertificates --------------------------------------------------------

TX509RevokedCertificate& TX509RevokedCertificates::Items(std::int32_t index) {
  HALVEX_ASSERT(kUnitX509Base, index >= 0 && index < Count(), "Index out of range");
  return FItems[std::size_t(index)];
}

const TX509RevokedCertificate& TX509RevokedCertificates::Items(std::int32_t index) const {
  HALVEX_ASSERT(kUnitX509Base, index >= 0 && index < Count(), "Index out of range");
  return FItems[std::size_t(index)];
}

// ---- readers -------------------------------------------------------------------------

int ExtractRevokedCertificate(const TASN1Struct* crl, std::int32_t index,
                              TX509RevokedCertificate& entry) {
  entry = TX509RevokedCertificate{};
  const TASN1Struct* list = RevokedList(crl);
  if (list == nullptr || index < 0 || index >= Count(list)) return 1;
  const int read = ReadEntry(Item(list, index), entry);
  // ReadEntry fills the record as it goes, so a failure at a late extension would leave the serial
  // and date in it.
  if (read != 0) entry = TX509RevokedCertificate{};
  return read;
}

int ExtractRevokedCertificates(const TASN1Struct* crl, TX509RevokedCertificates& entries) {
  entries.Clear();
  const TASN1Struct* list = RevokedList(crl);
  if (list == nullptr) return 1;
  // Sized up front so that record i belongs to list element i, the numbering that the look-ups
  // return.
  entries.SetCount(Count(list));
  for (std::int32_t i = 0; i < Count(list); ++i) {
    if (ReadEntry(Item(list, i), entries.Items(i)) != 0) {
      entries.Clear();
      return -1;
    }
  }
  return 0;
}

std::int32_t FindRevokedSerial(const TASN1Struct* cert, const TASN1Struct* crl) {
  std::string serial;
  if (!CertificateSerial(cert, serial)) return -1;
  const std::string_view wanted = WithoutLeadingZeros(serial);
  const TASN1Struct* list = RevokedList(crl);
  std::int32_t found = -1;
  for (std::int32_t i = 0; i < Count(list); ++i) {
    std::string_view entry;
    // No break here: a later duplicate overrides, in line with TRevokedSerialIndex::Find.
    if (EntrySerial(Item(list, i), entry) && entry == wanted) found = i;
  }
  return found;
}

// ---- TRevokedSerialIndex -------------------------------------------------------------

TRevokedSerialIndex::TRevokedSerialIndex(const TASN1Struct* crl) {
  const TASN1Struct* list = RevokedList(crl);
  const std::int32_t count = Count(list);
  FSlots.reserve(std::size_t(count));
  for (std::int32_t i = 0; i < count; ++i) {
    std::string_view serial;
    // A skipped entry does not shift the others, as each slot stores its own position i in the
    // CRL.
    if (!EntrySerial(Item(list, i), serial)) continue;
    // An offset and not a view, because FSerials may move its buffer as it grows. Serials 05 and
    // 0A 1B give the slots {0, 1, 0} and {1, 2, 1}.
    FSlots.push_back({std::uint32_t(FSerials.size()), std::uint32_t(serial.size()), i});
    FSerials.append(serial);
  }
  // Octet order, not numeric order: 01 00 comes before 02. That is enough, because Find's search
  // compares the same way. The entry index breaks ties, which puts the last duplicate at the end
  // of its run.
  std::sort(FSlots.begin(), FSlots.end(), [this](const TSlot& a, const TSlot& b) {
    const int c = SerialOf(a).compare(SerialOf(b));
    return c != 0 ? c < 0 : a.Entry < b.Entry;
  });
}

std::int32_t TRevokedSerialIndex::Find(std::string_view serial) const {
  const std::string_view wanted = WithoutLeadingZeros(serial);
  // The first slot whose serial is beyond the wanted one; the slot before
  // it is the last entry with that serial, when there is one.
  const auto after = std::upper_bound(
      FSlots.begin(), FSlots.end(), wanted,
      [this](std::string_view value, const TSlot& slot) { return value < SerialOf(slot); });
  // With entries 05, 03, 05 the slots run 03 (entry 1), 05 (entry 0), 05 (entry 2). Looking for 05
  // ends past the last slot and gives 2; for 04 it stops at the first 05 and finds 03 before it,
  // no match; for 02 it stops at the first slot.
  if (after == FSlots.begin()) return -1;
  const TSlot& last = *(after - 1);
  return SerialOf(last) == wanted ? last.Entry : -1;
}

std::int32_t TRevokedSerialIndex::FindCertificate(const TASN1Struct* cert) const {
  std::string serial;
  return CertificateSerial(cert, serial) ? Find(serial) : -1;
}

}  // namespace halvex
