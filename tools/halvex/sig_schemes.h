// The registry of signature schemes behind `halvex sig sign|verify`.
//
// The command (cmd_sig.cc) owns the common options --scheme, --hash,
// --key, --in, --out, --sig and --batch; each scheme family registers its
// schemes from its own cmd_sig_*.cc file and declares the further options
// it reads (key components as hex, encodings, flags):
//
//   HALVEX_SIG_SCHEME(halvex::cli::TSigScheme{
//       "pss", "RSASSA-PSS (EMSA4)", "  --n HEX --e HEX   public key ...\n",
//       {"mgf-hash", "n", "e", "d"},            // options with a value
//       {"rw"},                                 // switches
//       [](const TSigArgs& a) -> TSigSigner { ... },     // or nullptr
//       [](const TSigArgs& a) -> TSigVerifier { ... }});
//
// MakeSigner / MakeVerifier read the key once (from --key FILE or the
// components) and return a function that signs or checks one message; the
// batch form calls the verifier for every line. Bad options are reported
// by throwing UsageError, unreadable keys by std::runtime_error.
#pragma once

#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "toolkit/mp/int/mp_integer.h"
#include "toolkit/sym/hash/hash.h"
#include "tools/halvex/command.h"

namespace halvex::cli {

// The options of one `halvex sig` call: --name value pairs and switches.
class TSigArgs {
 public:
  std::map<std::string, std::string> Values;
  std::set<std::string> Switches;

  bool Has(const std::string& name) const { return Values.count(name) != 0; }
  bool Switch(const std::string& name) const { return Switches.count(name) != 0; }
  // The value of --name; UsageError "missing --name" when absent.
  const std::string& Get(const std::string& name) const;
  std::string GetOr(const std::string& name, const std::string& fallback) const;
  // The bytes of a hex option (UsageError for anything but hex digits).
  std::string GetHex(const std::string& name) const;
  // --hash as an identifier (UsageError for an unknown name).
  THashAlgorithm Hash() const;
};

using TSigSigner = std::function<std::string(std::string_view message)>;
using TSigVerifier = std::function<bool(std::string_view message, std::string_view signature)>;

struct TSigScheme {
  std::string Name;                                       // the value of --scheme
  std::string Summary;                                    // one line for the scheme list
  std::string Help;                                       // the scheme's own options, one per line
  std::vector<std::string> Options;                       // further options taking a value
  std::vector<std::string> Switches;                      // further options without a value
  std::function<TSigSigner(const TSigArgs&)> MakeSigner;  // empty: verify only
  std::function<TSigVerifier(const TSigArgs&)> MakeVerifier;
  bool TakesHash = true;  // false: the scheme fixes its digests, --hash is optional
  // What may explain an "invalid" verdict (a form other tools write
  // differently), shown on stderr after it; empty: nothing to add.
  std::function<std::string(const TSigArgs&)> InvalidHint = {};
};

void RegisterSigScheme(TSigScheme scheme);
const TSigScheme* FindSigScheme(const std::string& name);
// Every registered scheme, by name.
std::vector<const TSigScheme*> SigSchemes();

// The identifier of a hash name: "sha256", "SHA-256", "ripemd160", "md5".
bool ParseHashName(std::string_view name, THashAlgorithm& hash);
// Strict hex: pairs of hex digits, "-" for empty; false otherwise.
bool DecodeHex(std::string_view text, std::string& bytes);

// For the DL and EC schemes: --encoding der|raw (default der) as "DER?".
bool SigDerEncoding(const TSigArgs& a);
// A key component of any scheme as an unsigned number: hex digits of
// either case, any number of them ("10001" and "010001" are the same
// exponent); "-" is zero; UsageError otherwise.
MPInt SigHexInteger(const TSigArgs& a, const std::string& name);
// Refuses a private key that the key-file readers would refuse (a reason
// from toolkit/x509/keys/private_key_checks.h): std::runtime_error "the private
// key is unusable: <reason>".
void RequireUsableKey(const std::string& problem);

// Creates and first reseeds the global Yarrow generator, the random source
// of nonces and salts, unless a random source is installed already.
void EnsureRandomSource();

struct SigSchemeRegistration {
  explicit SigSchemeRegistration(TSigScheme scheme) { RegisterSigScheme(std::move(scheme)); }
};

}  // namespace halvex::cli

#define HALVEX_SIG_SCHEME(...)                                                      \
  static ::halvex::cli::SigSchemeRegistration HALVEX_CLI_CONCAT(halvex_sig_scheme_, \
                                                                __LINE__)(__VA_ARGS__)
