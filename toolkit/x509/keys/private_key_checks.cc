// Range checks of DSA and EC private keys.
#include "toolkit/x509/keys/private_key_checks.h"

#include "toolkit/mp/int/mp_arith.h"

namespace halvex {
namespace {

// 0 < X < Bound; a missing or negative value is out of range too.
bool Inside(PMPInteger X, PMPInteger Bound) {
  return X != nullptr && Bound != nullptr && X->Sign > 0 && !MPIsZero(X) && MPCompare(X, Bound) < 0;
}

}  // namespace

std::string DLParametersProblem(const TDLDomainParameters& Params) {
  const MPInt one(IntToMPInt(1)), two(IntToMPInt(2));
  if (!Params.P || !Params.Q || !Params.G || MPCompare(Params.P, two) <= 0 || !MPBit(Params.P, 0) ||
      MPCompare(Params.Q, one) <= 0 || !Inside(Params.G, Params.P) || MPCompare(Params.G, one) == 0)
    return "the DSA parameters are out of range";
  return {};
}

std::string DLPrivateKeyProblem(const TDLPrivateKey& Key) {
  if (std::string problem = DLParametersProblem(Key.Params); !problem.empty()) return problem;
  if (!Inside(Key.X, Key.Params.Q)) return "the private value X is out of range (0 < X < Q)";
  return {};
}

std::string ECPrivateKeyProblem(const TECPrivateKey& Key) {
  if (!Inside(Key.S, Key.Curve.N)) return "the private scalar is out of range (0 < S < N)";
  return {};
}

}  // namespace halvex
