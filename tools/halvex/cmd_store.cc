// halvex store: signed store files ("User.scl"). The subcommands come from
// the registry of store_subcommands.h.
#include <algorithm>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "toolkit/x509/cert/cert_signing.h"
#include "tools/halvex/store_subcommands.h"
#include "tools/halvex/x509_files.h"

namespace halvex::cli {

// Dispatches the store command to handlers that register themselves in a registry kept sorted by
// name. Run looks the first argument up there and passes the remaining ones to the handler, whose
// return value becomes the exit code. The help text is generated from the same registry, so a new
// subcommand appears in it without edits here. Handlers call LoadStoreModules before they parse
// certificates or store images.
StoreSubcommandRegistry& StoreSubcommandRegistry::Instance() {
  static StoreSubcommandRegistry registry;
  return registry;
}

// Sorting after each insertion keeps the help in name order whatever order static objects register
// in. It also moves entries, so a pointer from Find must not be kept across a later Add.
void StoreSubcommandRegistry::Add(StoreSubcommand subcommand) {
  subcommands_.push_back(std::move(subcommand));
  std::sort(subcommands_.begin(), subcommands_.end(),
            [](const StoreSubcommand& a, const StoreSubcommand& b) { return a.name < b.name; });
}

const StoreSubcommand* StoreSubcommandRegistry::Find(const std::string& name) const {
  for (const StoreSubcommand& s : subcommands_)
    if (s.name == name) return &s;
  return nullptr;
}

void LoadStoreModules() {
  // If the setup throws, call_once leaves the flag unset and the next call tries again.
  static std::once_flag once;
  std::call_once(once, [] {
    StartX509();
    InstallCertificateSigning();
  });
}

namespace {

int Run(const std::vector<std::string>& args) {
  // This throw and the one for an unknown name lie outside the try, so they reach the caller of
  // Run instead of being printed here.
  if (args.empty()) throw UsageError("missing subcommand");
  const StoreSubcommand* sub = StoreSubcommandRegistry::Instance().Find(args[0]);
  if (sub == nullptr) throw UsageError("unknown subcommand '" + args[0] + "'");
  try {
    return sub->run(std::vector<std::string>(args.begin() + 1, args.end()));
  } catch (const UsageError& e) {
    std::fprintf(stderr, "halvex store %s: %s; see halvex store --help\n", sub->name.c_str(),
                 PlainLineBreaks(e.what()).c_str());
    return kExitUsage;
  } catch (const std::exception& e) {
    // Flushes the result lines already printed, so that they come out ahead of the error text.
    std::fflush(stdout);
    std::fprintf(stderr, "halvex store %s: %s\n", sub->name.c_str(),
                 PlainLineBreaks(e.what()).c_str());
    return kExitUsage;
  }
}

}  // namespace

// "--help" anywhere on the line is answered by main with the command's
// help text, so that text holds every subcommand's usage. Subcommands
// register before or after the command; whichever comes last brings the
// text up to date.
std::string StoreHelp() {
  std::string help =
      "usage: halvex store SUBCOMMAND [ARGS...]\n\n"
      "Signed store files: the CertStore image a store folder keeps as\n"
      "\"User.scl\" (the signer's certificate, the trusted certificates, the\n"
      "CRLs, the required and accepted policies, signed with the signer's key),\n"
      "and the trusted store's verdicts.\n\n"
      "subcommands:\n";
  for (const StoreSubcommand& s : StoreSubcommandRegistry::Instance().All()) {
    // Holds 159 characters including the newline; longer summaries are cut.
    char line[160];
    std::snprintf(line, sizeof line, "  %-8s %s\n", s.name.c_str(), s.summary.c_str());
    help += line;
  }
  for (const StoreSubcommand& s : StoreSubcommandRegistry::Instance().All()) help += "\n" + s.help;
  return help;
}

void RefreshStoreHelp() {
  if (Command* c = CommandRegistry::Instance().Find("store")) c->help = StoreHelp();
}

}  // namespace halvex::cli

static halvex::cli::CommandRegistration halvex_store_command(halvex::cli::Command{
    "store", "signed store files (User.scl) and store verdicts: create, show, verify, check",
    halvex::cli::StoreHelp(), halvex::cli::Run});
