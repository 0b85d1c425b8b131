// Revocation list reading (toolkit/x509/crl): arbitrary DER, decoded
// untyped and typed as a CertificateList, through every reader (issuer,
// times, extensions, numbers, scope, entries, the serial index, the issuer
// test and the signature check), and then written again by CreateCRL from
// what was read: the entries must read back with the same serials. Each
// reader must give a result code; anything that raises aborts, except
// CreateCRL's documented refusals of what it cannot write.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <string_view>

#include "fuzz/x509/read_both_ways.h"
#include "toolkit/asn1/module/asn1_module.h"
#include "toolkit/asn1/node/asn1_codec.h"
#include "toolkit/asn1/node/asn1_pool.h"
#include "toolkit/asn1/values/node_values.h"
#include "toolkit/x509/crl/crl_create.h"
#include "toolkit/x509/crl/crl_entries.h"
#include "toolkit/x509/crl/crl_fields.h"
#include "toolkit/x509/crl/crl_issuer.h"
#include "toolkit/x509/crl/crl_scope.h"

using namespace halvex;

namespace {

std::string Tlv(std::uint8_t tag, std::string_view body) {
  return std::string(1, char(tag)) + EncodeLength(std::int32_t(body.size())) + std::string(body);
}

// A certificate whose subject is the CRL's issuer (and that has no usable
// key): the CA CreateCRL writes for.
ASN1Ref CAFor(TASN1Struct* issuer) {
  const std::string name = issuer->EncodeToString();
  const std::string alg = Tlv(0x30, Tlv(0x06, "\x2A\x86\x48\x86\xF7\x0D\x01\x01\x0B"));
  const std::string validity = Tlv(0x30, Tlv(0x17, "200101000000Z") + Tlv(0x17, "300101000000Z"));
  const std::string no_bits = Tlv(0x03, std::string(1, '\0'));
  const std::string tbs = Tlv(0x30, Tlv(0xA0, Tlv(0x02, "\x02")) + Tlv(0x02, "\x01") + alg + name +
                                        validity + name + Tlv(0x30, alg + no_bits));
  ASN1Ref cert = ASN1Ref::Create();
  ASN1FromString(Tlv(0x30, tbs + alg + no_bits), cert);
  return cert;
}

void WriteAgain(TASN1Struct* crl, const TX509RevokedCertificates& entries,
                const TX509issuingDistributionPoint& scope) {
  TASN1Struct* issuer = nullptr;
  if (ExtractCRLIssuerNode(crl, issuer) != 0) return;
  ASN1Ref ca = CAFor(issuer);
  const TCRLNumber number =
      ExtractCRLNumber(crl).Present() ? ExtractCRLNumber(crl) : TCRLNumber::Of(1);
  TCRLNumber base = ExtractBaseCRLNumber(crl);
  if (!base.Present() || number < base) base = number;
  ASN1Ref fresh;
  try {
    CreateCRL(fresh, ca.get(), entries, scope, base, number, 0, 0);
  } catch (const EValueError&) {
    return;  // a name its string type cannot hold
  } catch (const Exception& e) {
    if (std::string_view(e.what()) == "Not supported") return;  // a relative name
    throw;
  }
  ASN1Ref reread = ASN1Ref::Create();
  ASN1FromString(fresh->EncodeToString(), reread);
  TX509RevokedCertificates again;
  const int read = ExtractRevokedCertificates(reread.get(), again);
  if (entries.Count() == 0 ? read != 1 : read != 0) std::abort();
  if (again.Count() != entries.Count()) std::abort();
  for (std::int32_t i = 0; i < entries.Count(); ++i) {
    if (again.Items(i).Serial != entries.Items(i).Serial ||
        again.Items(i).ExtensionCount() != entries.Items(i).ExtensionCount())
      std::abort();
  }
  if (ExtractCRLNumber(reread.get()) != number) std::abort();
}

void ReadEverything(TASN1Struct* crl) {
  TASN1Struct* issuer = nullptr;
  ExtractCRLIssuerNode(crl, issuer);
  TX501Name name;
  ExtractCRLIssuer(crl, name, true, kSeparatorCRLF);
  TDateTime this_update, next_update;
  ExtractCRLUpdates(crl, this_update, next_update);
  TX509Extension ext;
  for (std::int32_t i = 0; ExtractCRLExtension(crl, i, ext) != 1 && i < 64; ++i) {
  }
  FindCRLExtension(crl, "2.5.29.35", ext);
  ExtractCRLNumber(crl).Decimal();
  ExtractBaseCRLNumber(crl).Next();
  TX509issuingDistributionPoint scope;
  const int scope_read = ExtractIssuingDistributionPoint(crl, scope);
  CompareDistributionPointScope(scope, TX509issuingDistributionPoint{});
  TX509RevokedCertificates entries;
  const int entries_read = ExtractRevokedCertificates(crl, entries);
  for (std::int32_t i = 0; i < entries.Count(); ++i) {
    const TX509RevokedCertificate& entry = entries.Items(i);
    entry.ReasonCode();
    TDateTime date;
    entry.InvalidityDate(date);
    entry.HoldInstruction();
  }
  TX509RevokedCertificate entry;
  ExtractRevokedCertificate(crl, 0, entry);
  const TRevokedSerialIndex index(crl);
  index.Find(std::string("\x10\x01", 2));
  if (issuer != nullptr) {
    ASN1Ref ca = CAFor(issuer);
    IsCRLIssuerCandidate(crl, ca.get());
    CheckCRLSignature(crl, ca.get());
    FindRevokedSerial(ca.get(), crl);
  }
  if (entries_read >= 0 && scope_read != -1) WriteAgain(crl, entries, scope);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  halvex::fuzz::ReadBothWays(std::string_view(reinterpret_cast<const char*>(data), size),
                             "CertificateList", ReadEverything);
  return 0;
}
