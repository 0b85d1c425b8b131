/*
 * Turns parsed Wycheproof JSON into lists of test cases. A file is parsed once, on construction;
 * its groups are walked in order, and a case keeps just a pointer to its JSON object, so fields
 * are looked up and converted when asked for.
 */
#include "tests/common/wycheproof.h"

#include "tests/common/files.h"
#include "tests/common/hex.h"

namespace halvex::test {

std::vector<WycheproofCase> WycheproofCase::Of(const Json& group) {
  std::vector<WycheproofCase> cases;
  for (const Json& test : group["tests"].items) cases.emplace_back(test);
  return cases;
}

// The JSON reader hands out a number as text; std::stoi throws if it is not one.
int WycheproofCase::Id() const { return std::stoi((*FTest)["tcId"].text); }

std::vector<std::string> WycheproofCase::Flags() const {
  std::vector<std::string> flags;
  // A test without flags gives an empty list.
  if (FTest->has("flags"))
    for (const Json& f : (*FTest)["flags"].items) flags.push_back(f.str());
  return flags;
}

std::string WycheproofCase::Bytes(const std::string& name) const { return HexToBytes(Field(name)); }

std::string WycheproofCase::Name() const {
  return "tcId " + std::to_string(Id()) + ": " + Comment();
}

WycheproofFile::WycheproofFile(const std::string& name)
    : FName(name), FDocument(ReadJsonFile(SourcePath("tests/vectors/wycheproof/" + name))) {}

std::vector<WycheproofCase> WycheproofFile::Cases() const {
  std::vector<WycheproofCase> cases;
  for (const Json& group : Groups())
    for (const WycheproofCase& c : WycheproofCase::Of(group)) cases.push_back(c);
  return cases;
}

std::size_t WycheproofFile::NumberOfTests() const {
  return static_cast<std::size_t>(std::stoul(FDocument["numberOfTests"].text));
}

}  // namespace halvex::test
