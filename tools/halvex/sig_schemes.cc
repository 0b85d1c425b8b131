/*
 * Holds the table of signature schemes filled by static registrations, and turns the text options
 * of one call into hashes, bytes, integers and an encoding choice. The option readers go through
 * Get or GetOr and report bad text as UsageError, while ParseHashName and DecodeHex only return
 * false and leave the message to their caller. EnsureRandomSource has to run before work that
 * needs random integers, since it returns only once a source is installed and seeded.
 */
#include "tools/halvex/sig_schemes.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "toolkit/mp/int/mp_convert.h"
#include "toolkit/mp/int/mp_random.h"
#include "toolkit/random/global_yarrow.h"

namespace halvex::cli {

namespace {

// Being local, the vector exists before the first registration whatever the initialisation order.
// FindSigScheme and SigSchemes hand out pointers into it, so a later registration can leave those
// dangling.
std::vector<TSigScheme>& Registry() {
  static std::vector<TSigScheme> schemes;
  return schemes;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string Canonical(std::string_view name) {
  std::string out;
  for (char c : name) {
    // Dropping separators and case lets "SHA-256", "sha_256" and "sha256" compare equal. The
    // unsigned char cast is needed because tolower is undefined for negative values other than
    // EOF.
    if (c != '-' && c != '_') out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return out;
}

}  // namespace

const std::string& TSigArgs::Get(const std::string& name) const {
  auto it = Values.find(name);
  if (it == Values.end()) throw UsageError("missing --" + name);
  return it->second;
}

std::string TSigArgs::GetOr(const std::string& name, const std::string& fallback) const {
  auto it = Values.find(name);
  return it == Values.end() ? fallback : it->second;
}

std::string TSigArgs::GetHex(const std::string& name) const {
  std::string bytes;
  if (!DecodeHex(Get(name), bytes)) throw UsageError("--" + name + " needs a hexadecimal value");
  return bytes;
}

THashAlgorithm TSigArgs::Hash() const {
  THashAlgorithm hash;
  if (!ParseHashName(Get("hash"), hash)) throw UsageError("unknown hash '" + Get("hash") + "'");
  return hash;
}

void RegisterSigScheme(TSigScheme scheme) { Registry().push_back(std::move(scheme)); }

const TSigScheme* FindSigScheme(const std::string& name) {
  for (const TSigScheme& s : Registry()) {
    // The match is exact, including case and hyphens, unlike the lookup of hash names.
    if (s.Name == name) return &s;
  }
  return nullptr;
}

std::vector<const TSigScheme*> SigSchemes() {
  std::vector<const TSigScheme*> out;
  for (const TSigScheme& s : Registry()) out.push_back(&s);
  // Only the pointers are sorted; the registry keeps its order, so pointers handed out earlier
  // stay good.
  std::sort(out.begin(), out.end(),
            [](const TSigScheme* a, const TSigScheme* b) { return a->Name < b->Name; });
  return out;
}

bool ParseHashName(std::string_view name, THashAlgorithm& hash) {
  const std::string wanted = Canonical(name);
  // Probes identifiers 0 to 7 and skips those without a class. An algorithm numbered 8 or above is
  // not found unless this bound grows. On failure the output argument is left untouched.
  for (int id = 0; id < 8; ++id) {
    const THashClass* c = HashClassOf(static_cast<THashAlgorithm>(id));
    if (c != nullptr && Canonical(c->Name()) == wanted) {
      hash = c->Algorithm();
      return true;
    }
  }
  return false;
}

bool DecodeHex(std::string_view text, std::string& bytes) {
  bytes.clear();
  if (text == "-") return true;
  if (text.empty() || text.size() % 2 != 0) return false;
  for (std::size_t i = 0; i < text.size(); i += 2) {
    const int hi = HexValue(text[i]), lo = HexValue(text[i + 1]);
    // Pairs decoded before the bad digit remain in the output, so its content counts only when the
    // result is true. As an example, "4f" gives 4 * 16 + 15 = 79.
    if (hi < 0 || lo < 0) return false;
    bytes += static_cast<char>(hi * 16 + lo);
  }
  return true;
}

bool SigDerEncoding(const TSigArgs& a) {
  const std::string e = a.GetOr("encoding", "der");
  if (e != "der" && e != "raw") throw UsageError("--encoding must be der or raw");
  return e == "der";
}

MPInt SigHexInteger(const TSigArgs& a, const std::string& name) {
  const std::string& text = a.Get(name);
  if (text == "-") return MPInt(IntToMPInt(0));
  std::string digits;
  for (char c : text) {
    if (HexValue(c) < 0) throw UsageError("--" + name + " needs a hexadecimal value");
    // Digits are raised to upper case because the alphabet passed to BaseToMPInt has capitals
    // only. No pairing is required, unlike in DecodeHex: "10001" is accepted and gives 65537.
    digits += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  // An empty value passes the loop without an error, so it needs its own check.
  if (digits.empty()) throw UsageError("--" + name + " needs a hexadecimal value");
  MPInt x;
  BaseToMPInt(x.ref(), 16, "0123456789ABCDEF", digits);
  return x;
}

void RequireUsableKey(const std::string& problem) {
  if (!problem.empty()) throw std::runtime_error("the private key is unusable: " + problem);
}

void EnsureRandomSource() {
  if (MPRandomSource() != nullptr) return;
  // The global Yarrow generator becomes the integers' random source. Its
  // first (slow) reseed takes 32 bytes from the operating system's random
  // source; no seed file is kept for a one-shot command. With no main loop
  // the reseed completes on its own thread, so wait for it here.
  CreateGlobalYarrow();
  GlobalYarrow()->Entropy().ForceReseed(nullptr, 0, /*reseedTime ms=*/10);
  for (int waited = 0; !GlobalYarrow()->Generator().Reseeded(); ++waited) {
    // With sleeps of at least 1 ms, 30000 rounds mean giving up after 30 seconds or somewhat more.
    if (waited == 30000) throw std::runtime_error("the random generator did not reseed");
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

}  // namespace halvex::cli
