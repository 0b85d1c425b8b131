// RSA keys (rsaEncryption, RFC 8017 appendix A.1): RSAPublicKey and the
// two-prime RSAPrivateKey.
#include "toolkit/mp/if/if_key_check.h"
#include "toolkit/mp/int/mp_arith.h"
#include "toolkit/x509/keys/internal/key_der.h"
#include "toolkit/x509/keys/internal/public_half.h"
#include "toolkit/x509/keys/key_file.h"

namespace halvex {

using namespace keys;  // the DER helpers of internal/key_der.h

void ReadRSAPublicKey(std::string_view Der, TIFPublicKey& Key) {
  ASN1Ref n = Decode(Der);
  if (!Is(n.get(), kTagSequence) || Count(n.get()) != 2) Bad("malformed RSAPublicKey");
  Key.N = Integer(Item(n.get(), 0), "the modulus");
  Key.E = Integer(Item(n.get(), 1), "the public exponent");
}

void LoadIFPublicKey(const TPublicKeyInfo& Info, TIFPublicKey& Key) {
  keys::RequireAlgorithm(Info.AlgorithmOID, kOidRsaEncryption, "an RSA key");
  ReadRSAPublicKey(Info.PublicKey, Key);
}

void LoadIFPrivateKey(const TKeyFile& File, TIFPrivateKey& Key, TIFPublicKey* Public) {
  keys::RequireAlgorithm(File.AlgorithmOID, kOidRsaEncryption, "an RSA key");
  if (!File.IsPrivate()) Bad("an RSA private key is needed, this is a public key");
  ASN1Ref n = Decode(File.KeyDer);
  if (!Is(n.get(), kTagSequence) || Count(n.get()) < 9) Bad("malformed RSAPrivateKey");
  if (!IntegerIs(Item(n.get(), 0), 0)) Bad("only two-prime RSA keys are supported");
  Key.Representation = krCRT;
  Key.N = Integer(Item(n.get(), 1), "the modulus");
  Key.E = Integer(Item(n.get(), 2), "the public exponent");
  Key.D = Integer(Item(n.get(), 3), "the private exponent");
  Key.P = Integer(Item(n.get(), 4), "P");
  Key.Q = Integer(Item(n.get(), 5), "Q");
  Key.DP = Integer(Item(n.get(), 6), "DP");
  Key.DQ = Integer(Item(n.get(), 7), "DQ");
  Key.QInv = Integer(Item(n.get(), 8), "QInv");
  MPInt pq;
  MPMul2(Key.P, Key.Q, pq.ref());
  if (MPIsZero(Key.N) || MPCompare(pq, Key.N) != 0)
    Bad("the primes do not multiply to the modulus");
  // A key whose CRT values disagree would sign values that give a prime
  // away; it is refused here, and the E it carries checks every signature.
  if (const std::string problem = IFPrivateKeyProblem(Key); !problem.empty())
    Bad("the RSA private key is inconsistent: " + problem);
  if (Public != nullptr) {
    Public->N.reset(MPCopy(Key.N));
    Public->E.reset(MPCopy(Key.E));
  }
}

void LoadIFPublicKey(const TKeyFile& File, TIFPublicKey& Key) {
  keys::LoadPublicHalf<TIFPrivateKey>(File, Key, LoadIFPrivateKey, LoadIFPublicKey);
}

}  // namespace halvex
