// The signature reader: any input gives a verdict, never a crash. An
// accepted DER signature re-encodes to a signature that reads back to the
// same pair, and ECDSA/ECNR verification of it returns without raising.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "toolkit/mp/dl/dl_signature_format.h"
#include "toolkit/mp/ec/ec_arith.h"
#include "toolkit/mp/ec/ec_named_curves.h"
#include "toolkit/mp/ec/ec_schemes.h"
#include "toolkit/mp/int/mp_convert.h"

using namespace halvex;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::size_t L = 1 + data[0] % 80;
  const bool der = (data[0] & 0x80) == 0;
  TSignatureHalves halves;
  if (DecodeSignature(data + 1, size - 1, L, der, halves)) {
    if (halves.C.size() > L || halves.D.size() > L) std::abort();
    MPInt c, d;
    OctetsToMPInt(c.ref(), halves.C.data(), halves.C.size());
    OctetsToMPInt(d.ref(), halves.D.data(), halves.D.size());
    if (!c) c.reset(IntToMPInt(0));
    if (!d) d.reset(IntToMPInt(0));
    std::string again(2 * L + 8, '\0');
    const std::size_t n = EncodeSignature(c, d, L, der, again.size(), again.data(), "MpEC");
    TSignatureHalves back;
    if (!DecodeSignature(again.data(), n, L, der, back) || back.C != halves.C ||
        back.D != halves.D) {
      std::abort();
    }
  }
  static TECPublicKey key = [] {
    TECPublicKey k;
    LoadNamedCurve("1.2.840.10045.3.1.7", k.Curve);
    MPInt s(IntToMPInt(123457));
    ECScalarMul(s, k.Curve.G, k.Curve, k.W);
    return k;
  }();
  key.Scheme = (data[0] & 0x40) ? ecNR : ecDSA;
  ECSSASignatureVerification(key, "m", 1, haSHA256, der, size - 1, data + 1);
  return 0;
}
