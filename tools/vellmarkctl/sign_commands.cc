// request and sign: the two ends of a signing request. The requester
// waits for the certificate; the signer fetches the oldest request and
// answers it with a certificate file, or with what its --exec command
// makes of the request.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <thread>

#include "client/VellmarkCli.h"
#include "platform/program_run.h"
#include "platform/text.h"
#include "tools/vellmarkctl/cert_files.h"
#include "tools/vellmarkctl/command_line.h"
#include "tools/vellmarkctl/commands.h"
#include "tools/vellmarkctl/pem.h"

namespace vellmark::ctl {

namespace {

// Waits up to wait_s for the oldest request; false when none came.
bool FetchRequest(Session& s, long wait_s, std::string& request) {
  // The steady clock does not follow changes of the system time. A wait of 0 still checks once,
  // because the deadline is tested only after a check has found nothing.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(wait_s);
  const void* data = nullptr;
  std::int32_t length = 0;
  while (CheckSignCertReq(s.get(), &data, &length) != 1) {
    // No message here: main ends the process by the noted signal.
    if (Session::Interrupted()) return false;
    if (std::chrono::steady_clock::now() >= deadline) {
      // Ends the session, so it may come only once polling is over. It raises when the server is
      // busy or gone, and the message below is for an empty queue.
      s.ExplainFailure();
      std::fprintf(stderr, "vellmarkctl: no signing request is waiting\n");
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  // The request is copied into the caller's string, so it no longer depends on the pointer the
  // library gave.
  request.assign(static_cast<const char*>(data), static_cast<std::size_t>(length));
  return true;
}

// The certificate CMD makes of the request (its standard output, PEM or
// DER), or an empty string with the reason on stderr.
std::string CertificateFromCommand(const std::string& command, const std::string& input) {
  platform::ProgramRunOptions options;
  // Lets a stop signal cancel the running command too, so that the login is not held until the
  // command finishes by itself.
  options.cancel = [] { return Session::Interrupted() != 0; };
  const platform::ProgramRun run = platform::RunProgram({"/bin/sh", "-c", command}, input, options);
  std::string problem;
  if (!run.Succeeded()) {
    problem = "failed (" + run.Describe() + ")";
  } else if (run.output.empty()) {
    problem = "wrote nothing";
  } else {
    std::vector<std::string> certs = CertificatesIn(run.output, problem);
    // An empty problem means at least one certificate was found, so front() is valid; further ones
    // are ignored.
    if (problem.empty()) return certs.front();
    // The problem text starts with a verb and completes the sentence: "wrote output that holds a
    // private key ...".
    problem = "wrote output that " + problem;
  }
  std::fprintf(stderr, "vellmarkctl sign: the --exec command %s; the request is not answered\n",
               problem.c_str());
  return {};
}

}  // namespace

int RequestCommand(const Args& args) {
  Options o = Parse(args, {"ca", "out", "max-size"}, {"der", "pem"});
  if (o.positional.size() != 1) throw UsageError("give one request file");
  const std::string out = o.Get("out", "");
  const bool pem = PemWanted(o, out);
  std::string problem;
  // The request is checked before the session opens, so a key or other wrong file is refused
  // without any contact with the server.
  const std::vector<std::string> reqs = RequestsIn(ReadInput(o.positional[0]), problem);
  if (!problem.empty()) throw std::runtime_error(o.positional[0] + ": " + problem);
  long capacity = std::strtol(o.Get("max-size", "1048576").c_str(), nullptr, 10);
  if (capacity <= 0 || capacity > 0x7FFFFFFF) throw UsageError("bad --max-size");
  std::string buffer(static_cast<std::size_t>(capacity), '\0');
  // Goes in as the room in the buffer (1048576 bytes by default) and comes back as the size of the
  // certificate, or 0 or less when there is none.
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
  // Cuts off the unused zero bytes, which would otherwise end up in the output after the
  // certificate.
  buffer.resize(static_cast<std::size_t>(length));
  WriteOutput(out, pem ? ToPem(buffer, "CERTIFICATE") : buffer);
  return kOk;
}

// Checks the options and reads a given certificate file first, then logs in, waits for a request
// and answers it. Bad input therefore ends the command before the store is locked or a request
// fetched.
int SignCommand(const Args& args) {
  Options o = Parse(args, {"store", "folder", "request-out", "wait", "exec"}, {"der", "pem"});
  const bool exec = o.Has("exec");
  if (exec && o.Get("exec", "").empty()) throw UsageError("--exec needs a command");
  if (o.positional.size() != (exec ? 0u : 1u))
    throw UsageError(exec ? "--exec takes the place of the certificate file"
                          : "give one certificate file (or --exec CMD)");
  std::string answer;
  if (!exec) {
    CertificateFile f = ReadCertificateFile(o.positional[0]);
    if (!f.problem.empty()) throw std::runtime_error(f.path + ": " + f.problem);
    answer = f.certificates.front();
  }
  long wait_s = std::strtol(o.Get("wait", "60").c_str(), nullptr, 10);
  if (wait_s < 0) throw UsageError("bad --wait");
  const std::string request_out = o.Get("request-out", "");
  // The two forms are chosen separately, as the command's input counts as standard output does.
  // With --request-out r.der, --exec and no switch, the file gets DER and the command PEM; --der
  // or --pem sets both.
  const bool request_out_pem = PemWanted(o, request_out), exec_pem = PemWanted(o, "-");
  Session s;
  if (!LogInFrom(s, o)) return kVerdict;
  std::string request;
  if (!FetchRequest(s, wait_s, request)) return kVerdict;
  auto as = [&](bool pem) { return pem ? ToPem(request, "CERTIFICATE REQUEST") : request; };
  // Written before the command runs, so the request is on file even when the command fails.
  if (!request_out.empty()) WriteOutput(request_out, as(request_out_pem));
  if (exec) {
    answer = CertificateFromCommand(o.Need("exec"), as(exec_pem));
    // Returning before SignedCertReq leaves the request unanswered; the reason is already on
    // stderr, and the session logs out on the way.
    if (answer.empty()) return kVerdict;
  }
  SignedCertReq(s.get(), answer.data(), Length(answer));
  std::printf("answered a request of %zu bytes with a certificate of %zu bytes\n", request.size(),
              answer.size());
  return kOk;
}

}  // namespace vellmark::ctl
