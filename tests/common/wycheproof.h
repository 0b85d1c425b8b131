// Project Wycheproof test vectors, committed under tests/vectors/wycheproof/
// (the README there gives their source and licence).
//
//   WycheproofFile file("ecdsa_secp256r1_sha256_test.json");
//   for (const Json& group : file.Groups()) {
//     ... the group's key: group["publicKey"]["uncompressed"].str() ...
//     for (const WycheproofCase& c : WycheproofCase::Of(group))
//       EXPECT_EQ(Verify(c.Bytes("msg"), c.Bytes("sig")), c.Result() == "valid") << c.Name();
//   }
#pragma once

#include <string>
#include <vector>

#include "tests/common/json.h"

namespace halvex::test {

// One test of a group: tcId, comment, flags, result and its inputs.
class WycheproofCase {
 public:
  explicit WycheproofCase(const Json& test) : FTest(&test) {}
  // The tests of a group, in file order.
  static std::vector<WycheproofCase> Of(const Json& group);

  int Id() const;
  const std::string& Comment() const { return Field("comment"); }
  // "valid", "invalid" or "acceptable".
  const std::string& Result() const { return Field("result"); }
  std::vector<std::string> Flags() const;
  const std::string& Field(const std::string& name) const { return (*FTest)[name].str(); }
  // A hex field as bytes.
  std::string Bytes(const std::string& name) const;
  // "tcId N: comment", for failure messages.
  std::string Name() const;

 private:
  const Json* FTest;
};

// A vector file; the groups and cases refer into it, so it must outlive them.
class WycheproofFile {
 public:
  // Reads tests/vectors/wycheproof/<name>.
  explicit WycheproofFile(const std::string& name);
  const std::string& Name() const { return FName; }
  const std::vector<Json>& Groups() const { return FDocument["testGroups"].items; }
  // Every case of every group, in file order.
  std::vector<WycheproofCase> Cases() const;
  // The count the file's header states.
  std::size_t NumberOfTests() const;

 private:
  std::string FName;
  Json FDocument;
};

}  // namespace halvex::test
