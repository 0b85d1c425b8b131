// DSA keys (id-dsa, RFC 3279): domain parameters, Y and X.
#include "toolkit/mp/int/mp_arith.h"
#include "toolkit/mp/int/mp_expmod.h"
#include "toolkit/x509/keys/internal/key_der.h"
#include "toolkit/x509/keys/internal/public_half.h"
#include "toolkit/x509/keys/key_file.h"
#include "toolkit/x509/keys/private_key_checks.h"

namespace halvex {

using namespace keys;  // the DER helpers of internal/key_der.h

// Dss-Parms ::= SEQUENCE { p, q, g INTEGER }, in the ranges of
// DLParametersProblem.
void ReadDssParameters(std::string_view Der, TDLDomainParameters& Params) {
  // X.509 allows a DSA key to leave out its parameters and inherit them from the issuer; such a
  // key is refused here because there is no issuer to ask.
  if (Der.empty()) Bad("the DSA key has no parameters");
  ASN1Ref n = Decode(Der);
  if (!Is(n.get(), kTagSequence) || Count(n.get()) != 3) Bad("malformed DSA parameters");
  Params.P = Integer(Item(n.get(), 0), "P");
  Params.Q = Integer(Item(n.get(), 1), "Q");
  Params.G = Integer(Item(n.get(), 2), "G");
  if (std::string problem = DLParametersProblem(Params); !problem.empty()) Bad(problem);
}

void LoadDLPublicKey(const TPublicKeyInfo& Info, TDLPublicKey& Key) {
  keys::RequireAlgorithm(Info.AlgorithmOID, kOidDsa, "a DSA key");
  ReadDssParameters(Info.ParametersDer, Key.Params);
  // The key bits are themselves the DER of one INTEGER, hence the second decode.
  ASN1Ref y = Decode(Info.PublicKey);
  Key.Y = Integer(y.get(), "Y");
}

void LoadDLPrivateKey(const TKeyFile& File, TDLPrivateKey& Key, TDLPublicKey* Public) {
  keys::RequireAlgorithm(File.AlgorithmOID, kOidDsa, "a DSA key");
  if (!File.IsPrivate()) Bad("a DSA private key is needed, this is a public key");
  // Stays unset unless the file itself stores Y; the last step tests this to choose between taking
  // and computing it.
  MPInt y;
  if (File.Container == TKeyContainer::kTraditional) {
    // OpenSSL's DSAPrivateKey: version 0, p, q, g, y, x.
    ASN1Ref n = Decode(File.KeyDer);
    if (!Is(n.get(), kTagSequence) || Count(n.get()) != 6) Bad("malformed DSA private key");
    Key.Params.P = Integer(Item(n.get(), 1), "P");
    Key.Params.Q = Integer(Item(n.get(), 2), "Q");
    Key.Params.G = Integer(Item(n.get(), 3), "G");
    y = Integer(Item(n.get(), 4), "Y");
    Key.X = Integer(Item(n.get(), 5), "X");
  } else {
    // In the other container the parameters come from the algorithm identifier, and the key octets
    // hold only the INTEGER X.
    ReadDssParameters(File.ParametersDer, Key.Params);
    ASN1Ref x = Decode(File.KeyDer);
    Key.X = Integer(x.get(), "X");
  }
  // The traditional form's parameters are checked here too.
  if (std::string problem = DLPrivateKeyProblem(Key); !problem.empty()) Bad(problem);
  // Runs after the key check, so the exponentiation below works on parameters that have passed it.
  if (Public != nullptr) {
    DLDomainParametersCopy(Key.Params, Public->Params);
    if (y) {
      Public->Y = std::move(y);
    } else {
      // Y = G^X mod P. With small numbers, G = 4, X = 3 and P = 23 give 64 mod 23 = 18.
      MPMontExpMod(Key.Params.G, Key.X, Key.Params.P, Public->Y.ref());
    }
  }
}

void LoadDLPublicKey(const TKeyFile& File, TDLPublicKey& Key) {
  // Hands both loaders to the shared helper, which serves private and public key files alike; the
  // template argument is the key type LoadDLPrivateKey fills.
  keys::LoadPublicHalf<TDLPrivateKey>(File, Key, LoadDLPrivateKey, LoadDLPublicKey);
}

}  // namespace halvex
