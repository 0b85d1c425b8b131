// halvex store create: a signed store image from certificate, CRL and key
// files.
#include <cstdio>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "toolkit/asn1/oid/oid_text.h"
#include "toolkit/x509/keys/key_file.h"
#include "toolkit/x509/store_file/store_image.h"
#include "toolkit/x509/store_file/store_image_writer.h"
#include "tools/halvex/sig_schemes.h"
#include "tools/halvex/store_subcommands.h"
#include "tools/halvex/x509_files.h"

namespace halvex::cli {
namespace {

// Assembles a signed store image from files and writes it once its signature has been proved.
// Parse collects the option values by name, and RunCreate turns them into contents that hold
// certificates and CRLs as encoded octets. ReadKey picks the signing scheme from the key file's
// algorithm. The finished image is decoded again and verified before output, so a key that does
// not belong to the signer certificate leaves the output file untouched.
const char kCreateHelp[] =
    "usage: halvex store create --signer-cert CERT --signer-key KEY [--hash HASH]\n"
    "                           [--cert FILE]... [--crl FILE]...\n"
    "                           [--required-policy OID]... [--accepted-policy OID]...\n"
    "                           --out FILE\n\n"
    "Writes a signed store image: CERT in the signer slot, the certificates of\n"
    "every --cert FILE and the CRLs of every --crl FILE in the order given (DER,\n"
    "or PEM with any number of blocks), the policies as dotted OIDs, signed over\n"
    "the certList with KEY (RSA PKCS #1 v1.5, DSA or ECDSA; PEM or DER as the\n"
    "openssl command writes it, unencrypted). HASH: sha1, sha224, sha256\n"
    "(default), sha384, sha512. KEY must be the key of CERT: the image is\n"
    "checked before it is written. --out replaces FILE only once the whole\n"
    "image is written (\"-\": standard output).\n";

// Repeated options collect their values in order.
std::map<std::string, std::vector<std::string>> Parse(const std::vector<std::string>& args) {
  static const char* const kOptions[] = {
      "signer-cert", "signer-key",      "hash", "cert",
      "crl",         "required-policy", "out",  "accepted-policy"};
  std::map<std::string, std::vector<std::string>> values;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    bool known = false;
    for (const char* o : kOptions) known = known || a == std::string("--") + o;
    if (!known) throw UsageError("unexpected argument '" + a + "'");
    if (i + 1 >= args.size()) throw UsageError("option '" + a + "' needs a value");
    // The map key is the name without its dashes. The next argument is taken as the value whatever
    // it looks like, and the loop goes on after it.
    values[a.substr(2)].push_back(args[++i]);
  }
  for (const char* once : {"signer-cert", "signer-key", "hash", "out"}) {
    // Looking up an absent name creates an empty list, which passes here. RunCreate relies on the
    // same behaviour when it loops over options that were not given.
    if (values[once].size() > 1) throw UsageError(std::string("--") + once + " given twice");
  }
  // After this check RunCreate may take element 0 of these three lists without testing them.
  for (const char* required : {"signer-cert", "signer-key", "out"}) {
    if (values[required].empty()) throw UsageError(std::string("missing --") + required);
  }
  return values;
}

// A dotted OID as the image holds it (UsageError otherwise).
std::string Policy(const std::string& text) {
  try {
    // The round trip demands the exact text back. One that parses but would be rendered
    // differently is refused, like one that does not parse.
    if (OIDToText(TextToOID(text)) == text) return text;
  } catch (const std::exception&) {
  }
  throw UsageError("'" + text + "' is no dotted object identifier");
}

// Fills the key member that matches Kind; the other two stay as constructed, so a reader has to
// look at Kind first.
TStoreImageKey ReadKey(const std::string& path, THashAlgorithm hash) {
  const TKeyFile file = ReadKeyFile(ReadInput(path));
  // A key file may also hold a public key, which can't sign.
  if (!file.IsPrivate()) throw std::runtime_error(path + ": not a private key");
  TStoreImageKey key;
  key.Hash = hash;
  if (file.AlgorithmOID == kOidRsaEncryption) {
    key.Kind = TStoreImageKey::kRSA;
    LoadIFPrivateKey(file, key.RSA);
  } else if (file.AlgorithmOID == kOidDsa) {
    key.Kind = TStoreImageKey::kDSA;
    LoadDLPrivateKey(file, key.DSA);
  } else if (file.AlgorithmOID == kOidEcPublicKey) {
    key.Kind = TStoreImageKey::kECDSA;
    LoadECPrivateKey(file, key.EC);
  } else {
    throw std::runtime_error(path + ": a key of algorithm " + file.AlgorithmOID +
                             " cannot sign store files (RSA, DSA and EC keys can)");
  }
  return key;
}

// The octets a certificate or CRL was read from (a BER input stays as it
// came, as its signature covers it).
std::string EncodingOfNode(const ASN1Ref& node) {
  // An empty span means there are no source octets to quote, so the node is encoded afresh. The
  // result is an owned string because callers pass nodes that are gone after the call.
  const std::string_view span = node->SourceSpan();
  return span.empty() ? node->EncodeToString() : std::string(span);
}

int RunCreate(const std::vector<std::string>& args) {
  auto values = Parse(args);
  // The default stands unless --hash is given. An unknown name fails here, before any file is
  // read.
  THashAlgorithm hash = haSHA256;
  if (!values["hash"].empty() && !ParseHashName(values["hash"][0], hash))
    throw UsageError("unknown hash '" + values["hash"][0] + "'");
  LoadStoreModules();
  TStoreImageContents contents;
  contents.SignerCertificate = EncodingOfNode(ReadCertificate(values["signer-cert"][0]));
  for (const std::string& path : values["cert"])
    for (const ASN1Ref& cert : ReadCertificates(path))
      contents.Certificates.push_back(EncodingOfNode(cert));
  for (const std::string& path : values["crl"])
    for (const ASN1Ref& crl : ReadCRLs(path)) contents.CRLs.push_back(EncodingOfNode(crl));
  for (const std::string& oid : values["required-policy"])
    contents.RequiredPolicies.push_back(Policy(oid));
  for (const std::string& oid : values["accepted-policy"])
    contents.AcceptedPolicies.push_back(Policy(oid));

  const std::string& keyPath = values["signer-key"][0];
  const TStoreImageKey key = ReadKey(keyPath, hash);
  // DSA and ECDSA need a fresh random value for each signature. RSA with PKCS #1 v1.5 padding is
  // deterministic and goes without.
  if (key.Kind != TStoreImageKey::kRSA) EnsureRandomSource();
  const std::string image = WriteStoreImage(contents, key);
  // Nothing earlier compares the key with the certificate. Verifying the new image with the
  // certificate in its signer slot does that, and must stay ahead of the write.
  if (!TStoreImage::Decode(image).SignatureValid())
    throw std::runtime_error(keyPath + ": not the key of the signer certificate " +
                             values["signer-cert"][0] + " (the image does not verify)");
  // The false asks for DER, so no PEM label is passed.
  WriteDerOrPem(values["out"][0], image, false, nullptr);
  return kExitOk;
}

}  // namespace

HALVEX_STORE_SUBCOMMAND(StoreSubcommand{"create", "write a signed store image", kCreateHelp,
                                        RunCreate});

}  // namespace halvex::cli
