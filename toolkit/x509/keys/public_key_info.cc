/*
 * Splits a SubjectPublicKeyInfo into algorithm OID, parameters and key octets without interpreting
 * the key. ReadPublicKeyInfo insists on the shape. TryPublicKeyInfo returns false for another
 * shape, so a caller can try other containers, but throws when the shape fits and the contents are
 * bad.
 */
#include "toolkit/x509/keys/public_key_info.h"

#include "toolkit/x509/keys/internal/key_der.h"

namespace halvex {
namespace keys {

void ReadAlgorithm(TASN1Struct* alg, std::string& oid, std::string& parameters_der) {
  if (!Is(alg, kTagSequence) || Count(alg) < 1 || !Is(Item(alg, 0), kTagOID)) {
    Bad("malformed AlgorithmIdentifier");
  }
  oid = Item(alg, 0)->AsOIDString();
  // Absent parameters give an empty string, an encoded NULL the two octets 05 00.
  parameters_der = Count(alg) > 1 ? Item(alg, 1)->EncodeToString() : std::string();
}

bool TryPublicKeyInfo(TASN1Struct* n, TPublicKeyInfo& out) {
  if (!Is(n, kTagSequence) || Count(n) != 2 || !Is(Item(n, 0), kTagSequence) ||
      !Is(Item(n, 1), kTagBitString)) {
    return false;
  }
  ReadAlgorithm(Item(n, 0), out.AlgorithmOID, out.ParametersDer);
  const std::string_view bits = Item(n, 1)->ContentView();
  if (bits.empty() || bits[0] != 0) Bad("public key BIT STRING has unused bits");
  out.PublicKey = std::string(bits.substr(1));
  return true;
}

}  // namespace keys

TPublicKeyInfo ReadPublicKeyInfo(std::string_view der) {
  ASN1Ref node = keys::Decode(der);
  TPublicKeyInfo info;
  if (!keys::TryPublicKeyInfo(node.get(), info)) keys::Bad("malformed SubjectPublicKeyInfo");
  return info;
}

}  // namespace halvex
