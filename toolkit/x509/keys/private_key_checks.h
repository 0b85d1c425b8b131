// The checks every private key passes however it comes in: read from a key
// file (the loaders of key_file.h apply them) or put together from
// components given on a command line. Each gives an empty text for a
// usable key, else the reason.
//
//   if (std::string problem = ECPrivateKeyProblem(key); !problem.empty()) Refuse(problem);
//
// RSA and Rabin-Williams keys: IFPrivateKeyProblem (toolkit/mp/if/
// if_key_check.h), which also checks the CRT values against each other.
#pragma once

#include <string>

#include "toolkit/mp/dl/dl_types.h"
#include "toolkit/mp/ec/ec_types.h"
#include "toolkit/mp/if/if_key_check.h"

namespace halvex {

// The DSA parameters: P an odd number above 2, Q above 1 and 1 < G < P
// ("the DSA parameters are out of range"; FIPS 186-4 section 4.3 asks much
// more, this is what the arithmetic needs to be defined).
std::string DLParametersProblem(const TDLDomainParameters& Params);
// The parameters as above and 0 < X < Q ("the private value X is out of
// range (0 < X < Q)").
std::string DLPrivateKeyProblem(const TDLPrivateKey& Key);
// 0 < S < N ("the private scalar is out of range (0 < S < N)").
std::string ECPrivateKeyProblem(const TECPrivateKey& Key);

}  // namespace halvex
