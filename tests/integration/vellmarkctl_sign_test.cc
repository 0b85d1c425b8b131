// vellmarkctl's two ends of a signing request against a running server:
// the signer's --exec command (a CA made by openssl, in one line), what
// happens when that command fails, and the one --der/--pem rule for
// requests and certificates going to files, standard output and CMD.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/integration/harness.h"
#include "toolkit/util/pem.h"

namespace vellmark::test {
namespace {

constexpr char kCA[] = "openssl x509 -req -CA ca.pem -CAkey ca.key -days 365";

class VellmarkctlSignTest : public ::testing::Test {
 protected:
  // Runs a command line with sh in the test's root; its exit code, output
  // (stdout and stderr) in out_.
  int Shell(const std::string& command) {
    return RunToEnd({"/bin/sh", "-c", command}, env.Root() + "sh.log", out_,
                    ChildSetup{{}, env.Root()});
  }
  // vellmarkctl in the test's root.
  int Ctl(std::vector<std::string> args) {
    args.insert(args.begin(), VELLMARKCTL_PATH);
    return RunToEnd(args, env.Root() + "ctl.log", out_, ChildSetup{{}, env.Root()});
  }
  ChildProcess Requester(const std::string& command) {
    return ChildProcess({"/bin/sh", "-c", command}, env.Root() + "requester.log",
                        ChildSetup{{}, env.Root()});
  }
  std::vector<std::string> Signer(std::vector<std::string> more) {
    std::vector<std::string> args = {"sign", "--store", "CA", "--folder", folder, "--wait", "60"};
    args.insert(args.end(), more.begin(), more.end());
    return args;
  }
  std::string File(const std::string& name) { return ReadFile(env.Root() + name); }

  TestEnvironment env;
  ChildProcess server = StartServer(env);
  std::string folder = env.MakeFolder("ca");
  const std::string ctl = VELLMARKCTL_PATH;
  std::string out_;
};

bool IsPem(const std::string& text, const std::string& label) {
  return text.rfind("-----BEGIN " + label + "-----\n", 0) == 0;
}

std::string PemContents(const std::string& text) {
  auto blocks = halvex::PemDecode(text);
  return blocks.size() == 1 ? blocks[0].bytes : std::string();
}

// The README's two terminals: the requester waits with its request, the
// signer runs a CA made by openssl as --exec. Commands that fail, write
// nothing or write no certificate answer nothing; the request waits on.
TEST_F(VellmarkctlSignTest, ExecRunsACAInOneLine) {
  ASSERT_EQ(Shell("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes "
                  "-keyout ca.key -subj /CN=ExecCA -days 30 -out ca.pem && "
                  "openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes "
                  "-keyout leaf.key -subj /CN=exec-leaf -out req.pem"),
            0)
      << out_;
  ChildProcess requester = Requester(ctl + " request --ca CA req.pem > signed.pem");
  const struct {
    const char* command;
    const char* says;
  } failing[] = {
      {"false", "the --exec command failed (exit status 1)"},
      {"kill -9 $$", "the --exec command failed (ended by signal 9)"},
      {"cat > /dev/null", "the --exec command wrote nothing"},
      {"cat", "wrote output that holds a certificate request"},
      {"cat leaf.key", "wrote output that holds a private key"},
  };
  for (const auto& f : failing) {
    EXPECT_EQ(Ctl(Signer({"--exec", f.command})), 1) << f.command << out_;
    EXPECT_NE(out_.find(f.says), std::string::npos) << out_;
    EXPECT_NE(out_.find("; the request is not answered"), std::string::npos) << out_;
  }
  EXPECT_EQ(requester.Wait(0), -1);  // still waiting
  EXPECT_EQ(Ctl(Signer({"--exec", kCA})), 0) << out_;
  EXPECT_EQ(requester.Wait(60000), 0) << File("requester.log");
  EXPECT_EQ(Shell("openssl verify -CAfile ca.pem signed.pem"), 0) << out_;
  EXPECT_EQ(Shell("openssl x509 -in signed.pem -noout -subject"), 0);
  EXPECT_NE(out_.find("CN = exec-leaf"), std::string::npos) << out_;
  // Nothing waits now: the signer gives up after --wait, its command unrun.
  EXPECT_EQ(Ctl({"sign", "--store", "CA", "--folder", folder, "--wait", "0", "--exec", kCA}), 1);
  EXPECT_NE(out_.find("no signing request is waiting"), std::string::npos) << out_;
}

// --der and --pem choose the form wherever a request or certificate goes;
// without them standard output and CMD get PEM, files get DER.
TEST_F(VellmarkctlSignTest, OutputFormsFollowOneRule) {
  const std::string cert = CtlCertificate(1), leaf = CtlFixture("leaf1.der");
  const std::string req_file = CtlFixture("req.der"), req = ReadFile(req_file);
  const struct {
    std::string requester;  // its command line; it writes answer
    bool answer_pem;
    std::vector<std::string> signer;
    bool seen_pem, request_out_pem;
  } cases[] = {
      {ctl + " request --ca CA --out answer " + req_file,
       false,
       {"--request-out", "request-out", "--exec", "cat > seen; cat " + leaf},
       true,
       false},
      {ctl + " request --ca CA --der " + req_file + " > answer",
       false,
       {"--der", "--request-out", "request-out", "--exec", "cat > seen; cat " + leaf},
       false,
       false},
      {ctl + " request --ca CA --pem --out answer " + req_file,
       true,
       {"--pem", "--request-out", "request-out", "--exec", "tee seen > /dev/null; cat " + leaf},
       true,
       true},
      {ctl + " request --ca CA " + req_file + " > answer",
       true,
       {"--request-out", "-", "--exec", "cat > seen; openssl x509 -inform DER -in " + leaf},
       true,
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.requester);
    ChildProcess requester = Requester(c.requester);
    ASSERT_EQ(Ctl(Signer(c.signer)), 0) << out_;
    ASSERT_EQ(requester.Wait(60000), 0) << File("requester.log");
    const std::string answer = File("answer"), seen = File("seen");
    EXPECT_EQ(IsPem(answer, "CERTIFICATE"), c.answer_pem);
    EXPECT_EQ(c.answer_pem ? PemContents(answer) : answer, cert);
    EXPECT_EQ(IsPem(seen, "CERTIFICATE REQUEST"), c.seen_pem);
    EXPECT_EQ(c.seen_pem ? PemContents(seen) : seen, req);
    const auto at = std::find(c.signer.begin(), c.signer.end(), "--request-out") + 1;
    const std::string request_out = *at == "-" ? out_ : File("request-out");
    EXPECT_EQ(request_out.find("-----BEGIN CERTIFICATE REQUEST-----\n") != std::string::npos,
              c.request_out_pem);
  }
  EXPECT_EQ(Ctl({"request", "--ca", "CA", "--der", "--pem", req_file}), 2);
  EXPECT_NE(out_.find("give --der or --pem, not both"), std::string::npos) << out_;
  EXPECT_EQ(Ctl({"sign", "--store", "CA", "--folder", folder, "--exec", kCA, leaf}), 2);
}

// A request file holding anything but a request (a private key above all)
// never reaches the signer.
TEST_F(VellmarkctlSignTest, RequestFilesHoldRequestsOnly) {
  const struct {
    std::string path;
    const char* holds;
  } refused[] = {
      {CtlFixture("leaf.key"),
       "holds a private key (PEM block \"PRIVATE KEY\" at line 1), not a "
       "certificate request"},
      {CtlFixture("mixed.pem"),
       "holds a certificate (PEM block \"CERTIFICATE\" at line 1), not "
       "only certificate requests"},
      {CtlFixture("leaf1.der"), "holds a certificate (DER), not a certificate request"},
      {CtlFixture("pub.der"), "holds a public key (DER), not a certificate request"},
  };
  for (const auto& r : refused) {
    EXPECT_EQ(Ctl({"request", "--ca", "CA", r.path}), 2) << r.path;
    EXPECT_NE(out_.find(r.path + ": " + r.holds), std::string::npos) << out_;
  }
  EXPECT_EQ(Ctl(Signer({"--wait", "0", "--exec", "cat"})), 1);
  EXPECT_NE(out_.find("no signing request is waiting"), std::string::npos) << out_;
}

}  // namespace
}  // namespace vellmark::test
