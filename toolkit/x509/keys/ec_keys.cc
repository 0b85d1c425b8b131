// EC keys (id-ecPublicKey, RFC 5480 and SEC1): curves, public points and
// private scalars.
#include "toolkit/mp/ec/ec_arith.h"
#include "toolkit/mp/ec/ec_named_curves.h"
#include "toolkit/mp/ec/ec_point_format.h"
#include "toolkit/mp/int/mp_arith.h"
#include "toolkit/x509/cert/cert_ec_parameters.h"
#include "toolkit/x509/keys/internal/key_der.h"
#include "toolkit/x509/keys/internal/public_half.h"
#include "toolkit/x509/keys/key_file.h"
#include "toolkit/x509/keys/private_key_checks.h"

namespace halvex {

using namespace keys;  // the DER helpers of internal/key_der.h

namespace {

void ReadPoint(std::string_view octets, TECPublicKey& key) {
  // Octets are decoded against key.Curve, so each caller must fill in the curve before calling
  // this.
  if (!ECOctetsToPoint(octets.data(), octets.size(), key.Curve, key.W)) {
    Bad("the public point is not on the curve");
  }
}

}  // namespace

void LoadECParameters(std::string_view Der, TECCurve& Curve) {
  ASN1Ref n = Decode(Der);
  // A bare OID names a curve and is looked up; any other node is passed on as a full ECParameters
  // structure.
  if (Is(n.get(), kTagOID)) {
    const std::string oid = n->AsOIDString();
    if (!LoadNamedCurve(oid, Curve)) Bad("unsupported named curve " + oid);
    return;
  }
  // ECParameters are read by the certificate layer's reader, which also
  // takes the curve in the forms certificates carry.
  switch (InterpretECParameters(n.get(), Curve)) {
    case 0: return;
    // Bad leaves by exception, which is why these cases need no break.
    case 64: Bad("the EC key names no curve");
    case -1: Bad("malformed curve parameters");
    default: Bad("unsupported EC parameters");
  }
}

void LoadECPublicKey(const TPublicKeyInfo& Info, TECPublicKey& Key) {
  keys::RequireAlgorithm(Info.AlgorithmOID, kOidEcPublicKey, "an EC key");
  if (Info.ParametersDer.empty()) Bad("the EC key names no curve");
  // The curve has to be loaded before the point, which is checked against it.
  LoadECParameters(Info.ParametersDer, Key.Curve);
  ReadPoint(Info.PublicKey, Key);
}

void LoadECPrivateKey(const TKeyFile& File, TECPrivateKey& Key, TECPublicKey* Public) {
  keys::RequireAlgorithm(File.AlgorithmOID, kOidEcPublicKey, "an EC key");
  if (!File.IsPrivate()) Bad("an EC private key is needed, this is a public key");
  // ECPrivateKey: version 1, privateKey, [0] parameters, [1] publicKey.
  ASN1Ref n = Decode(File.KeyDer);
  if (!Is(n.get(), kTagSequence) || !IntegerIs(Item(n.get(), 0), 1) ||
      !Is(Item(n.get(), 1), kTagOctetString)) {
    Bad("malformed ECPrivateKey");
  }
  // Starts with the parameters of the algorithm identifier; a [0] field inside the key replaces
  // them. A key file may carry the curve in either place, so the empty test waits until after the
  // loop.
  std::string params = File.ParametersDer;
  std::string point;
  for (std::int32_t i = 2; i < Count(n.get()); ++i) {
    TASN1Struct* tagged = Item(n.get(), i);
    // Skips fields that are not context-tagged or do not wrap exactly one item, so unknown extras
    // do not make the key fail.
    if (tagged->Cls() != kClsContext || Count(tagged) != 1) continue;
    if (tagged->Tag() == 0) params = Item(tagged, 0)->EncodeToString();
    if (tagged->Tag() == 1 && Is(Item(tagged, 0), kTagBitString)) {
      const std::string_view bits = Item(tagged, 0)->ContentView();
      // Drops the BIT STRING's leading unused-bits octet: contents 00 04 ... leave the point
      // octets 04 ....
      if (!bits.empty()) point = std::string(bits.substr(1));
    }
  }
  if (params.empty()) Bad("the EC key names no curve");
  LoadECParameters(params, Key.Curve);
  // privateKey is an OCTET STRING holding the scalar as plain unsigned big-endian octets, not a
  // DER INTEGER, so it is not read with Integer.
  Key.S = OctetsInt(Item(n.get(), 1)->ContentView());
  // The scalar is checked against its curve before it is used to derive a public point.
  if (std::string problem = ECPrivateKeyProblem(Key); !problem.empty()) Bad(problem);
  if (Public != nullptr) {
    // Copied first, because ReadPoint decodes against the curve in Public.
    ECCurveCopy(Key.Curve, Public->Curve);
    if (!point.empty()) {
      ReadPoint(point, *Public);
    } else {
      // Without a stored point the public one is computed as W = S * G, so a key file that leaves
      // out [1] still yields its public half.
      ECScalarMul(Key.S, Key.Curve.G, Key.Curve, Public->W);
    }
  }
}

void LoadECPublicKey(const TKeyFile& File, TECPublicKey& Key) {
  // Same arrangement as for DSA keys: the private loader can supply the public point even when the
  // file does not store it.
  keys::LoadPublicHalf<TECPrivateKey>(File, Key, LoadECPrivateKey, LoadECPublicKey);
}

}  // namespace halvex
