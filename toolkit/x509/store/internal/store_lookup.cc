#include "toolkit/x509/store/internal/store_lookup.h"

#include "toolkit/x509/cert/cert_fields.h"
#include "toolkit/x509/internal/node_shapes.h"

namespace halvex::store_detail {

namespace {

// The node's encoding without copying when it is the unchanged span it
// was decoded from; otherwise written into scratch.
std::string_view EncodingView(TASN1Struct* node, std::string& scratch) {
  const std::string_view span = node->SourceSpan();
  if (node->ReadOnly() && !node->Modified() && node->Length() >= 0 &&
      span.size() == node->HeaderOctets().size() + std::size_t(node->Length()))
    return span;
  scratch = x509_nodes::EncodingOf(node);
  return scratch;
}

}  // namespace

std::int32_t IndexOf(const TCertificateList& list, TASN1Struct* cert) {
  std::string scratch, subject_scratch;
  const std::string_view encoding = EncodingView(cert, scratch);
  std::int32_t found = -1;
  auto same = [&](std::int32_t i) {
    if (list.At(i).Encoding != encoding) return false;
    found = i;
    return true;
  };
  // Certificates that share their last octets (made so, or copies with
  // one field changed) crowd one entry: past a few, the subject index
  // decides.
  constexpr int kCrowded = 8;
  int visited = 0;
  bool crowded = false;
  list.VisitTail(TailKey(encoding), [&](std::int32_t i) {
    if (++visited > kCrowded) return crowded = true;
    return same(i);
  });
  if (!crowded) return found;
  found = -1;
  TASN1Struct* subject = nullptr;
  if (ExtractSubjectNode(cert, subject) == 0)
    list.VisitSubject(EncodingView(subject, subject_scratch), same);
  else
    list.VisitFingerprint(FingerprintOf(encoding), same);
  return found;
}

std::int32_t IssuerOf(const TCertificateList& list, TASN1Struct* cert,
                      const TIssuerReference& reference) {
  if (reference.IssuerName.empty()) return -1;
  std::string scratch;
  std::string_view own;
  std::int32_t found = -1;
  list.VisitSubject(reference.IssuerName, [&](std::int32_t i) {
    const TStoredCertificate& candidate = list.At(i);
    if (!IsIssuerCandidate(reference, candidate.Subject(), candidate.SubjectKeyId,
                           candidate.MayIssueCertificates))
      return false;
    if (own.empty()) own = EncodingView(cert, scratch);
    if (candidate.Encoding != own) found = i;
    return true;  // the first candidate decides, even when it is cert itself
  });
  return found;
}

bool IssuerBarredByKeyUsage(const TCertificateList& list, const TIssuerReference& reference) {
  if (reference.IssuerName.empty()) return false;
  return list.VisitSubject(reference.IssuerName, [&](std::int32_t i) {
    const TStoredCertificate& candidate = list.At(i);
    return !candidate.MayIssueCertificates &&
           IsIssuerCandidate(reference, candidate.Subject(), candidate.SubjectKeyId, true);
  });
}

}  // namespace halvex::store_detail
