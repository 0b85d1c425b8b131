// halvex oid: object identifier names and dotted text, both ways.
#include <cstdio>

#include "toolkit/asn1/node/asn1_pool.h"
#include "toolkit/asn1/oid/oid_registry.h"
#include "toolkit/asn1/oid/oid_text.h"
#include "tools/halvex/asn1_subcommands.h"
#include "tools/halvex/command.h"

namespace halvex::cli {
namespace {

// Each argument is converted on its own in RunOid: text of digits and dots goes through OIDToName,
// other text through NameToOID and then BuiltInNameToOID. Both branches leave the dotted form in
// the same variable, so --der can encode it whichever way the item was given. Arguments are sorted
// out first, then InitASN1 and the module hook run, and only then does the first lookup take
// place.
const char kOidHelp[] =
    "usage: halvex oid [--der] NAME|DOTTED...\n\n"
    "Converts object identifiers both ways: dotted text (2.5.4.3) gives its\n"
    "name (id-at-commonName), or the brace form built from the longest known\n"
    "prefix ({ id-kp 99 }); a name gives its dotted text. Names are looked up\n"
    "without regard to case. --der also prints the DER encoding in\n"
    "hexadecimal. Exit status 1 when a name is unknown.\n";

// Tests the characters only, so "1..2" passes as well; empty text counts as a name.
bool LooksDotted(const std::string& text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (c != '.' && (c < '0' || c > '9')) return false;
  }
  return true;
}

std::string Der(const std::string& dotted) {
  std::string contents = TextToOID(dotted);
  std::string der = "06";
  char length[8];
  std::snprintf(length, sizeof length, " %02X", static_cast<unsigned>(contents.size()));
  return der + length + " " + OctetsToHex(contents, true);
}

int RunOid(const std::vector<std::string>& args) {
  bool der = false;
  std::vector<std::string> items;
  for (const std::string& a : args) {
    if (a == "--der") {
      // The flag covers every item, even those placed before it, since conversion starts after
      // this loop.
      der = true;
    } else if (a.size() > 1 && a[0] == '-') {
      throw UsageError("unknown option " + a);
    } else {
      items.push_back(a);
    }
  }
  if (items.empty()) throw UsageError("NAME or DOTTED missing");
  InitASN1();
  if (DumpHooks().load_modules) DumpHooks().load_modules();
  int status = kExitOk;
  for (const std::string& item : items) {
    std::string dotted, name;
    if (LooksDotted(item)) {
      dotted = item;
      // A bare number such as "25" passes LooksDotted but has no second arc. Unlike an unknown
      // name, it ends the run.
      if (dotted.find('.') == std::string::npos)
        throw UsageError(item + ": not an object identifier");
      name = OIDToName(dotted);
      std::printf("%s\n", name.c_str());
    } else {
      dotted = NameToOID(item);
      if (dotted.empty()) dotted = BuiltInNameToOID(item);
      if (dotted.empty()) {
        std::fprintf(stderr, "halvex oid: unknown name '%s'\n", item.c_str());
        // Later successes don't reset the status, so one unknown name decides the exit code while
        // the rest are still converted.
        status = kExitVerdictFailed;
        continue;
      }
      std::printf("%s\n", dotted.c_str());
    }
    if (der) std::printf("%s\n", Der(dotted).c_str());
  }
  return status;
}

}  // namespace
}  // namespace halvex::cli

HALVEX_COMMAND(halvex::cli::Command{"oid", "object identifier names <-> dotted text",
                                    halvex::cli::kOidHelp, halvex::cli::RunOid});
