// Certificate reading (toolkit/x509/cert): arbitrary DER, decoded untyped
// and typed as a Certificate, through every Extract routine, every
// extension decoder (name constraints among them) and the signature checks
// against itself. Each routine
// must give a result code; the readers documented to raise may raise only
// their EX509SyntaxError. Anything else aborts.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <string_view>

#include "fuzz/x509/read_both_ways.h"
#include "toolkit/asn1/module/asn1_module.h"
#include "toolkit/asn1/node/asn1_codec.h"
#include "toolkit/asn1/node/asn1_pool.h"
#include "toolkit/asn1/values/node_values.h"
#include "toolkit/x509/cert/cert_distribution_points.h"
#include "toolkit/x509/cert/cert_extensions.h"
#include "toolkit/x509/cert/cert_fields.h"
#include "toolkit/x509/cert/cert_key_usage.h"
#include "toolkit/x509/cert/cert_name_constraints.h"
#include "toolkit/x509/cert/cert_signature.h"

using namespace halvex;

namespace {

// The readers that raise on a malformed certificate, each on its own.
template <typename Fn>
void Raising(Fn fn) {
  try {
    fn();
  } catch (const EX509SyntaxError&) {
  }
}

void ReadEverything(TASN1Struct* cert) {
  TASN1Struct* node = nullptr;
  TX501Name name;
  ExtractIssuerNode(cert, node);
  ExtractSubjectNode(cert, node);
  ExtractIssuer(cert, name, false, u'/');
  ExtractSubject(cert, name, true, kSeparatorCRLF);
  std::string bytes;
  ExtractSerial(cert, bytes);
  TDateTime before, after;
  ExtractValidity(cert, before, after);
  IsValidAt(cert, 47000.0);
  TX509Extension ext;
  for (std::int32_t i = 0; ExtractExtension(cert, i, ext) != 1 && i < 64; ++i) {
    if (!ext.extnValue) continue;
    TX509GeneralNames names;
    InterpretGeneralNames(ext.extnValue.get(), names);
    ASN1Ref encoded;
    EncodeGeneralNames(names, encoded);
    TX509DistributionPointName point;
    InterpretDistributionPointName(ext.extnValue.get(), point);
    KeyIdentifierOf(ext.extnValue.get());
    TASN1Struct* subject = nullptr;
    ExtractSubjectNode(cert, subject);
    NameConstraintsPermit(ext.extnValue.get(), subject, ext.extnValue.get());
    InterpretName(ext.extnValue.get(), name, true, kSeparatorCRLF);
  }
  CheckCriticalExtensions(cert, ext);
  FindExtension(cert, "2.5.29.17", ext);
  Raising([&] { ExtractKeyUsage(cert); });
  Raising([&] { ExtractBasicConstraints(cert); });
  Raising([&] { ExtractSubjectKeyIdentifier(cert); });
  Raising([&] { ExtractAuthorityKeyIdentifier(cert); });
  TX509CRLDistPoints points;
  ExtractCRLDistributionPoints(cert, points);
  TX509PublicKey key;
  ExtractPublicKey(cert, key);
  std::string oid;
  ExtractPublicKeyAlgorithm(cert, oid);
  TIFPublicKey rsa;
  ExtractRSAPublicKey(cert, rsa, true);
  TDLPublicKey dl, dh;
  ExtractDLPublicKey(cert, dl);
  ExtractDHPublicKey(cert, dh);
  TECPublicKey ec;
  ExtractECPublicKey(cert, ec);
  std::uint32_t bits;
  ExtractKeyBitSize(cert, bits);
  TX509AlgorithmIdentifier alg;
  TSignatureAlgorithm sig;
  if (ExtractSignatureAlgorithm(cert, alg) == 0) InterpretSignatureAlgorithm(alg, sig);
  IsIssuerCandidate(cert, cert);
  CheckCertificateSignature(cert, cert);
  VerifySignedStructure(cert, cert, false);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  halvex::fuzz::ReadBothWays(std::string_view(reinterpret_cast<const char*>(data), size),
                             "Certificate", ReadEverything);
  return 0;
}
