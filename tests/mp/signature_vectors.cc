/*
 * Feeds each Wycheproof case of a group to the verifier and sorts the outcomes into a tally. A
 * wrong verdict on a valid or invalid case fails an EXPECT, yet the case is still counted and the
 * run goes on. Tallies of several groups can be merged with Add before they are printed.
 */
#include "tests/mp/signature_vectors.h"

#include <gtest/gtest.h>

#include <iostream>

namespace halvex::test {

namespace {

// Comments of the "invalid" cases that are accepted on purpose.
bool AcceptedByDesign(const std::string& comment) {
  // The match is on the exact text: a reworded comment would send the case to the plain invalid
  // branch, which expects a rejection.
  return comment == "length of sequence [r, s] uses long form encoding";
}

}  // namespace

void TSignatureTally::Add(const TSignatureTally& t) {
  accepted_by_design += t.accepted_by_design;
  valid += t.valid;
  invalid += t.invalid;
  acceptable_accepted += t.acceptable_accepted;
  acceptable_rejected += t.acceptable_rejected;
  for (const auto& [flag, n] : t.rejected_flags) rejected_flags[flag] += n;
}

TSignatureTally RunSignatureCases(const Json& group, const TSignatureVerify& verify) {
  TSignatureTally tally;
  for (const WycheproofCase& c : WycheproofCase::Of(group)) {
    const bool ok = verify(c.Bytes("msg"), c.Bytes("sig"));
    const std::string& result = c.Result();
    if (result == "valid") {
      EXPECT_TRUE(ok) << c.Name();
      ++tally.valid;
    } else if (result == "invalid" && AcceptedByDesign(c.Comment())) {
      EXPECT_TRUE(ok) << c.Name();
      ++tally.accepted_by_design;
    } else if (result == "invalid") {
      EXPECT_FALSE(ok) << c.Name();
      ++tally.invalid;
    } else if (ok) {
      ++tally.acceptable_accepted;
    } else {
      ++tally.acceptable_rejected;
      // A case with two flags adds one to each, so the flag counts can sum to more than
      // acceptable_rejected.
      for (const std::string& f : c.Flags()) ++tally.rejected_flags[f];
    }
  }
  return tally;
}

void ReportSignatureTally(const std::string& file, const TSignatureTally& t) {
  std::cout << file << ": " << t.valid << " valid, " << t.invalid << " invalid, acceptable "
            << t.acceptable_accepted << " accepted / " << t.acceptable_rejected << " rejected, "
            << t.accepted_by_design << " invalid accepted by design (0x81 length)";
  for (const auto& [flag, n] : t.rejected_flags) std::cout << " [" << flag << " " << n << "]";
  std::cout << "\n";
}

}  // namespace halvex::test
