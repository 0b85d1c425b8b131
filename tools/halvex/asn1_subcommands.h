// Sub-subcommands of "halvex asn1". cmd_asn1.cc owns the "asn1" command and
// its "dump" subcommand; other files plug further subcommands in ("asn1
// compile", "asn1 export") with HALVEX_ASN1_SUBCOMMAND, and may extend
// "dump" through the hooks below, without editing cmd_asn1.cc.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "toolkit/asn1/node/asn1_node.h"

namespace halvex::cli {

struct Asn1Subcommand {
  std::string name;     // "dump"
  std::string summary;  // one line for "halvex asn1 --help"
  std::string help;     // full help text, starting with the usage line
  // Receives the arguments after the subcommand name.
  std::function<int(const std::vector<std::string>& args)> run;
};

class Asn1SubcommandRegistry {
 public:
  static Asn1SubcommandRegistry& Instance();
  void Add(Asn1Subcommand subcommand);
  const Asn1Subcommand* Find(const std::string& name) const;
  const std::vector<Asn1Subcommand>& All() const { return subcommands_; }

 private:
  std::vector<Asn1Subcommand> subcommands_;
};

struct Asn1SubcommandRegistration {
  explicit Asn1SubcommandRegistration(Asn1Subcommand subcommand) {
    Asn1SubcommandRegistry::Instance().Add(std::move(subcommand));
  }
};

// Hooks a module-compiler file may set.
struct Asn1DumpHooks {
  // Called once before dump or oid lookups: compile the embedded module
  // texts so their object identifier names are known.
  std::function<void()> load_modules;
  // "dump --type NAME": returns a node carrying the named type's
  // information, into which the input is decoded.
  std::function<ASN1Ref(const std::string& type_name)> typed_node;
  // "dump --values": the text of one primitive value as the value
  // conversions show it.
  std::function<std::string(TASN1Struct& node)> value_text;
};
Asn1DumpHooks& DumpHooks();

// How a dump or an export reads its FILE: PEM when the text is armoured
// (kAuto) or when --pem says so, else the bytes as they are.
enum class Asn1InputFormat { kAuto, kDer, kPem };

// The encodings FILE holds: the contents of every PEM block, or the input
// itself. A PEM input without a block, a damaged block (its line and
// column) or an encrypted block raise std::runtime_error naming path.
std::vector<std::string> Asn1InputEncodings(std::string input, const std::string& path,
                                            Asn1InputFormat format);

}  // namespace halvex::cli

#define HALVEX_ASN1_CONCAT2(a, b) a##b
#define HALVEX_ASN1_CONCAT(a, b) HALVEX_ASN1_CONCAT2(a, b)
#define HALVEX_ASN1_SUBCOMMAND(...)                                                            \
  static ::halvex::cli::Asn1SubcommandRegistration HALVEX_ASN1_CONCAT(halvex_asn1_subcommand_, \
                                                                      __LINE__)(__VA_ARGS__)
