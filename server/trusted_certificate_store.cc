/*
 * Adapts the toolkit's trusted store to certificates passed as DER bytes. Lookup, adding and
 * removal each decode their input first, so malformed bytes raise before store_ is touched. The
 * class has no lock of its own; TStoreModule calls it with FLock held.
 */
#include "server/trusted_certificate_store.h"

#include "toolkit/asn1/node/asn1_codec.h"
#include "toolkit/util/exception.h"

namespace vellmark {

halvex::ASN1Ref DecodeCertificate(std::string_view der) {
  halvex::ASN1Ref node = halvex::ASN1Ref::Create();
  node->SetReadOnly(true);
  const std::int64_t read = halvex::ASN1FromString(der, node);
  // Bytes left over count as an error: 503 bytes holding a 500-byte element raise with "3 bytes
  // after the certificate".
  if (read != static_cast<std::int64_t>(der.size()))
    throw halvex::Exception("Malformed DER: " + std::to_string(der.size() - std::size_t(read)) +
                            " bytes after the certificate");
  return node;
}

TrustedCertificateStore::TrustedCertificateStore() { store_.SetLeastKeyBitSize(0); }

void TrustedCertificateStore::LoadFromFile(const std::string& file_name) {
  store_.LoadFromFile(file_name);
}

int TrustedCertificateStore::IndexOfCert(std::string_view der) {
  return store_.IndexOfCert(DecodeCertificate(der).get());
}

CertificateStore::Added TrustedCertificateStore::AddCertificate(std::string_view der,
                                                                bool explicit_trust,
                                                                bool allow_expired) {
  halvex::ASN1Ref cert = DecodeCertificate(der);
  halvex::TCertStatusCode status = halvex::crcOK;
  const int index = store_.AddCertificate(cert.get(), explicit_trust, allow_expired, status);
  // The index counts only when the status is crcOK; a refused certificate gives -1 whatever the
  // toolkit returned.
  return {status == halvex::crcOK ? index : -1, status};
}

void TrustedCertificateStore::RemoveCertificate(std::string_view der) {
  store_.RemoveCertificate(DecodeCertificate(der).get());
}

std::string TrustedCertificateStore::Certificate(int index) {
  // Valid indexes run from 0 to CertCount() - 1, so an empty store has none.
  HALVEX_ASSERT("StoreModule", index >= 0 && index < CertCount(), "Certificate index out of range");
  return std::string(store_.CertificateEncoding(index));
}

int TrustedCertificateStore::ExtractBasicConstraints(int index) {
  HALVEX_ASSERT("StoreModule", index >= 0 && index < CertCount(), "Certificate index out of range");
  return store_.CertificateBasicConstraints(index);
}

CertificateStoreFactory TrustedCertificateStore::Factory() {
  // Each call makes a separate store, so modules do not share certificates.
  return [] { return std::make_unique<TrustedCertificateStore>(); };
}

}  // namespace vellmark
