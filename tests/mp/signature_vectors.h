// The Wycheproof signature vectors of DSA and ECDSA against a verifier:
// every "valid" signature is accepted, every "invalid" one rejected;
// "acceptable" ones are counted and their flags listed.
//
// Acceptable cases this code rejects by design: DER signatures with a
// negative-looking INTEGER whose leading 00 is missing ("MissingZero"),
// BER length forms other than 0x81, and leading zeros beyond one more
// byte than the order needs: the reader is strict so that each accepted
// signature encodes exactly one pair.
//
// Invalid cases this code accepts by design: a SEQUENCE length written in
// the 0x81 form although it is below 128. Signatures written that way by
// other implementations stay readable; the pair they carry is unambiguous.
#pragma once

#include <functional>
#include <map>
#include <string>

#include "tests/common/wycheproof.h"

namespace halvex::test {

struct TSignatureTally {
  int accepted_by_design = 0;
  int valid = 0, invalid = 0, acceptable_accepted = 0, acceptable_rejected = 0;
  std::map<std::string, int> rejected_flags;

  void Add(const TSignatureTally& other);
};

// verify(message, signature) -> accepted.
using TSignatureVerify = std::function<bool(const std::string&, const std::string&)>;

// Runs the cases of one group, with the expectations above.
TSignatureTally RunSignatureCases(const Json& group, const TSignatureVerify& verify);

// One line of counts for the test log.
void ReportSignatureTally(const std::string& file, const TSignatureTally& tally);

}  // namespace halvex::test
