// The crl command's options and its issuing half: "halvex crl create"
// (a new CRL for a CA) and "halvex crl revoke" (the next CRLs with a
// certificate revoked), signed with a key file as "halvex sig" reads them.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

namespace halvex::cli {

// The options of one crl subcommand: --name value pairs (a name may be
// given several times where allowed), switches and the operands.
class TCRLArgs {
 public:
  // UsageError for an option outside valueOptions and switches.
  TCRLArgs(const std::vector<std::string>& args, const std::set<std::string>& valueOptions,
           const std::set<std::string>& switches);
  bool Has(const std::string& name) const { return FValues.count(name) != 0; }
  bool Switch(const std::string& name) const { return FSwitches.count(name) != 0; }
  // The one value of --name: UsageError "missing --name" or "--name given twice".
  const std::string& One(const std::string& name) const;
  std::string Or(const std::string& name, const std::string& fallback) const;
  // Every value of --name, in order.
  std::vector<std::string> All(const std::string& name) const;
  // The operands; UsageError unless there are exactly count of them.
  const std::vector<std::string>& Operands(std::size_t count, const char* what) const;

 private:
  std::map<std::string, std::vector<std::string>> FValues;
  std::set<std::string> FSwitches;
  std::vector<std::string> FOperands;
};

int RunCRLCreate(const std::vector<std::string>& args);
int RunCRLRevoke(const std::vector<std::string>& args);

}  // namespace halvex::cli
