// Issuing distribution points of revocation lists.
#include "toolkit/x509/crl/crl_scope.h"

#include "toolkit/x509/crl/crl_fields.h"
#include "toolkit/x509/internal/node_shapes.h"

namespace halvex {

using namespace x509_nodes;

namespace {

// A field under an implicit tag, or the one element inside an explicit
// wrapper of that tag.
const TASN1Struct* Unwrapped(const TASN1Struct* field) {
  if (!field->Constructed()) return field;
  // A constructed field must hold exactly one primitive element; an empty wrapper, several
  // elements or deeper nesting give null, which the callers treat as malformed.
  const TASN1Struct* inner = Count(field) == 1 ? Item(field, 0) : nullptr;
  return inner != nullptr && !inner->Constructed() ? inner : nullptr;
}

// A BOOLEAN field of one octet: false when malformed.
bool ReadFlag(const TASN1Struct* field, bool& flag) {
  const TASN1Struct* value = Unwrapped(field);
  if (value == nullptr || Contents(value).size() != 1) return false;
  // Any non-zero octet counts as true, not just the FF that DER prescribes.
  flag = Contents(value)[0] != 0;
  return true;
}

}  // namespace

std::uint16_t ReasonFlagsOfCode(std::int32_t reason) noexcept {
  switch (reason) {
    case 1: return 0x40;     // keyCompromise
    case 2: return 0x20;     // cACompromise
    case 3: return 0x10;     // affiliationChanged
    case 4: return 0x08;     // superseded
    case 5: return 0x04;     // cessationOfOperation
    case 6: return 0x02;     // certificateHold
    // ReasonMask later cuts 0xFE to 0x7E, so a distribution point must cover the reasons from
    // keyCompromise 0x40 down to certificateHold 0x02; 0x01 and 0x8000 are not asked for.
    case 8: return 0xFE;     // removeFromCRL
    case 9: return 0x01;     // privilegeWithdrawn
    case 10: return 0x8000;  // aACompromise
  }
  return 0;
}

int ExtractIssuingDistributionPoint(const TASN1Struct* crl, TX509issuingDistributionPoint& scope) {
  scope = TX509issuingDistributionPoint{};
  TX509Extension ext;
  // Any code but 0 goes straight back to the caller, with scope holding its defaults.
  if (const int found = FindCRLExtension(crl, "2.5.29.28", ext); found != 0) return found;
  const TASN1Struct* idp = ext.extnValue.get();
  if (!IsSequence(idp)) return -1;
  int result = 0;
  for (std::int32_t i = 0; i < Count(idp); ++i) {
    const TASN1Struct* field = Item(idp, i);
    if (field == nullptr || field->Cls() != kClsContext) {
      // An error is remembered, but the loop goes on, so the fields that do read still reach
      // scope.
      result = -1;
      continue;
    }
    bool ok = true;
    switch (field->Tag()) {
      case 0: {
        const int read = InterpretDistributionPointName(field, scope.distributionPoint);
        if (read < 0)
          ok = false;
        else
          result |= read;
        // Adding flags to an earlier -1 leaves -1, because all its bits are already set; a
        // malformed field is therefore never hidden by a later good name.
        break;
      }
      case 1: ok = ReadFlag(field, scope.onlyContainsUserCerts); break;
      case 2: ok = ReadFlag(field, scope.onlyContainsCACerts); break;
      case 4: ok = ReadFlag(field, scope.indirectCRL); break;
      case 3: {
        const TASN1Struct* bits = Unwrapped(field);
        // An implicit tag replaces the BIT STRING tag, so only the explicit form has a type left
        // to check. Empty contents are refused, as a BIT STRING has at least its unused-bits
        // octet.
        ok = bits != nullptr && !Contents(bits).empty() &&
             (field->Constructed() ? IsPrimitive(bits, kTagBitString) : true);
        if (ok) scope.onlySomeReasons = ReasonFlagsOf(Contents(bits));
        break;
      }
      default: ok = false; break;  // onlyContainsAttributeCerts [5] included
    }
    if (!ok) result = -1;
  }
  return result;
}

int CompareDistributionPointScope(const TX509issuingDistributionPoint& A,
                                  const TX509issuingDistributionPoint& B) {
  // Different distribution points partition the certificates differently:
  // one CRL never stands in for the other.
  if (!(A.distributionPoint == B.distributionPoint) || A.indirectCRL != B.indirectCRL) return -1;
  if (A.onlyContainsUserCerts != B.onlyContainsUserCerts ||
      A.onlyContainsCACerts != B.onlyContainsCACerts)
    return -1;
  // Comparing through ReasonMask makes the marker 0xFFFE equal to a list naming every reason,
  // 0x807F.
  const std::uint16_t a = ReasonMask(A.onlySomeReasons), b = ReasonMask(B.onlySomeReasons);
  if (a == b) return 0;
  // Any reason of A that B lacks rules B out. A = 0x40 against B = 0x60 leaves no bit and gives 1;
  // the other way round 0x20 remains and gives -1.
  if ((a & ~b) != 0) return -1;
  return 1;
}

std::int32_t ExtractIssuingDistributionPoints(const TASN1Struct* cert, std::uint16_t reasons,
                                              TX509issuingDistributionPoints& scopes) {
  scopes.clear();
  TX509CRLDistPoints points;
  // Even a positive code, such as the one for skipped entries, gives no scopes, so a partly read
  // list is not used.
  if (ExtractCRLDistributionPoints(cert, points) != 0) return 0;
  const std::uint16_t wanted = ReasonMask(reasons);
  for (const TX509DistributionPoint& point : points) {
    // Every wanted bit must be covered. Reason 1 wants 0x40: a point with 0x60 qualifies, one with
    // 0x20 does not, and a wanted mask of 0 accepts every point.
    if ((ReasonMask(point.reasons) & wanted) != wanted) continue;
    TX509issuingDistributionPoint& scope = scopes.emplace_back();
    scope.distributionPoint = point.distributionPoint;
    // The reasons are copied unmasked, so the all-reasons marker survives into the scope.
    scope.onlySomeReasons = point.reasons;
  }
  return std::int32_t(scopes.size());
}

}  // namespace halvex
