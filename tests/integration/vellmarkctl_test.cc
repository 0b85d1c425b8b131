// vellmarkctl against a running server: help, certificates in DER and
// PEM, files that are no certificate files, removals of certificates that
// are not there, seeds, and its exit codes.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include "tests/common/files.h"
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
  std::string der = CtlCertificate(1);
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

// Every file that is no certificate file is refused with what it holds
// and nothing of it reaches the server; the certificate files beside it
// are sent, one line per certificate.
TEST_F(VellmarkctlTest, AddSendsCertificateFilesOnly) {
  const std::string root = env.Root(), folder = env.MakeFolder("store");
  WriteFile(root + "empty", "");
  WriteFile(root + "notes.txt", "a certificate, honestly\n");
  WriteFile(root + "damaged.pem", "-----BEGIN CERTIFICATE-----\nMII*\n-----END CERTIFICATE-----\n");
  WriteFile(root + "trailing.der", CtlCertificate(1) + "junk");
  WriteFile(root + "hollow.pem", "-----BEGIN CERTIFICATE-----\n-----END CERTIFICATE-----\n");
  WriteFile(root + "noise.bin", std::string("\x01\x02\xff", 3));
  WriteFile(root + "integer.der", std::string("\x02\x01\x05", 3));
  const struct {
    std::string path;
    const char* holds;
  } refused[] = {
      {CtlFixture("leaf.key"), "holds a private key (PEM block \"PRIVATE KEY\" at line 1)"},
      {CtlFixture("req.pem"), "holds a certificate request (PEM block \"CERTIFICATE REQUEST\""},
      {CtlFixture("req.der"), "holds a certificate request (DER)"},
      {CtlFixture("pub.der"), "holds a public key (DER)"},
      {CtlFixture("mixed.pem"),
       "holds a private key (PEM block \"PRIVATE KEY\" at line 9), not "
       "only certificates"},
      {root + "empty", "is empty"},
      {root + "notes.txt", "holds text without a PEM block"},
      {root + "damaged.pem", "holds damaged PEM"},
      {root + "trailing.der", "holds 4 octets after its DER certificate"},
      {root + "hollow.pem",
       "holds a PEM block \"CERTIFICATE\" at line 1 that is not a certificate"},
      {root + "noise.bin", "holds neither PEM nor DER"},
      {root + "integer.der", "holds DER that is not a certificate"},
      {root, "is a directory"},
  };
  for (const auto& r : refused) {
    EXPECT_EQ(Run({"add", "--store", "S", "--folder", folder, r.path}), 2) << r.path;
    EXPECT_NE(out_.find(r.path + ": " + r.holds), std::string::npos) << out_;
    EXPECT_NE(out_.find("nothing of it is sent"), std::string::npos) << out_;
  }
  // mixed.pem's certificate was not sent with its key.
  WriteFile(root + "leaf2.der", CtlCertificate(2));
  EXPECT_EQ(Run({"find", root + "leaf2.der"}), 1) << out_;
  // Good files beside a bad one: sent, and the exit status says one was not.
  EXPECT_EQ(Run({"add", "--store", "S", "--folder", folder, CtlFixture("leaf1.der"),
                 CtlFixture("leaf.key"), CtlFixture("two.pem"), CtlFixture("trusted.pem")}),
            2);
  for (const std::string& line :
       {CtlFixture("leaf1.der") + ": crcOK (accepted)\n",
        CtlFixture("two.pem") + ", certificate 1 of 2: crcOK (accepted)\n",
        CtlFixture("two.pem") + ", certificate 2 of 2: crcOK (accepted)\n",
        CtlFixture("trusted.pem") + ": crcOK (accepted)\n"}) {
    EXPECT_NE(out_.find(line), std::string::npos) << line << out_;
  }
  // The trusted certificate went without openssl's trust settings.
  for (const char* sent : {"leaf1.der", "leaf2.der", "leaf3.der"}) {
    EXPECT_EQ(Run({"find", CtlFixture(sent)}), 0) << sent << out_;
    EXPECT_NE(out_.find("found: an open store of the server holds it"), std::string::npos);
  }
  EXPECT_EQ(Run({"add", "--store", "S", "--folder", folder, CtlFixture("leaf1.der")}), 0) << out_;
}

// remove says which certificates were not there and fails when it
// removed none; a certificate another store still holds is not claimed.
TEST_F(VellmarkctlTest, RemoveSaysWhatWasNotInTheStore) {
  const std::string s = env.MakeFolder("s"), t = env.MakeFolder("t");
  const std::string leaf1 = CtlFixture("leaf1.der"), leaf2 = CtlFixture("leaf2.der");
  ASSERT_EQ(Run({"add", "--store", "S", "--folder", s, leaf1}), 0) << out_;
  EXPECT_EQ(Run({"remove", "--store", "S", "--folder", s, leaf1, leaf2}), 0) << out_;
  EXPECT_NE(out_.find(leaf1 + ": removed from store \"S\"\n"), std::string::npos) << out_;
  EXPECT_NE(out_.find(leaf2 + ": not in store \"S\" (no open store holds it)\n"), std::string::npos)
      << out_;
  EXPECT_EQ(Run({"remove", "--store", "S", "--folder", s, leaf1}), 1) << out_;
  EXPECT_NE(out_.find(leaf1 + ": not in store \"S\""), std::string::npos) << out_;
  EXPECT_EQ(Run({"find", leaf1}), 1);
  EXPECT_NE(out_.find("not found: no open store of the server holds it"), std::string::npos);
  // Held by T: removing it from S does not make it go.
  ASSERT_EQ(Run({"add", "--store", "T", "--folder", t, leaf2}), 0) << out_;
  EXPECT_EQ(Run({"remove", "--store", "S", "--folder", s, leaf2}), 1) << out_;
  EXPECT_NE(out_.find(leaf2 + ": still in an open store"), std::string::npos) << out_;
  EXPECT_EQ(Run({"find", leaf2}), 0);
}

// add prints the store's verdict per certificate, a PEM bundle in file
// order, and exits 1 when any was refused.
TEST_F(VellmarkctlTest, AddPrintsTheStoresVerdictPerCertificate) {
  auto fixture = [](const char* name) {
    return ReadFile(halvex::test::FixturePath(std::string("x509/store/") + name + ".der"));
  };
  auto pem = [](const std::string& der) {
    return "-----BEGIN CERTIFICATE-----\n" + halvex::Base64Encode(der) +
           "\n-----END CERTIFICATE-----\n";
  };
  WriteFile(env.Root() + "chain.pem", pem(fixture("rsa_root")) + pem(fixture("rsa_ca1")));
  WriteFile(env.Root() + "leaf.der", fixture("rsa_leaf2"));
  WriteFile(env.Root() + "forged.der", fixture("bad_sig_leaf"));
  const std::string folder = env.MakeFolder("store");
  EXPECT_EQ(Run({"add", "--store", "S", "--folder", folder, env.Root() + "chain.pem",
                 env.Root() + "leaf.der"}),
            0)
      << out_;
  EXPECT_EQ(out_, env.Root() + "chain.pem, certificate 1 of 2: crcOK (accepted)\n" + env.Root() +
                      "chain.pem, certificate 2 of 2: crcOK (accepted)\n" + env.Root() +
                      "leaf.der: crcOK (accepted)\n");
  EXPECT_EQ(Run({"add", "--store", "S", "--folder", folder, env.Root() + "forged.der",
                 env.Root() + "leaf.der"}),
            1);
  EXPECT_EQ(out_, env.Root() + "forged.der: crcInvalidSignature (the signature does not verify)\n" +
                      env.Root() + "leaf.der: crcOK (accepted)\n");
  EXPECT_EQ(Run({"find", env.Root() + "forged.der"}), 1);
  EXPECT_EQ(Run({"--help"}), 0);
  EXPECT_NE(out_.find("crcInvalidSignature"), std::string::npos);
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
