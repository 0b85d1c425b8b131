// TX509TrustedCertificates: the S/MIME capabilities a store image carries
// (loading images: store_loading.cc).
#include <string>

#include "toolkit/sym/hash/hash.h"
#include "toolkit/x509/internal/node_shapes.h"
#include "toolkit/x509/store/internal/store_contents.h"
#include "toolkit/x509/store/trusted_certificates.h"

namespace halvex {

using namespace x509_nodes;

// Each usable entry is a sequence of an MD5 digest of a certificate's encoding and that
// certificate's capabilities. The node handed out belongs to the loaded list, which the next load
// replaces.
bool TX509TrustedCertificates::FindSMIMECapabilities(TASN1Struct* Cert,
                                                     TASN1Struct*& Capabilities) {
  const TASN1Struct* list = FContents->SMIMEList.get();
  if (Cert == nullptr || list == nullptr) return false;
  const std::string fingerprint = DigestOf(haMD5, EncodingOf(Cert));
  for (std::int32_t i = 0; i < Count(list); ++i) {
    TASN1Struct* entry = Item(list, i);
    // A matching entry without a second item does not end the search; a later one may still
    // answer.
    if (IsSequence(entry) && Contents(Item(entry, 0)) == fingerprint && Item(entry, 1) != nullptr) {
      Capabilities = Item(entry, 1);
      return true;
    }
  }
  return false;
}

}  // namespace halvex
