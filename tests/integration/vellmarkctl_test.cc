// vellmarkctl against a running server: help, certificates in DER and
// PEM, seeds, and its exit codes.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include "tests/integration/harness.h"
#include "toolkit/util/base64.h"

namespace vellmark::test {
namespace {

class VellmarkctlTest : public ::testing::Test {
 protected:
  // Runs vellmarkctl; returns its exit code, output in out_.
  int Run(std::vector<std::string> args) {
    args.insert(args.begin(), VELLMARKCTL_PATH);
    return RunToEnd(args, env.Root() + "ctl.log", out_);
  }

  TestEnvironment env;
  ChildProcess server = StartServer(env);
  std::string out_;
};

TEST_F(VellmarkctlTest, HelpAndUsageErrors) {
  EXPECT_EQ(Run({"--help"}), 0);
  EXPECT_NE(out_.find("usage: vellmarkctl"), std::string::npos);
  EXPECT_EQ(Run({}), 2);
  EXPECT_EQ(Run({"frobnicate"}), 2);
  EXPECT_EQ(Run({"add", "--store", "S"}), 2);
  EXPECT_EQ(Run({"find", env.Root() + "missing.der"}), 2);
  EXPECT_NE(out_.find("cannot open file"), std::string::npos);
}

TEST_F(VellmarkctlTest, CertificatesInDerAndPem) {
  std::string der = FakeDer(1, 300);
  WriteFile(env.Root() + "c.der", der);
  std::string folder = env.MakeFolder("store");
  EXPECT_EQ(Run({"find", env.Root() + "c.der"}), 1);
  EXPECT_EQ(Run({"add", "--store", "S", "--folder", folder, env.Root() + "c.der"}), 0) << out_;
  EXPECT_EQ(Run({"find", env.Root() + "c.der"}), 0) << out_;
  EXPECT_EQ(Run({"query", "--store", "S", "--folder", folder}), 0);
  EXPECT_NE(out_.find("0"), std::string::npos);  // FindCert left index 0 pending
  // The same certificate as PEM removes it.
  WriteFile(env.Root() + "c.pem", "text before\n-----BEGIN CERTIFICATE-----\n" +
                                      halvex::Base64Encode(der) + "\n-----END CERTIFICATE-----\n");
  EXPECT_EQ(Run({"remove", "--store", "S", "--folder", folder, env.Root() + "c.pem"}), 0);
  EXPECT_EQ(Run({"find", env.Root() + "c.der"}), 1);
  EXPECT_EQ(Run({"list-ca"}), 0);
  EXPECT_EQ(out_, "");
  // A store someone is logged in to refuses the login.
  WriteFile(folder + "VellmarkLock", "");
  EXPECT_EQ(Run({"add", "--store", "S", "--folder", folder, env.Root() + "c.der"}), 1);
}

TEST_F(VellmarkctlTest, SeedsAndAccumulate) {
  EXPECT_EQ(Run({"seed", "--length", "16"}), 0);
  EXPECT_EQ(out_.size(), 33u);  // 32 hex digits and a newline
  EXPECT_EQ(Run({"seed", "--length", "33"}), 2);
  WriteFile(env.Root() + "noise", "some noise");
  EXPECT_EQ(Run({"accumulate", env.Root() + "noise"}), 0);
}

}  // namespace
}  // namespace vellmark::test
