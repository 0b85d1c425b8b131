// Revoking certificates into newly issued CRLs.
#include "toolkit/x509/crl/crl_revoke.h"

#include <algorithm>
#include <vector>

#include "toolkit/x509/cert/cert_fields.h"
#include "toolkit/x509/crl/crl_create.h"
#include "toolkit/x509/crl/crl_entries.h"
#include "toolkit/x509/crl/crl_fields.h"
#include "toolkit/x509/crl/crl_issuer.h"

namespace halvex {

namespace {

// Issues new CRLs that carry a revocation, one for each scope it belongs in. RevokeCertificate
// settles the CA, the scopes and the UTC dates, then hands them to IssueRevocationCRLs. That takes
// the entries of the stored CRL of each scope through EntriesFor, numbers the new CRL after the
// CA's largest number and has it signed. The store receives the new CRLs only in a last loop, once
// every scope has succeeded.
constexpr const char* kUnitMpX509 = "MpX509";

// Makes serials comparable whatever their padding: 00 8F and 8F are the same number. A serial of
// zeros only becomes empty.
std::string_view WithoutLeadingZeros(std::string_view serial) {
  const std::size_t first = serial.find_first_not_of('\0');
  return first == std::string_view::npos ? std::string_view() : serial.substr(first);
}

// The entries of the CRL for one scope, with the revocation's entry in
// place of any earlier one for the same serial: false when the stored
// entries do not read.
bool EntriesFor(TASN1Struct* stored, const TRevocation& revocation,
                TX509RevokedCertificates& entries) {
  entries.Clear();
  // No stored CRL means the scope starts with an empty list. A negative code must stop the issue,
  // because going on would drop earlier revocations from the new CRL.
  if (stored != nullptr && ExtractRevokedCertificates(stored, entries) < 0) return false;
  if (revocation.Cert == nullptr) return true;
  std::string serial;
  if (ExtractSerial(revocation.Cert, serial) != 0) return false;
  TX509RevokedCertificates kept;
  for (std::int32_t i = 0; i < entries.Count(); ++i) {
    // Leaving out the old entry keeps the serial unique in the list, so the new reason and dates
    // take its place. The other entries are moved out, which is fine because entries is
    // overwritten with kept below.
    if (WithoutLeadingZeros(entries.Items(i).Serial) != WithoutLeadingZeros(serial))
      kept.Add() = std::move(entries.Items(i));
  }
  TX509RevokedCertificate& entry = kept.Add();
  entry.Serial = serial;
  entry.RevocationDate = revocation.Now;
  entry.SetReasonCode(std::uint8_t(revocation.Reason));
  if (revocation.InvalidityDate != 0) entry.SetInvalidityDate(revocation.InvalidityDate);
  if (!revocation.HoldInstruction.empty()) entry.SetHoldInstruction(revocation.HoldInstruction);
  entries = std::move(kept);
  return true;
}

}  // namespace

std::int32_t FindCRLForScope(const TRevocationStore& store, TASN1Struct* caCert,
                             const TX509issuingDistributionPoint& scope) {
  for (std::int32_t i = 0; i < store.CRLCount(); ++i) {
    TASN1Struct* crl = store.CRLs(i);
    TX509issuingDistributionPoint stored;
    // A CRL without the extension gives a non-negative code and is compared with the default
    // scope. Only an exact match counts: a result of 1, a narrower set of reasons, is passed over.
    if (IsCRLIssuerCandidate(crl, caCert) && ExtractIssuingDistributionPoint(crl, stored) >= 0 &&
        CompareDistributionPointScope(stored, scope) == 0)
      return i;
  }
  return -1;
}

TCRLNumber LargestCRLNumber(const TRevocationStore& store, TASN1Struct* caCert) {
  TCRLNumber largest;
  for (std::int32_t i = 0; i < store.CRLCount(); ++i) {
    TASN1Struct* crl = store.CRLs(i);
    // The search starts from an absent number, which sorts below every present one, so any number
    // found replaces it.
    if (IsCRLIssuerCandidate(crl, caCert)) largest = std::max(largest, ExtractCRLNumber(crl));
  }
  return largest;
}

bool IssueRevocationCRLs(TRevocationStore& store, const TRevocation& revocation,
                         TASN1Struct* caCert, TCRLSigner& signer,
                         const TX509issuingDistributionPoints& scopes) {
  if (scopes.empty()) return false;
  const TCRLNumber largest = LargestCRLNumber(store, caCert);
  // Next() on an absent number would give 0; a CA with no numbered CRL starts at 1 instead.
  TCRLNumber next = largest.Present() ? largest.Next() : TCRLNumber::Of(1);
  TCertificate ca(nullptr, caCert);
  // Every CRL is built in a fresh node and signed before the store sees
  // any: a failure on the way leaves the stored CRLs as they were.
  std::vector<ASN1Ref> issued;
  for (const TX509issuingDistributionPoint& scope : scopes) {
    const std::int32_t at = FindCRLForScope(store, caCert, scope);
    TASN1Struct* stored = at >= 0 ? store.CRLs(at) : nullptr;
    TCRLNumber base = stored != nullptr ? ExtractBaseCRLNumber(stored) : TCRLNumber();
    // Without a stored base number the base equals the new CRL's own number, so it is not below it
    // as a delta's base would be.
    if (!base.Present()) base = next;
    TX509RevokedCertificates entries;
    if (!EntriesFor(stored, revocation, entries)) return false;
    ASN1Ref crl;
    CreateCRL(crl, caCert, entries, scope, base, next, revocation.NextUpdate, revocation.Now);
    TCertificateList list(nullptr, crl.get());
    if (!signer.SignCRL(list, ca)) return false;
    // The signed value as the store keeps CRLs: an untyped tree of its DER.
    ASN1Ref signed_crl = ASN1Ref::Create();
    signed_crl->LoadFromString(list.SaveToString());
    issued.push_back(std::move(signed_crl));
    // Numbers run on across the scopes: with 7 as the largest stored number, three scopes get 8, 9
    // and 10.
    next = next.Next();
  }
  for (const ASN1Ref& crl : issued) {
    if (!store.AddCRL(crl.get())) return false;
  }
  return true;
}

bool RevokeCertificate(TRevocationStore& store, TASN1Struct* cert, std::int32_t reason,
                       ASN1Ref& caCert, TCRLSigner& signer, TDateTime nextUpdate,
                       TDateTime invalidityDate, std::string_view holdInstruction) {
  if (cert != nullptr) {
    std::string serial;
    // The serial itself is not used here. Reading it now makes an unreadable one fail before any
    // CRL is built; EntriesFor reads it again for the entry.
    HALVEX_ASSERT(kUnitMpX509, ExtractSerial(cert, serial) == 0, "Assertion failure");
    if (!caCert) HALVEX_ASSERT(kUnitMpX509, store.FindIssuer(cert, caCert), "Assertion failure");
  }
  HALVEX_ASSERT(kUnitMpX509, static_cast<bool>(caCert), "Assertion failure");
  TX509issuingDistributionPoints scopes;
  // Without a certificate the CA's own distribution points supply the scopes. A reason that maps
  // to no flag, such as 0, accepts every point.
  ExtractIssuingDistributionPoints(cert != nullptr ? cert : caCert.get(), ReasonFlagsOfCode(reason),
                                   scopes);
  if (scopes.empty()) return false;
  // Dates count in days, so the offset becomes a fraction of a day: two hours ahead of UTC is 2 /
  // 24, and local 12:00 turns into 10:00.
  const double days = store.HoursOffsetFromGMT() / 24.0;
  TRevocation revocation;
  revocation.Cert = cert;
  revocation.Reason = reason;
  revocation.Now = LocalNow() - days;
  revocation.NextUpdate = nextUpdate - days;
  // Zero means no date and must stay zero; shifting it would make EntriesFor write an invalidity
  // date nobody gave.
  revocation.InvalidityDate = invalidityDate != 0 ? invalidityDate - days : 0;
  revocation.HoldInstruction = std::string(holdInstruction);
  return IssueRevocationCRLs(store, revocation, caCert.get(), signer, scopes);
}

}  // namespace halvex
