// Sub-subcommands of "halvex store" (signed store files, "User.scl").
// cmd_store.cc owns the "store" command; each subcommand lives in a file of
// its own (cmd_store_create.cc, cmd_store_show.cc, ...) and plugs in with
// HALVEX_STORE_SUBCOMMAND, so adding one never edits a shared list.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "tools/halvex/command.h"

namespace halvex::cli {

struct StoreSubcommand {
  std::string name;     // "create"
  std::string summary;  // one line for "halvex store --help"
  std::string help;     // full help text, starting with the usage line
  // Receives the arguments after the subcommand name.
  std::function<int(const std::vector<std::string>& args)> run;
};

class StoreSubcommandRegistry {
 public:
  static StoreSubcommandRegistry& Instance();
  void Add(StoreSubcommand subcommand);
  const StoreSubcommand* Find(const std::string& name) const;
  const std::vector<StoreSubcommand>& All() const { return subcommands_; }

 private:
  std::vector<StoreSubcommand> subcommands_;
};

// The help text of "halvex store" with every registered subcommand, and
// its refresh after a registration.
std::string StoreHelp();
void RefreshStoreHelp();

struct StoreSubcommandRegistration {
  explicit StoreSubcommandRegistration(StoreSubcommand subcommand) {
    StoreSubcommandRegistry::Instance().Add(std::move(subcommand));
    RefreshStoreHelp();
  }
};

// Compiles the embedded module texts and registers the certificate
// signing rules, once; every subcommand that reads certificates calls it.
void LoadStoreModules();

}  // namespace halvex::cli

#define HALVEX_STORE_SUBCOMMAND(...)                                                            \
  static ::halvex::cli::StoreSubcommandRegistration HALVEX_CLI_CONCAT(halvex_store_subcommand_, \
                                                                      __LINE__)(__VA_ARGS__)
