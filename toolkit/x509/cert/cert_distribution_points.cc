// cRLDistributionPoints of a certificate.
#include "toolkit/x509/cert/cert_distribution_points.h"

#include "toolkit/x509/cert/cert_extensions.h"
#include "toolkit/x509/cert/internal/cert_layout.h"
#include "toolkit/x509/cert/internal/cert_name_reader.h"

namespace halvex {

using namespace cert_layout;

namespace {

// A BIT STRING field: primitive under its implicit tag, or wrapped.
const TASN1Struct* BitStringOf(const TASN1Struct* field) {
  // An implicit tag replaces the BIT STRING's own tag, so a primitive field already holds the
  // contents and its type cannot be checked. In the wrapped form the inner tag is visible and has
  // to be BIT STRING.
  if (!field->Constructed()) return field;
  const TASN1Struct* inner = Count(field) == 1 ? Item(field, 0) : nullptr;
  return IsPrimitive(inner, kTagBitString) ? inner : nullptr;
}

// GeneralNames under an implicit tag, or wrapped in an explicit one.
int GeneralNamesOf(const TASN1Struct* field, TX509GeneralNames& names) {
  if (!field->Constructed()) return -1;
  // GeneralName entries carry context tags, so a lone universal SEQUENCE child can only be the
  // list inside an explicit wrapper. A single-entry implicit list fails this test and is read from
  // the field itself.
  if (Count(field) == 1 && IsSequence(Item(field, 0)))
    return InterpretGeneralNames(Item(field, 0), names);
  return InterpretGeneralNames(field, names);
}

int ReadPoint(const TASN1Struct* point, TX509DistributionPoint& out) {
  if (!IsSequence(point)) return -1;
  int result = 0;
  // Fields are taken by tag in whatever order they come. A bad field turns the result into -1 but
  // the loop goes on, so later fields are still read into the point.
  for (std::int32_t i = 0; i < Count(point); ++i) {
    const TASN1Struct* field = Item(point, i);
    if (field == nullptr || field->Cls() != kClsContext) {
      result = -1;
      continue;
    }
    switch (field->Tag()) {
      case 0: result |= InterpretDistributionPointName(field, out.distributionPoint); break;
      case 1: {
        const TASN1Struct* bits = BitStringOf(field);
        if (bits == nullptr || Contents(bits).empty()) {
          result = -1;
        } else {
          out.reasons = ReasonFlagsOf(Contents(bits));
        }
        break;
      }
      case 2: {
        const int read = GeneralNamesOf(field, out.cRLIssuer);
        result |= read == 1 ? -1 : read;  // an empty cRLIssuer names nobody
        break;
      }
      default: result = -1; break;
    }
  }
  return result;
}

}  // namespace

std::uint16_t ReasonFlagsOf(std::string_view contents) noexcept {
  // Octet 0 is the unused-bits count, so reasons start at octet 1. Contents 01 60 give 0x0060, and
  // 07 00 80 give 0x8000.
  if (contents.size() < 2) return 0;
  // The cast to an unsigned octet comes first because a signed char of 0x80 would sign-extend and
  // set the whole high byte.
  std::uint16_t flags = std::uint8_t(contents[1]);
  if (contents.size() > 2) flags |= std::uint16_t(std::uint8_t(contents[2]) << 8);
  return flags;
}

int InterpretDistributionPointName(const TASN1Struct* wrapper, TX509DistributionPointName& name) {
  name = TX509DistributionPointName{};
  if (wrapper == nullptr || !wrapper->Constructed() || Count(wrapper) != 1) return -1;
  const TASN1Struct* choice = Item(wrapper, 0);
  if (IsContext(choice, 0)) {
    name.Tag = 0;
    const int read = InterpretGeneralNames(choice, name.fullName);
    return read == 1 ? -1 : read;
  }
  // The [1] tag stands in for the SET tag of the RDN, so the children are its attributes. Exactly
  // one is accepted; an RDN of several attributes ends in -1.
  if (IsContext(choice, 1) && Count(choice) == 1) {
    name.Tag = 1;
    return cert_names::ReadRDNMembers(choice, name.nameRelativeToCRLIssuer, true, kSeparatorCRLF);
  }
  return -1;
}

int ExtractCRLDistributionPoints(const TASN1Struct* cert, TX509CRLDistPoints& points) {
  points.clear();
  TX509Extension ext;
  if (const int found = FindExtension(cert, "2.5.29.31", ext); found != 0) return found;
  // The list is borrowed from ext, which must stay alive until the loop is done.
  const TASN1Struct* list = ext.extnValue.get();
  if (!IsSequence(list)) return -1;
  int result = 0;
  for (std::int32_t i = 0; i < Count(list); ++i) {
    TX509DistributionPoint point;
    const int read = ReadPoint(Item(list, i), point);
    // An entry that is no SEQUENCE is dropped. A SEQUENCE with bad fields is still stored with
    // what could be read, and only the -1 result tells the caller.
    if (!IsSequence(Item(list, i))) {
      result = -1;
      continue;
    }
    result |= read;
    points.push_back(std::move(point));
  }
  return result;
}

}  // namespace halvex
