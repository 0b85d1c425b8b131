// Name constraints along a chain: each CA's nameConstraints read once and
// checked on their own, over the certificate unit's matching.
#include "toolkit/x509/store/name_constraints.h"

#include "toolkit/x509/cert/cert_extensions.h"
#include "toolkit/x509/cert/cert_fields.h"
#include "toolkit/x509/cert/cert_name_constraints.h"

namespace halvex {

int InterpretNameConstraints(const TASN1Struct* value, TNameConstraints& constraints) {
  TNameConstraints read;
  // Reading into a local leaves the caller's constraints unchanged when the value is malformed.
  if (ReadNameConstraintBases(value, read.Permitted, read.Excluded) != 0) return -1;
  // The value is kept because NamesPermitted hands it, not the base lists, to the matching.
  read.Value = ASN1Ref(const_cast<TASN1Struct*>(value));
  constraints = std::move(read);
  return 0;
}

bool NamesPermitted(TASN1Struct* cert, const TNameConstraints& constraints) {
  // Without any base there is nothing to match, so even a certificate whose subject cannot be read
  // passes.
  if (constraints.Empty()) return true;
  TASN1Struct* subject = nullptr;
  if (ExtractSubjectNode(cert, subject) != 0) return false;
  TX509Extension alt;
  const int found = FindExtension(cert, "2.5.29.17", alt);
  // Names that cannot be read cannot be shown to comply, so the certificate is refused; an absent
  // extension (1 or 8) goes on with the subject alone.
  if (found != 0 && found != 1 && found != 8) return false;
  return NameConstraintsPermit(constraints.Value.get(), subject,
                               found == 0 ? alt.extnValue.get() : nullptr);
}

int TNameConstraintChain::Add(const TASN1Struct* ca) {
  TX509Extension ext;
  const int found = FindExtension(ca, "2.5.29.30", ext);
  if (found == 1 || found == 8) return 8;
  TNameConstraints constraints;
  if (found != 0 || InterpretNameConstraints(ext.extnValue.get(), constraints) != 0) return -1;
  Add(std::move(constraints));
  return 0;
}

void TNameConstraintChain::Add(TNameConstraints constraints) {
  // Sets without bases are dropped, yet the other Add still returns 0 for them.
  if (!constraints.Empty()) FSets.push_back(std::move(constraints));
}

// One failing set is enough to refuse; a chain without sets permits every certificate.
bool TNameConstraintChain::Permits(TASN1Struct* cert) const {
  for (const TNameConstraints& constraints : FSets)
    if (!NamesPermitted(cert, constraints)) return false;
  return true;
}

}  // namespace halvex
