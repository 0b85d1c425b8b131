// vellmarkctl: the Vellmark certificate service on the command line, built
// on libVellmarkCli.so like any application.
//
// Exit codes: 0 success, 1 a verdict of failure (not found, login refused,
// no request waiting), 2 a usage or input error (or no server), 3 the
// server is busy. A command stopped by a signal logs out first and then
// ends by that signal. The certificate and signing commands are in
// cert_commands.cc and sign_commands.cc, the rest here.
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "build_version.h"
#include "client/VellmarkCli.h"
#include "tools/vellmarkctl/command_line.h"
#include "tools/vellmarkctl/commands.h"
#include "tools/vellmarkctl/pem.h"
#include "tools/vellmarkctl/session.h"

namespace vellmark::ctl {
namespace {

// Printed as it stands, followed by the verdicts of PrintAddVerdicts. The command list is text of
// its own, apart from the Commands table, and the defaults repeat those in the code (32 for seed's
// --length), so a change to either needs the same change here.
constexpr char kHelp[] =
    "usage: vellmarkctl COMMAND [OPTIONS] [ARGS...]\n"
    "       vellmarkctl --version\n\n"
    "Talks to the Vellmark certificate service (starting VellmarkSrv when it\n"
    "is not running).\n\n"
    "commands:\n"
    "  add      --store NAME --folder DIR FILE...   log in, add certificates, log out\n"
    "  remove   --store NAME --folder DIR FILE...   log in, remove certificates, log out\n"
    "  find     FILE                                is the certificate in an open store?\n"
    "  list-ca  [--out FILE]                        every store's CA certificates as PEM\n"
    "  query    --store NAME --folder DIR           the store's pending query (-1: none)\n"
    "  request  --ca NAME [--out FILE] [--der|--pem] REQFILE\n"
    "                                               send a signing request and wait for\n"
    "                                               the certificate\n"
    "  sign     --store NAME --folder DIR [--request-out FILE] [--der|--pem]\n"
    "           [--wait SECONDS] (CERTFILE | --exec CMD)\n"
    "                                               as the CA store's signer: wait for the\n"
    "                                               oldest request and answer it\n"
    "  seed     [--length N]                        N (1-32, default 32) seed bytes in hex\n"
    "  accumulate FILE|-                            feed bytes to the shared generator\n\n"
    "Certificate files (add, remove, find, sign's CERTFILE) are PEM whose every\n"
    "block is a CERTIFICATE, X509 CERTIFICATE or TRUSTED CERTIFICATE (its trust\n"
    "settings are not sent), or one DER certificate. A file holding anything\n"
    "else (a key, a request, a CRL, text, nothing) is an input error that names\n"
    "the file and what it holds; nothing of it is sent, the other files are, and\n"
    "the exit status is 2. add and remove print one line per certificate: FILE\n"
    "(or \"FILE, certificate 2 of 3\") and what happened to it: for add the\n"
    "store's verdict, \"FILE: crcOK (accepted)\" or the reason it was refused\n"
    "(see below), and add exits 1 when the store refused any. request's REQFILE\n"
    "is read the same way: PEM CERTIFICATE REQUEST blocks (the first is sent) or\n"
    "one DER request; a key, a certificate or anything else is not sent.\n\n"
    "remove asks the server (FindCert) whether the certificate is held before and\n"
    "after removing it: it says \"not in store\" when no open store holds it, and\n"
    "exits 1 when no certificate was removed. find and remove look in every\n"
    "store the server has open; the store that holds the certificate gets it as\n"
    "its pending query (see query).\n\n"
    "Requests and certificates going out are PEM or DER by one rule: --der or\n"
    "--pem when given; else PEM to standard output and to the --exec command,\n"
    "DER into a file (request --out, sign --request-out).\n\n"
    "sign --exec CMD: CMD is run as /bin/sh -c CMD, exactly as typed, in the\n"
    "current folder; the request reaches it only on its standard input (PEM\n"
    "\"CERTIFICATE REQUEST\", or DER with --der), never on its command line.\n"
    "Its standard output (a certificate, PEM or DER; the first one when it\n"
    "writes several) is the answer; its standard error is ours. When CMD fails,\n"
    "is stopped, writes nothing or writes no certificate, nothing is answered\n"
    "(the request stays queued) and the exit status is 1. A CA in one line:\n"
    "  vellmarkctl sign --store CA --folder ~/ca/ \\\n"
    "      --exec 'openssl x509 -req -CA ca.pem -CAkey ca.key -days 365'\n\n"
    "A store folder is sent as an absolute path (relative ones are taken from the\n"
    "current directory) with a trailing '/'. A store someone is logged in to\n"
    "refuses the login; the message names its lock file and who holds it.\n"
    "exit status: 0 success, 1 verdict of failure, 2 usage or input error or no\n"
    "server, 3 the server is busy (\"Named Pipe Server is Busy\")\n";

// Writes the CA certificates as one PEM block per DER element. An empty list is not a failure
// while the server answers: the output is then empty and the exit code is kOk.
int ListCA(const std::vector<std::string>& args) {
  Options o = Parse(args, {"out"});
  if (!o.positional.empty()) throw UsageError("list-ca takes no arguments");
  Session s;
  const void* data = nullptr;
  std::int32_t length = 0;
  ListCACerts(s.get(), &data, &length);
  // Copied out first, because ExplainFailure below ends the session and frees the client.
  std::string bytes(static_cast<const char*>(data), static_cast<std::size_t>(length));
  // Zero bytes can mean no certificates or no service. ExplainFailure raises when the server is
  // busy or gone and returns when the list is simply empty.
  if (length == 0) s.ExplainFailure();
  std::string pem;
  for (const auto& der : SplitDerSequence(bytes)) pem += ToPem(der, "CERTIFICATE");
  WriteOutput(o.Get("out", ""), pem);
  return kOk;
}

// Prints what ActivateQuery gives, -1 included, and exits with kOk either way; only a refused
// login gives kVerdict, its reason already on stderr.
int Query(const std::vector<std::string>& args) {
  Options o = Parse(args, {"store", "folder"});
  Session s;
  if (!LogInFrom(s, o)) return kVerdict;
  std::printf("%d\n", ActivateQuery(s.get()));
  return kOk;
}

int Seed(const std::vector<std::string>& args) {
  Options o = Parse(args, {"length"});
  // Text that does not start with a number gives 0 and is refused by the range check.
  long n = std::strtol(o.Get("length", "32").c_str(), nullptr, 10);
  if (n < 1 || n > 32) throw UsageError("--length must be 1 to 32");
  // The size matches the upper limit just checked, so n bytes fit; raising the limit means
  // enlarging this buffer as well.
  unsigned char buffer[32];
  Session s;
  if (GetSeed(s.get(), buffer, static_cast<std::int32_t>(n)) != 1) {
    // Raises for a busy or missing server (exit 3 or 2), so the message and kVerdict below are
    // left for a server that answers but gave no seed.
    s.ExplainFailure();
    std::fprintf(stderr, "vellmarkctl: the server gave no seed\n");
    return kVerdict;
  }
  // Two digits for each byte with leading zeros kept: byte 10 prints as "0a", and 32 bytes make 64
  // characters.
  for (long i = 0; i < n; ++i) std::printf("%02x", buffer[i]);
  std::printf("\n");
  return kOk;
}

int AccumulateCmd(const std::vector<std::string>& args) {
  Options o = Parse(args, {});
  if (o.positional.size() != 1) throw UsageError("give one file (or - for stdin)");
  // Read before the session opens, so a file that cannot be read ends the command without
  // contacting the server.
  std::string bytes = ReadInput(o.positional[0]);
  Session s;
  // Length raises for input above the 32-bit limit, before Accumulate is called.
  Accumulate(s.get(), bytes.data(), Length(bytes));
  std::printf("%zu byte(s) accumulated\n", bytes.size());
  return kOk;
}

// Maps the command word to its function. The table is built at the first call and handed out by
// reference, so the iterators main compares come from one and the same map.
const std::map<std::string, std::function<int(const std::vector<std::string>&)>>& Commands() {
  static const std::map<std::string, std::function<int(const std::vector<std::string>&)>> c = {
      {"add", AddCommand},
      {"remove", RemoveCommand},
      {"find", FindCommand},
      {"list-ca", ListCA},
      {"query", Query},
      {"request", RequestCommand},
      {"sign", SignCommand},
      {"seed", Seed},
      {"accumulate", AccumulateCmd},
  };
  return c;
}

}  // namespace
}  // namespace vellmark::ctl

int main(int argc, char** argv) {
  using namespace vellmark::ctl;
  // The program's own name is left out, so args[0] is the command word.
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) {
    std::fputs("vellmarkctl: missing COMMAND (see vellmarkctl --help)\n", stderr);
    return kUsage;
  }
  // Counts only as the first word; after a command it is left to that command's Parse.
  if (args[0] == "--version") {
    std::printf("vellmarkctl %s\n", VELLMARK_BUILD_VERSION);
    return kOk;
  }
  // Help is looked for in every word before the command is looked up, so "add --bogus --help"
  // prints the help instead of an option error. The bare word "help" counts too, even as a file
  // name or an option's value.
  for (const auto& a : args) {
    if (a == "--help" || a == "-h" || a == "help") {
      std::fputs(kHelp, stdout);
      PrintAddVerdicts();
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
    // The command's Session is a local of the command, so it has logged out and freed its client
    // by the time this returns or an exception arrives below.
    int rc = it->second(std::vector<std::string>(args.begin() + 1, args.end()));
    // A signal's default action ends the process without flushing stdio, so output still buffered
    // would be lost if this came after the raise.
    std::fflush(stdout);
    // A noted signal outweighs rc: after Ctrl-C the shell sees a process ended by SIGINT, not an
    // exit code of 1.
    if (int sig = Session::Interrupted()) {
      // Logged out already: now end the way the signal asked.
      ::signal(sig, SIG_DFL);
      ::raise(sig);
    }
    return rc;
  } catch (const ServiceUnavailable& e) {
    // ServiceUnavailable and UsageError both derive from runtime_error, so their handlers must
    // stand before the one for std::exception, which would otherwise take them and lose the busy
    // exit code 3 and the pointer to --help.
    std::fprintf(stderr, "vellmarkctl %s: %s\n", args[0].c_str(), e.what());
    return e.ExitCode();
  } catch (const UsageError& e) {
    std::fprintf(stderr, "vellmarkctl %s: %s (see vellmarkctl --help)\n", args[0].c_str(),
                 e.what());
    return kUsage;
  } catch (const std::exception& e) {
    // What is left are input errors, such as a file that cannot be opened or a malformed
    // certificate list. They share exit code 2 with usage errors but do not point to --help.
    std::fprintf(stderr, "vellmarkctl %s: %s\n", args[0].c_str(), e.what());
    return kUsage;
  }
}
