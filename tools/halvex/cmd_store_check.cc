// halvex store check: certificate paths checked the way a trusted store
// decides them, on a fresh store in memory filled from the command line.
#include <cstdio>
#include <string>
#include <vector>

#include "toolkit/util/date_time.h"
#include "toolkit/x509/store/trusted_certificates.h"
#include "tools/halvex/store_subcommands.h"
#include "tools/halvex/x509_files.h"

namespace halvex::cli {
namespace {

// Replays a command line of certificates and CRLs into a fresh in-memory trusted store and prints
// the status the store gives them. Parse turns the arguments into settings plus an ordered list of
// items and reads the files on the way. RunCheck then applies the settings and adds the items one
// by one, so an item is judged against what was added before it. Settings are in place before the
// first add, which is why their position on the line does not matter. The exit code follows the
// last certificate.
const char kCheckHelp[] =
    "usage: halvex store check [OPTIONS] ITEM...\n\n"
    "Builds an empty trusted store in memory and applies the items in\n"
    "command-line order, printing one line per certificate or CRL:\n"
    "FILE: STATUS (meaning), e.g. \"leaf.pem: crcCANotTrusted (no trusted\n"
    "issuer)\". A PEM bundle adds its certificates in file order, one line\n"
    "each (\"FILE, certificate 2 of 3: ...\"). Files are PEM or DER.\n\n"
    "items:\n"
    "  --trust FILE          add as explicitly trusted (a trust anchor: no issuer needed)\n"
    "  --crl FILE            add a revocation list (its signature must verify under a\n"
    "                        certificate added before it)\n"
    "  FILE                  add a certificate; its issuer must be in the store\n\n"
    "options (they apply to every item, wherever they stand):\n"
    "  --accepted-policy OID policies a chain may end in (repeatable; none: any)\n"
    "  --required-policy OID policies an end certificate must carry (repeatable)\n"
    "  --allow-expired       take certificates outside their validity period\n"
    "  --least-key-bits N    smallest key in RSA-equivalent bits (default 1024; 0: any)\n"
    "  --time YYYY-MM-DDThh:mm:ssZ  judge validity at that instant instead of now\n\n"
    "statuses:\n"
    "  crcOK                      accepted\n"
    "  crcExpired                 outside its validity period (a CRL: its issuer is)\n"
    "  crcInvalidSignature        the signature does not verify\n"
    "  crcCANotTrusted            no trusted issuer (also an issuer cycle)\n"
    "  crcRevoked                 revoked by a CRL added before\n"
    "  crcCAExpiredOrRevoked      an issuer in the chain is expired or revoked\n"
    "  crcConstraintFault         basic, name or policy constraints violated\n"
    "  crcInvalidKeyUsage         an issuer's key usage or certificate type does not allow it\n"
    "  crcUnsupportedExtension    an unsupported critical extension\n"
    "  crcSuperseeded             a newer CRL of the same scope is already stored\n"
    "  crcSyntax                  malformed key, extension or CRL numbering\n"
    "  crcBaseNotFound            the base CRL of this delta CRL is not stored\n"
    "  crcTooSmallKey             the key is smaller than --least-key-bits\n"
    "  crcPolicyNotAccepted       the certificate policies are not accepted\n"
    "  crcDuplicateKeyIdentifier  another certificate has the same key identifier\n\n"
    "Exit status: 0 when the last certificate was accepted, 1 when it was\n"
    "refused, 2 on a usage or input error (nothing is checked then).\n";

enum class TItemKind { Trusted, Certificate, CRL };

struct TItem {
  TItemKind Kind;
  std::string Path;
  std::vector<ASN1Ref> Values;  // the file's certificates or CRLs
};

// The initial values are what holds when an option is absent; an empty Time means that no
// validation time is handed to the store.
struct TCheckSettings {
  std::vector<std::string> Accepted, Required;
  bool AllowExpired = false;
  std::int32_t LeastKeyBits = 1024;
  std::optional<TDateTime> Time;
};

// Needs both the exact length and all seven conversions. "2024-05-01T12:00:00Z" has 20 characters
// and ends with 'Z' in the seventh field. "2024-5-1T12:00:00Z" would scan as well, since %2u takes
// a single digit, but its 18 characters are refused.
TDateTime ParseInstant(const std::string& text) {
  TCalendarTime t;
  unsigned year, month, day, hour, minute, second;
  char end = 0;
  if (text.size() != 20 ||
      std::sscanf(text.c_str(), "%4u-%2u-%2uT%2u:%2u:%2u%c", &year, &month, &day, &hour, &minute,
                  &second, &end) != 7 ||
      end != 'Z')
    throw UsageError("--time takes YYYY-MM-DDThh:mm:ssZ, not " + text);
  t.Year = std::uint16_t(year);
  t.Month = std::uint8_t(month);
  t.Day = std::uint8_t(day);
  t.Hour = std::uint8_t(hour);
  t.Minute = std::uint8_t(minute);
  t.Second = std::uint8_t(second);
  TDateTime value = 0;
  // Catches fields that scan but do not form an instant, such as month 13.
  if (!TryEncodeDateTime(t, value)) throw UsageError("--time: no such instant: " + text);
  return value;
}

// Accepts a number only if stoul consumed the whole text: "2048x" stops after 4 of 5 characters
// and is refused. The cap of 1000000 makes the final cast lossless.
std::int32_t ParseBits(const std::string& text) {
  std::size_t used = 0;
  unsigned long bits = 0;
  try {
    bits = std::stoul(text, &used);
  } catch (const std::exception&) {
    // Zero can't equal the size of a non-empty text, so a failed conversion ends in the same usage
    // error. An empty text would match it, hence the separate test for that below.
    used = 0;
  }
  if (used != text.size() || text.empty() || text[0] == '-' || bits > 1000000)
    throw UsageError("--least-key-bits takes a number of bits, not " + text);
  return std::int32_t(bits);
}

// The command line: settings, and the items in their order (the files
// are read here, so an input error stops before anything is checked).
std::vector<TItem> Parse(const std::vector<std::string>& args, TCheckSettings& settings) {
  std::vector<TItem> items;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Advances the loop's own index, so the value is consumed and not taken for an item. With
    // "--trust root.pem leaf.pem" i moves from 0 to 1 here, and the loop continues at leaf.pem.
    auto value = [&]() -> const std::string& {
      if (i + 1 >= args.size()) throw UsageError(a + " needs a value");
      return args[++i];
    };
    if (a == "--trust") {
      const std::string& path = value();
      items.push_back({TItemKind::Trusted, path, ReadCertificates(path)});
    } else if (a == "--crl") {
      const std::string& path = value();
      items.push_back({TItemKind::CRL, path, ReadCRLs(path)});
    } else if (a == "--accepted-policy") {
      settings.Accepted.push_back(value());
    } else if (a == "--required-policy") {
      settings.Required.push_back(value());
    } else if (a == "--allow-expired") {
      settings.AllowExpired = true;
    } else if (a == "--least-key-bits") {
      settings.LeastKeyBits = ParseBits(value());
    } else if (a == "--time") {
      settings.Time = ParseInstant(value());
    } else if (a.size() > 1 && a[0] == '-') {
      // A lone "-" does not get here: the size test lets it through to the next branch as a path.
      throw UsageError("unknown option " + a);
    } else {
      items.push_back({TItemKind::Certificate, a, ReadCertificates(a)});
    }
  }
  // The exit code comes from the last certificate. With nothing but CRLs the status would keep its
  // initial crcOK and report success for a run that judged no certificate, so that is a usage
  // error. A --trust item counts as a certificate.
  bool certificate = false;
  for (const TItem& item : items) certificate = certificate || item.Kind != TItemKind::CRL;
  if (!certificate) throw UsageError("no certificate to check");
  return items;
}

// The position is shown only for files with several values. The index counts from 0, so index 1 in
// a file of three prints as "certificate 2 of 3".
void Print(const TItem& item, std::size_t index, TCertStatusCode status) {
  std::string from = item.Path;
  if (item.Values.size() > 1)
    from += ", " + std::string(item.Kind == TItemKind::CRL ? "CRL " : "certificate ") +
            std::to_string(index + 1) + " of " + std::to_string(item.Values.size());
  std::printf("%s: %s (%s)\n", from.c_str(), CertStatusName(status), CertStatusMeaning(status));
}

int RunCheck(const std::vector<std::string>& args) {
  // Comes before Parse, because Parse already reads certificates and CRLs.
  LoadStoreModules();
  TCheckSettings settings;
  const std::vector<TItem> items = Parse(args, settings);
  TX509TrustedCertificates store;
  store.SetAcceptedPolicies(settings.Accepted);
  store.SetRequiredPolicies(settings.Required);
  store.SetLeastKeyBitSize(settings.LeastKeyBits);
  if (settings.Time) store.SetValidationTime(settings.Time);
  TCertStatusCode last = crcOK;
  for (const TItem& item : items) {
    for (std::size_t i = 0; i < item.Values.size(); ++i) {
      TCertStatusCode status = crcOK;
      if (item.Kind == TItemKind::CRL) {
        // A CRL's status is printed but leaves the exit code alone, so a refused CRL shows up
        // there only through its effect on later certificates.
        store.AddCRL(item.Values[i].get(), status);
      } else {
        store.AddCertificate(item.Values[i].get(), item.Kind == TItemKind::Trusted,
                             settings.AllowExpired, status);
        // Overwritten by each certificate, trusted ones included. A refused intermediate followed
        // by an accepted leaf therefore exits with 0, and a refusal does not stop the loop.
        last = status;
      }
      Print(item, i, status);
    }
  }
  return last == crcOK ? kExitOk : kExitVerdictFailed;
}

}  // namespace

HALVEX_STORE_SUBCOMMAND(StoreSubcommand{
    "check", "check certificates and CRLs as a trusted store decides them", kCheckHelp, RunCheck});

}  // namespace halvex::cli
