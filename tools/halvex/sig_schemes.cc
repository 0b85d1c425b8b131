#include "tools/halvex/sig_schemes.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <stdexcept>

#include "toolkit/mp/mp_random.h"

namespace halvex::cli {

namespace {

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
    if (s.Name == name) return &s;
  }
  return nullptr;
}

std::vector<const TSigScheme*> SigSchemes() {
  std::vector<const TSigScheme*> out;
  for (const TSigScheme& s : Registry()) out.push_back(&s);
  std::sort(out.begin(), out.end(),
            [](const TSigScheme* a, const TSigScheme* b) { return a->Name < b->Name; });
  return out;
}

bool ParseHashName(std::string_view name, THashAlgorithm& hash) {
  const std::string wanted = Canonical(name);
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
    if (hi < 0 || lo < 0) return false;
    bytes += static_cast<char>(hi * 16 + lo);
  }
  return true;
}

void EnsureRandomSource() {
  if (MPRandomSource() != nullptr) return;
  static TMPByteRandomSource source([](std::uint8_t* buffer, std::size_t count) {
    static std::ifstream device("/dev/urandom", std::ios::binary);
    if (!device.read(reinterpret_cast<char*>(buffer), static_cast<std::streamsize>(count))) {
      throw std::runtime_error("cannot read the system's random device");
    }
  });
  SetMPRandomSource(&source);
}

}  // namespace halvex::cli
