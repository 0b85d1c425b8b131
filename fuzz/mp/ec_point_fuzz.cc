// The X9.62 point reader on every named curve: an accepted point lies on
// the curve and reads back from its uncompressed and compressed octets.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "toolkit/mp/ec/ec_arith.h"
#include "toolkit/mp/ec/ec_named_curves.h"
#include "toolkit/mp/ec/ec_point_format.h"
#include "toolkit/mp/int/mp_arith.h"

using namespace halvex;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  static std::vector<TECCurve> curves = [] {
    std::vector<TECCurve> all(NamedCurves().size());
    for (std::size_t i = 0; i < all.size(); ++i) LoadNamedCurve(NamedCurves()[i].OID, all[i]);
    return all;
  }();
  const TECCurve& curve = curves[data[0] % curves.size()];
  TECPoint p;
  if (!ECOctetsToPoint(data + 1, size - 1, curve, p)) return 0;
  if (!ECIsOnCurve(p, curve)) std::abort();
  if (ECIsInfinity(p, curve)) return 0;
  for (TECPointForm form : {pfUncompressed, pfCompressed, pfHybrid}) {
    const std::string octets = ECPointToOctets(p, curve, form);
    TECPoint q;
    if (!ECOctetsToPoint(octets.data(), octets.size(), curve, q) || MPCompare(q.X, p.X) != 0 ||
        MPCompare(q.Y, p.Y) != 0) {
      std::abort();
    }
  }
  return 0;
}
