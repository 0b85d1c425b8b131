// CreateClient with no server running: it starts the server program found
// beside the library or recorded in the registry, and gives null (writing
// nothing) when there is none.
#include <gtest/gtest.h>

#include <filesystem>

#include "common/vellmark_paths.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "tests/integration/harness.h"

namespace vellmark::test {
namespace {

// The server path the registry holds, converted to UTF-8 for comparison with file paths; nothing
// when there is no record.
std::optional<std::string> RecordedServer(const TestEnvironment& env) {
  auto v = platform::Registry(env.RegistryFile()).Value(TCvVellmarkPaths::kAppKey, u"VellmarkSrv");
  if (!v) return std::nullopt;
  return platform::Utf16ToUtf8(*v);
}

// Stops whatever server the library started, even when the test fails.
struct AutostartedServer {
  const TestEnvironment& env;
  // The library starts the server, so the test has no process object for it and goes by the lock
  // file.
  ~AutostartedServer() { StopServerFromLockFile(env); }
};

// Whether the library at `library` reaches a server (starting one) and
// gets a seed from it.
bool SeedThrough(const std::string& library) {
  ClientApi api(library);
  // Declared after api, so it is destroyed first, while api still exists.
  Client client(api);
  unsigned char seed[32];
  return client && api.GetSeed(client.get(), seed, sizeof seed) == 1;
}

TEST(Autostart, StartsTheServerBesideTheLibraryAndRecordsIt) {
  TestEnvironment env;
  // Declared after env, so it is destroyed first and stops the server while the environment it
  // refers to still exists.
  AutostartedServer cleanup{env};
  std::string bin = env.MakeFolder("bin");
  // Copies in a private folder give the server a path different from the build's own, so the
  // record shows which one was found.
  CopyFile(ClientLibrary(), bin + "libVellmarkCli.so");
  CopyFile(ServerProgram(), bin + "VellmarkSrv");
  ClientApi api(bin + "libVellmarkCli.so");
  Client client(api);
  ASSERT_TRUE(client);
  EXPECT_EQ(api.LogIn(client.get(), u"Main", platform::Utf8ToUtf16(env.MakeFolder("m")).c_str()),
            1);
  EXPECT_EQ(RecordedServer(env), bin + "VellmarkSrv");
}

TEST(Autostart, StartsTheServerRecordedInTheRegistry) {
  TestEnvironment env;
  AutostartedServer cleanup{env};
  // No server is copied beside the library, so the registry record written below is what leads to
  // one.
  std::string bin = env.MakeFolder("lib-only");
  CopyFile(ClientLibrary(), bin + "libVellmarkCli.so");
  platform::Registry(env.RegistryFile())
      .WriteValue(TCvVellmarkPaths::kAppKey, u"VellmarkSrv", platform::Utf8ToUtf16(ServerProgram()),
                  platform::Registry::Overwrite::Yes);
  EXPECT_TRUE(SeedThrough(bin + "libVellmarkCli.so"));
  EXPECT_EQ(RecordedServer(env), ServerProgram());
}

TEST(Autostart, StartsTheServerInTheProgramFolderOfItsInstallation) {
  TestEnvironment env;
  AutostartedServer cleanup{env};
  // <prefix>/lib/libVellmarkCli.so and <prefix>/bin/VellmarkSrv, as
  // cmake --install lays them out.
  std::string lib = env.MakeFolder("prefix/lib");
  // If the macro is "/../bin", .../prefix/lib/ turns into .../prefix/bin/. Normalising matters
  // because the record is compared as text, where a path with ".." would not match.
  std::string bin =
      std::filesystem::path(lib + VELLMARK_LIBDIR_TO_BINDIR + "/").lexically_normal().string();
  std::filesystem::create_directories(bin);
  CopyFile(ClientLibrary(), lib + "libVellmarkCli.so");
  CopyFile(ServerProgram(), bin + "VellmarkSrv");
  EXPECT_TRUE(SeedThrough(lib + "libVellmarkCli.so"));
  EXPECT_EQ(RecordedServer(env), bin + "VellmarkSrv");
}

TEST(Autostart, RecordedServerThatIsGoneGivesWayToTheOneItFinds) {
  TestEnvironment env;
  AutostartedServer cleanup{env};
  // The record names a program that does not exist, so the seed has to come from the copy beside
  // the library.
  platform::Registry(env.RegistryFile())
      .WriteValue(TCvVellmarkPaths::kAppKey, u"VellmarkSrv", u"/gone/VellmarkSrv",
                  platform::Registry::Overwrite::Yes);
  std::string bin = env.MakeFolder("bin");
  CopyFile(ClientLibrary(), bin + "libVellmarkCli.so");
  CopyFile(ServerProgram(), bin + "VellmarkSrv");
  EXPECT_TRUE(SeedThrough(bin + "libVellmarkCli.so"));
  EXPECT_EQ(RecordedServer(env), "/gone/VellmarkSrv");  // a record is never overwritten
}

TEST(Autostart, NoServerAndNoProgramGivesNullAndWritesNothing) {
  TestEnvironment env;
  std::string bin = env.MakeFolder("lib-only");
  CopyFile(ClientLibrary(), bin + "libVellmarkCli.so");
  ClientApi api(bin + "libVellmarkCli.so");
  // Called directly, without the Client wrapper, because the raw null is what is tested.
  EXPECT_EQ(api.CreateClient(), nullptr);
  // A missing registry file shows that the failed start recorded nothing.
  EXPECT_FALSE(Exists(env.RegistryFile()));
}

TEST(Autostart, RecordedPathIsNeverOverwritten) {
  TestEnvironment env;
  platform::Registry(env.RegistryFile())
      .WriteValue(TCvVellmarkPaths::kAppKey, u"VellmarkSrv", u"/gone/VellmarkSrv",
                  platform::Registry::Overwrite::Yes);
  // No server is started here: the path functions run in this process and must leave the existing
  // record alone.
  TCvVellmarkPaths::SetServerPath("/elsewhere/VellmarkSrv");
  EXPECT_EQ(TCvVellmarkPaths::GetServerPath(), "/gone/VellmarkSrv");
  TCvVellmarkPaths::SetManagerPath("/a/Vellmark");
  // The first manager path filled an empty record and stays; this second one is ignored.
  TCvVellmarkPaths::SetManagerPath("/b/Vellmark");
  EXPECT_EQ(TCvVellmarkPaths::GetManagerPath(), "/a/Vellmark");
}

}  // namespace
}  // namespace vellmark::test
