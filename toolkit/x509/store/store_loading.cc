// TX509TrustedCertificates: loading a signed store image. The image is
// read and checked whole (TStoreImage, toolkit/x509/store_file), the new
// contents are built apart from the old, and only then swapped in: a load
// that fails at any step leaves the certificates, their indexes, the
// CRLs, the catalogue and the policy lists exactly as they were.
#include <algorithm>
#include <string>

#include "toolkit/util/stream.h"
#include "toolkit/x509/catalogue/certificate_collection.h"
#include "toolkit/x509/internal/node_shapes.h"
#include "toolkit/x509/store/internal/store_contents.h"
#include "toolkit/x509/store/trusted_certificates.h"
#include "toolkit/x509/store_file/store_image.h"

namespace halvex {

using namespace x509_nodes;

namespace {

// list without one occurrence of each entry of added (the last one, as
// the image's entries were appended after the program's).
void RemoveAdded(std::vector<std::string>& list, const std::vector<std::string>& added) {
  for (const std::string& entry : added) {
    const auto found = std::find(list.rbegin(), list.rend(), entry);
    if (found != list.rend()) list.erase(std::next(found).base());
  }
}

}  // namespace

void TX509TrustedCertificates::LoadFromStream(Stream& stream) {
  LoadImage(ReadVerifiedStoreImage(stream));
}

void TX509TrustedCertificates::LoadFromFile(const std::string& fileName) {
  // Other readers (another store on the same folder, the manager program)
  // may have the file open too; a writer that locks it keeps the load out
  // until it is done, and is kept out while the load reads.
  FileStream file(fileName, FileStream::Mode::ReadDenyWrite);
  LoadFromStream(file);
}

void TX509TrustedCertificates::LoadDocument(TASN1Struct* document) {
  LoadImage(TStoreImage::Of(document));
}

void TX509TrustedCertificates::LoadImage(const TStoreImage& image) {
  std::lock_guard<std::recursive_mutex> lock(FLock);
  auto fresh = std::make_unique<store_detail::TStoreContents>();
  fresh->SignerSlot = image.SignerSlotEncoding();
  // One certificate decoded at a time: what the store keeps of it is read,
  // the tree goes.
  for (std::int32_t i = 0; i < image.CertificateCount(); ++i)
    fresh->Certificates.Append(store_detail::TStoredCertificate::Of(image.Certificate(i).get()));
  for (std::int32_t i = 0; i < image.CRLCount(); ++i)
    fresh->CRLs.Put(fresh->CRLs.Count(), store_detail::TStoredCRL::Of(image.CRL(i).get()));
  fresh->RequiredPolicies = image.RequiredPolicyListEncoding();
  fresh->AcceptedPolicies = image.AcceptedPolicyListEncoding();
  fresh->SMIMECapabilities = image.SMIMECapabilityListEncoding();
  fresh->SMIMEList = image.SMIMECapabilityList();
  fresh->SignatureAlgorithm = image.SignatureAlgorithmEncoding();
  fresh->Signature = image.SignatureEncoding();
  std::vector<std::string> required = image.RequiredPolicies();
  std::vector<std::string> accepted = image.AcceptedPolicies();

  // Nothing below raises until the catalogue's refresh, which reads only
  // certificates the store has just read itself.
  if (!Loading() && !FCertList->Loading()) FCertList->Clear();
  FContents.swap(fresh);
  FModified = false;
  // The policies the previous image added give way to this image's; those
  // the program set stay.
  RemoveAdded(FRequiredPolicies, FImageRequiredPolicies);
  RemoveAdded(FAcceptedPolicies, FImageAcceptedPolicies);
  FRequiredPolicies.insert(FRequiredPolicies.end(), required.begin(), required.end());
  FAcceptedPolicies.insert(FAcceptedPolicies.end(), accepted.begin(), accepted.end());
  FImageRequiredPolicies = std::move(required);
  FImageAcceptedPolicies = std::move(accepted);
  UpdateCertList();
  NotifyDependents();
}

}  // namespace halvex
