/*
 * Sorts a key file into one of four containers and takes out the algorithm OID, the parameters and
 * the inner key octets, leaving the numbers inside to the loaders. ReadKeyFile strips the PEM
 * armour if there is any, checks that the DER is one whole structure, then tries
 * SubjectPublicKeyInfo, PKCS #8, RSAPublicKey and the traditional forms in that order. A PEM label
 * decides which of them are tried; without one the shape of the DER decides. A Try function that
 * returns false passes the input on, one that throws ends the search.
 */
#include "toolkit/x509/keys/key_file.h"

#include <exception>
#include <vector>

#include "toolkit/util/pem.h"
#include "toolkit/util/wipe.h"
#include "toolkit/x509/keys/internal/key_der.h"

namespace halvex {

using namespace keys;  // the DER helpers of internal/key_der.h

namespace {

bool LooksLikeSec1(std::string_view der) {
  try {
    ASN1Ref n = Decode(der);
    // A missing item comes back null and fails Is, so a SEQUENCE of one item needs no test of its
    // own.
    return Is(n.get(), kTagSequence) && IntegerIs(Item(n.get(), 0), 1) &&
           Is(Item(n.get(), 1), kTagOctetString);
  } catch (const std::exception&) {
    return false;
  }
}

// A SEQUENCE of count INTEGERs starting with version 0: the DSA private key
// of OpenSSL (6) and the PKCS #1 RSAPrivateKey (9).
bool LooksLikeIntegers(std::string_view der, std::int32_t count) {
  try {
    ASN1Ref n = Decode(der);
    // Both forms hold nothing but INTEGERs and start with 0, so the exact count is what tells them
    // apart.
    if (!Is(n.get(), kTagSequence) || Count(n.get()) != count) return false;
    for (std::int32_t i = 0; i < count; ++i) {
      if (!Is(Item(n.get(), i), kTagInteger)) return false;
    }
    return IntegerIs(Item(n.get(), 0), 0);
  } catch (const std::exception&) {
    return false;
  }
}

bool LooksLikeDsaTraditional(std::string_view der) { return LooksLikeIntegers(der, 6); }
bool LooksLikeRsaTraditional(std::string_view der) { return LooksLikeIntegers(der, 9); }

// A traditional form: its PEM label, the algorithm it implies, and how its
// DER is recognised when no label says so. Key families add theirs here.
struct TTraditionalForm {
  const char* PemLabel;
  const char* AlgorithmOID;
  bool (*LooksLike)(std::string_view der);
};

// Input without a label goes to the first row whose LooksLike accepts it, so a new form must not
// accept what a later row is meant for.
const TTraditionalForm kTraditionalForms[] = {
    {"EC PRIVATE KEY", kOidEcPublicKey, &LooksLikeSec1},
    {"DSA PRIVATE KEY", kOidDsa, &LooksLikeDsaTraditional},
    {"RSA PRIVATE KEY", kOidRsaEncryption, &LooksLikeRsaTraditional},
};

struct TPem {
  std::string Label;
  SecureString Der;
};

bool IsParametersLabel(const std::string& label) {
  constexpr std::string_view kSuffix = " PARAMETERS";
  // The size test comes first because the subtraction would wrap for a label shorter than the 11
  // characters of the suffix. "EC PARAMETERS" has 13, so it is compared from position 2.
  return label.size() >= kSuffix.size() &&
         label.compare(label.size() - kSuffix.size(), kSuffix.size(), kSuffix) == 0;
}

// The key block of a PEM text, or false when the input is not PEM.
bool ReadPem(std::string_view text, TPem& out) {
  // False means no armour at all. Armour with a broken body throws below and is not tried as DER.
  if (!HasPemArmour(text)) return false;
  std::vector<PemBlock> blocks;
  try {
    blocks = PemDecode(text);
  } catch (const EPemError& e) {
    Bad(e.what());
  }
  PemBlock* key = nullptr;
  for (PemBlock& block : blocks) {
    if (!IsParametersLabel(block.label)) {
      key = &block;
      break;
    }
  }
  if (key == nullptr) Bad("no key block, only '" + blocks.front().label + "'");
  out.Label = key->label;
  if (key->Encrypted() || out.Label == "ENCRYPTED PRIVATE KEY") {
    Bad("encrypted keys are not supported (write the key without a passphrase)");
  }
  if (key->bytes.empty()) Bad("empty PEM body");
  out.Der.str() = std::move(key->bytes);
  return true;
}

bool TryPkcs8(TASN1Struct* n, TKeyFile& out) {
  // Three items are the least; further ones, such as the optional attributes of PKCS #8, are let
  // through unread.
  if (!Is(n, kTagSequence) || Count(n) < 3 || !Is(Item(n, 0), kTagInteger) ||
      !Is(Item(n, 1), kTagSequence) || !Is(Item(n, 2), kTagOctetString)) {
    return false;
  }
  keys::ReadAlgorithm(Item(n, 1), out.AlgorithmOID, out.ParametersDer);
  out.KeyDer = std::string(Item(n, 2)->ContentView());
  out.Container = TKeyContainer::kPkcs8;
  return true;
}

bool TrySpki(TASN1Struct* n, TKeyFile& out) {
  TPublicKeyInfo info;
  // The fields go by way of info, so out is untouched when the shape is another one.
  if (!keys::TryPublicKeyInfo(n, info)) return false;
  out.AlgorithmOID = std::move(info.AlgorithmOID);
  out.ParametersDer = std::move(info.ParametersDer);
  out.KeyDer = std::move(info.PublicKey);
  out.Container = TKeyContainer::kSubjectPublicKeyInfo;
  return true;
}

// The PKCS #1 RSAPublicKey: what an rsaEncryption SPKI carries in its BIT
// STRING, here on its own (a SEQUENCE of the modulus and the exponent).
bool TryRSAPublicKey(const std::string& label, TASN1Struct* n, const std::string& der,
                     TKeyFile& out) {
  const bool shaped = Is(n, kTagSequence) && Count(n) == 2 && Is(Item(n, 0), kTagInteger) &&
                      Is(Item(n, 1), kTagInteger);
  if (label != "RSA PUBLIC KEY" && !(label.empty() && shaped)) return false;
  // Reached only with the label, since input without one and of another shape has gone on to the
  // traditional forms.
  if (!shaped) Bad("malformed RSA PUBLIC KEY");
  out.AlgorithmOID = kOidRsaEncryption;
  // The length is needed: built from the literal alone, the string would end before the zero
  // octet.
  out.ParametersDer = std::string("\x05\x00", 2);  // NULL, as in an SPKI
  out.KeyDer = der;
  out.Container = TKeyContainer::kRSAPublicKey;
  return true;
}

void TryTraditional(const std::string& label, const std::string& der, TKeyFile& out) {
  for (const TTraditionalForm& form : kTraditionalForms) {
    // A label is taken at its word and LooksLike is not called; LoadIFPrivateKey, for one, checks
    // the structure itself.
    if (label.empty() ? form.LooksLike(der) : label == form.PemLabel) {
      out.AlgorithmOID = form.AlgorithmOID;
      out.KeyDer = der;
      out.Container = TKeyContainer::kTraditional;
      return;
    }
  }
  Bad(label.empty() ? "not a key structure this program reads"
                    : "unsupported PEM block '" + label + "'");
}

}  // namespace

// Each copy of a TKeyFile has its own KeyDer and wipes it in its own destructor.
TKeyFile::~TKeyFile() { WipeString(KeyDer); }

TPublicKeyInfo TKeyFile::PublicKeyInfo() const {
  if (IsPrivate()) Bad("a public key is needed, this is a private key");
  return {AlgorithmOID, ParametersDer, KeyDer};
}

TKeyFile ReadKeyFile(std::string_view bytes) {
  TPem pem;
  // The label stays empty here, which the steps below take as the sign to go by shape.
  if (!ReadPem(bytes, pem)) pem.Der.str() = std::string(bytes);
  const std::string& der = pem.Der.str();
  TKeyFile out;
  out.PemLabel = pem.Label;
  ASN1Ref node = Decode(der);
  if (pem.Label.empty() || pem.Label == "PUBLIC KEY" || pem.Label == "PRIVATE KEY") {
    // A label rules the other form out: "PUBLIC KEY" tries the SPKI alone, "PRIVATE KEY" PKCS #8
    // alone.
    if ((pem.Label != "PRIVATE KEY" && TrySpki(node.get(), out)) ||
        (pem.Label != "PUBLIC KEY" && TryPkcs8(node.get(), out))) {
      return out;
    }
    if (!pem.Label.empty()) Bad("malformed " + pem.Label);
  }
  if (TryRSAPublicKey(pem.Label, node.get(), der, out)) return out;
  TryTraditional(pem.Label, der, out);
  return out;
}

}  // namespace halvex
