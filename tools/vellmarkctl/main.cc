// vellmarkctl: the Vellmark certificate service on the command line, built
// on libVellmarkCli.so like any application.
//
// Exit codes: 0 success, 1 a verdict of failure (not found, login refused,
// no request waiting), 2 a usage or input error (or no server), 3 the
// server is busy. A command stopped by a signal logs out first and then
// ends by that signal.
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "build_version.h"
#include "client/VellmarkCli.h"
#include "platform/text.h"
#include "tools/vellmarkctl/pem.h"
#include "tools/vellmarkctl/session.h"

namespace vellmark::ctl {
namespace {

constexpr int kOk = 0, kVerdict = 1, kUsage = 2;

class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

constexpr char kHelp[] =
    "usage: vellmarkctl COMMAND [OPTIONS] [ARGS...]\n"
    "       vellmarkctl --version\n\n"
    "Talks to the Vellmark certificate service (starting VellmarkSrv when it\n"
    "is not running). Certificate files may be DER or PEM.\n\n"
    "commands:\n"
    "  add      --store NAME --folder DIR FILE...   log in, add certificates, log out\n"
    "  remove   --store NAME --folder DIR FILE...   log in, remove certificates, log out\n"
    "  find     FILE                                is the certificate in any store? (exit 1: no)\n"
    "  list-ca  [--out FILE]                        every store's CA certificates as PEM\n"
    "  query    --store NAME --folder DIR           the store's pending query (-1: none)\n"
    "  request  --ca NAME [--out FILE] REQFILE      send a signing request and wait for the\n"
    "                                               certificate (printed as PEM)\n"
    "  sign     --store NAME --folder DIR [--request-out FILE] [--wait SECONDS] CERTFILE\n"
    "                                               as the CA store's signer: wait for the\n"
    "                                               oldest request, save it, answer it\n"
    "  seed     [--length N]                        N (1-32, default 32) seed bytes in hex\n"
    "  accumulate FILE|-                            feed bytes to the shared generator\n\n"
    "A store folder is sent as an absolute path (relative ones are taken from the\n"
    "current directory) with a trailing '/'. A store someone is logged in to\n"
    "refuses the login; the message names its lock file and who holds it.\n"
    "exit status: 0 success, 1 verdict of failure, 2 usage or input error or no\n"
    "server, 3 the server is busy (\"Named Pipe Server is Busy\")\n";

struct Options {
  std::map<std::string, std::string> named;
  std::vector<std::string> positional;

  std::string Need(const std::string& name) const {
    auto it = named.find(name);
    if (it == named.end()) throw UsageError("missing --" + name);
    return it->second;
  }
  std::string Get(const std::string& name, const std::string& fallback) const {
    auto it = named.find(name);
    return it == named.end() ? fallback : it->second;
  }
};

Options Parse(const std::vector<std::string>& args, const std::vector<std::string>& allowed) {
  Options o;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a.rfind("--", 0) != 0 || a == "-") {
      o.positional.push_back(a);
      continue;
    }
    std::string name = a.substr(2);
    bool known = false;
    for (const auto& k : allowed) known = known || k == name;
    if (!known) throw UsageError("unknown option " + a);
    if (i + 1 >= args.size()) throw UsageError(a + " needs a value");
    o.named[name] = args[++i];
  }
  return o;
}

std::string ReadInput(const std::string& path) {
  if (path == "-") {
    std::ostringstream out;
    out << std::cin.rdbuf();
    return out.str();
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error(path + ": cannot open file");
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WriteOutput(const std::string& path, const std::string& bytes) {
  if (path.empty() || path == "-") {
    std::fwrite(bytes.data(), 1, bytes.size(), stdout);
    return;
  }
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  if (!out) throw std::runtime_error(path + ": cannot write file");
}

std::int32_t Length(const std::string& bytes) {
  if (bytes.size() > 0x7FFFFFFF) throw std::runtime_error("input too large");
  return static_cast<std::int32_t>(bytes.size());
}

// The --store/--folder login of a command.
bool LogInFrom(Session& s, const Options& o) {
  std::string folder = o.Need("folder");
  if (folder.empty()) throw UsageError("--folder needs a folder");
  return s.LogIn(o.Need("store"), AbsoluteFolder(folder));
}

int AddOrRemove(const std::vector<std::string>& args, bool add) {
  Options o = Parse(args, {"store", "folder"});
  if (o.positional.empty()) throw UsageError("no certificate files given");
  std::vector<std::string> certs;
  for (const auto& f : o.positional) {
    for (auto& der : DerFromFileContents(ReadInput(f))) certs.push_back(std::move(der));
  }
  Session s;
  if (!LogInFrom(s, o)) return kVerdict;
  for (const auto& der : certs) {
    if (Session::Interrupted()) return kVerdict;
    if (add) {
      AddCert(s.get(), der.data(), Length(der));
    } else {
      RemoveCert(s.get(), der.data(), Length(der));
    }
  }
  std::printf("%zu certificate(s) %s\n", certs.size(), add ? "sent for adding" : "removed");
  return kOk;
}

int Find(const std::vector<std::string>& args) {
  Options o = Parse(args, {});
  if (o.positional.size() != 1) throw UsageError("give one certificate file");
  auto certs = DerFromFileContents(ReadInput(o.positional[0]));
  if (certs.empty()) throw std::runtime_error("no certificate in the file");
  Session s;
  bool found = FindCert(s.get(), certs[0].data(), Length(certs[0])) == 1;
  if (!found) s.ExplainFailure();
  std::printf("%s\n", found ? "found" : "not found");
  return found ? kOk : kVerdict;
}

int ListCA(const std::vector<std::string>& args) {
  Options o = Parse(args, {"out"});
  if (!o.positional.empty()) throw UsageError("list-ca takes no arguments");
  Session s;
  const void* data = nullptr;
  std::int32_t length = 0;
  ListCACerts(s.get(), &data, &length);
  std::string bytes(static_cast<const char*>(data), static_cast<std::size_t>(length));
  if (length == 0) s.ExplainFailure();
  std::string pem;
  for (const auto& der : SplitDerSequence(bytes)) pem += ToPem(der, "CERTIFICATE");
  WriteOutput(o.Get("out", ""), pem);
  return kOk;
}

int Query(const std::vector<std::string>& args) {
  Options o = Parse(args, {"store", "folder"});
  Session s;
  if (!LogInFrom(s, o)) return kVerdict;
  std::printf("%d\n", ActivateQuery(s.get()));
  return kOk;
}

int Request(const std::vector<std::string>& args) {
  Options o = Parse(args, {"ca", "out", "max-size"});
  if (o.positional.size() != 1) throw UsageError("give one request file");
  auto reqs = DerFromFileContents(ReadInput(o.positional[0]));
  if (reqs.empty()) throw std::runtime_error("no request in the file");
  long capacity = std::strtol(o.Get("max-size", "1048576").c_str(), nullptr, 10);
  if (capacity <= 0 || capacity > 0x7FFFFFFF) throw UsageError("bad --max-size");
  std::string buffer(static_cast<std::size_t>(capacity), '\0');
  std::int32_t length = static_cast<std::int32_t>(capacity);
  Session s;
  std::fprintf(stderr, "vellmarkctl: waiting for the signer of \"%s\"...\n", o.Need("ca").c_str());
  SignCertReq(s.get(), platform::Utf8ToUtf16(o.Need("ca")).c_str(), reqs[0].data(), Length(reqs[0]),
              buffer.data(), &length);
  if (length <= 0) {
    s.ExplainFailure();
    std::fprintf(stderr, "vellmarkctl: no certificate came back\n");
    return kVerdict;
  }
  buffer.resize(static_cast<std::size_t>(length));
  WriteOutput(o.Get("out", ""), o.named.count("out") ? buffer : ToPem(buffer, "CERTIFICATE"));
  return kOk;
}

int Sign(const std::vector<std::string>& args) {
  Options o = Parse(args, {"store", "folder", "request-out", "wait"});
  if (o.positional.size() != 1) throw UsageError("give one certificate file");
  auto certs = DerFromFileContents(ReadInput(o.positional[0]));
  if (certs.empty()) throw std::runtime_error("no certificate in the file");
  long wait_s = std::strtol(o.Get("wait", "60").c_str(), nullptr, 10);
  if (wait_s < 0) throw UsageError("bad --wait");
  Session s;
  if (!LogInFrom(s, o)) return kVerdict;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(wait_s);
  const void* data = nullptr;
  std::int32_t length = 0;
  while (CheckSignCertReq(s.get(), &data, &length) != 1) {
    if (Session::Interrupted()) return kVerdict;
    if (std::chrono::steady_clock::now() >= deadline) {
      s.ExplainFailure();
      std::fprintf(stderr, "vellmarkctl: no signing request is waiting\n");
      return kVerdict;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  std::string request(static_cast<const char*>(data), static_cast<std::size_t>(length));
  if (o.named.count("request-out")) WriteOutput(o.named["request-out"], request);
  SignedCertReq(s.get(), certs[0].data(), Length(certs[0]));
  std::printf("answered a request of %zu bytes\n", request.size());
  return kOk;
}

int Seed(const std::vector<std::string>& args) {
  Options o = Parse(args, {"length"});
  long n = std::strtol(o.Get("length", "32").c_str(), nullptr, 10);
  if (n < 1 || n > 32) throw UsageError("--length must be 1 to 32");
  unsigned char buffer[32];
  Session s;
  if (GetSeed(s.get(), buffer, static_cast<std::int32_t>(n)) != 1) {
    s.ExplainFailure();
    std::fprintf(stderr, "vellmarkctl: the server gave no seed\n");
    return kVerdict;
  }
  for (long i = 0; i < n; ++i) std::printf("%02x", buffer[i]);
  std::printf("\n");
  return kOk;
}

int AccumulateCmd(const std::vector<std::string>& args) {
  Options o = Parse(args, {});
  if (o.positional.size() != 1) throw UsageError("give one file (or - for stdin)");
  std::string bytes = ReadInput(o.positional[0]);
  Session s;
  Accumulate(s.get(), bytes.data(), Length(bytes));
  std::printf("%zu byte(s) accumulated\n", bytes.size());
  return kOk;
}

const std::map<std::string, std::function<int(const std::vector<std::string>&)>>& Commands() {
  static const std::map<std::string, std::function<int(const std::vector<std::string>&)>> c = {
      {"add", [](const auto& a) { return AddOrRemove(a, true); }},
      {"remove", [](const auto& a) { return AddOrRemove(a, false); }},
      {"find", Find},
      {"list-ca", ListCA},
      {"query", Query},
      {"request", Request},
      {"sign", Sign},
      {"seed", Seed},
      {"accumulate", AccumulateCmd},
  };
  return c;
}

}  // namespace
}  // namespace vellmark::ctl

int main(int argc, char** argv) {
  using namespace vellmark::ctl;
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) {
    std::fputs("vellmarkctl: missing COMMAND (see vellmarkctl --help)\n", stderr);
    return kUsage;
  }
  if (args[0] == "--version") {
    std::printf("vellmarkctl %s\n", VELLMARK_BUILD_VERSION);
    return kOk;
  }
  for (const auto& a : args) {
    if (a == "--help" || a == "-h" || a == "help") {
      std::fputs(kHelp, stdout);
      return kOk;
    }
  }
  auto it = Commands().find(args[0]);
  if (it == Commands().end()) {
    std::fprintf(stderr, "vellmarkctl: unknown command '%s' (see vellmarkctl --help)\n",
                 args[0].c_str());
    return kUsage;
  }
  try {
    int rc = it->second(std::vector<std::string>(args.begin() + 1, args.end()));
    std::fflush(stdout);
    if (int sig = Session::Interrupted()) {
      // Logged out already: now end the way the signal asked.
      ::signal(sig, SIG_DFL);
      ::raise(sig);
    }
    return rc;
  } catch (const ServiceUnavailable& e) {
    std::fprintf(stderr, "vellmarkctl %s: %s\n", args[0].c_str(), e.what());
    return e.ExitCode();
  } catch (const UsageError& e) {
    std::fprintf(stderr, "vellmarkctl %s: %s (see vellmarkctl --help)\n", args[0].c_str(),
                 e.what());
    return kUsage;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "vellmarkctl %s: %s\n", args[0].c_str(), e.what());
    return kUsage;
  }
}
