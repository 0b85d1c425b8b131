// libVellmarkCli.so exports the 14 functions of VellmarkCli.h and nothing
// else, and the .def file gives them their ordinals.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>

namespace {

// Holds the library's dynamic symbol table and the module definition file against one list of
// names. The first test takes the list as the exact set expected, the second uses it to pick the
// function names out of the file's other words.
const std::set<std::string> kExports = {
    "CreateClient",     "FreeClient",    "LogIn",         "LogOut",      "AddCert",
    "RemoveCert",       "FindCert",      "ActivateQuery", "ListCACerts", "SignCertReq",
    "CheckSignCertReq", "SignedCertReq", "Accumulate",    "GetSeed"};

TEST(ExportedSymbols, ExactlyTheFourteenFunctions) {
  std::string command = std::string("nm -D --defined-only '") + VELLMARK_CLI_PATH + "'";
  // The deleter runs pclose on every way out, including a failed assertion.
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
  ASSERT_NE(pipe, nullptr);
  std::set<std::string> functions, others;
  char line[1024];
  while (std::fgets(line, sizeof line, pipe.get()) != nullptr) {
    std::istringstream in(line);
    std::string address, type, name;
    in >> address >> type >> name;
    if (type == "A") continue;  // version node
    (type == "T" ? functions : others).insert(name);
  }
  EXPECT_EQ(functions, kExports);
  // The streamed operand is evaluated only when the expectation fails, so begin() is not
  // dereferenced on an empty set.
  EXPECT_TRUE(others.empty()) << *others.begin();
}

TEST(ExportedSymbols, DefFileGivesTheOrdinals) {
  std::ifstream def(std::string(VELLMARK_SOURCE_DIR) + "/client/VellmarkCli.def");
  std::map<std::string, int> ordinals;
  std::string word;
  while (def >> word) {
    if (kExports.count(word)) {
      std::string ordinal;
      def >> ordinal;
      // The word after a name is its ordinal with a leading @, so "@14" becomes 14. A file that
      // cannot be opened leaves the map empty and fails the comparison below.
      ordinals[word] = std::stoi(ordinal.substr(1));
    }
  }
  const std::map<std::string, int> expected = {
      {"GetSeed", 1},     {"Accumulate", 2},   {"SignedCertReq", 3}, {"CheckSignCertReq", 4},
      {"SignCertReq", 5}, {"ListCACerts", 6},  {"ActivateQuery", 7}, {"FindCert", 8},
      {"RemoveCert", 9},  {"AddCert", 10},     {"LogOut", 11},       {"LogIn", 12},
      {"FreeClient", 13}, {"CreateClient", 14}};
  EXPECT_EQ(ordinals, expected);
}

}  // namespace
