// VellmarkSrv's tray icon on a private session bus, seen the way a desktop
// panel sees it: a test watcher takes the item's registration, then the
// test reads the item and its menu, opens the menu and clicks, and
// watches what the server does.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <sstream>

#include "common/vellmark_paths.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "tests/integration/harness.h"
#include "tests/tray/private_bus.h"
#include "tests/tray/test_watcher.h"

namespace vellmark::test {
namespace {

using platform::Utf8ToUtf16;

constexpr char kManagerStandIn[] =
    "#!/bin/sh\n"
    "out=\"$(dirname \"$0\")/launches\"\n"
    "{ echo \"argc=$#\"; for a in \"$@\"; do echo \"arg=$a\"; done; } >> \"$out\"\n";

int CountLines(const std::string& text, const std::string& part) {
  std::istringstream in(text);
  int n = 0;
  for (std::string line; std::getline(in, line);) n += line.find(part) != std::string::npos;
  return n;
}

// Labels in menu order, separators as "-", disabled items with " (off)".
std::vector<std::string> Labels(const MenuNode& root) {
  std::vector<std::string> out;
  for (const MenuNode& item : root.children) {
    auto p = item.properties;
    if (p["type"] == "separator") {
      out.push_back("-");
    } else {
      out.push_back(p["label"] + (p["enabled"] == "false" ? " (off)" : ""));
    }
  }
  return out;
}

class TrayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (DbusDaemonProgram().empty()) GTEST_SKIP() << "dbus-daemon is not installed";
    bus_.emplace(env_.Root());
  }

  void Register(const std::string& folder, const std::string& name) {
    platform::Registry(env_.RegistryFile())
        .WriteValue(TCvVellmarkPaths::kStoresKey, Utf8ToUtf16(folder), Utf8ToUtf16(name),
                    platform::Registry::Overwrite::Yes);
  }
  void RegisterManagerStandIn() {
    std::string path = env_.MakeFolder("bin") + "Vellmark";
    WriteFile(path, kManagerStandIn, 0755);
    platform::Registry(env_.RegistryFile())
        .WriteValue(TCvVellmarkPaths::kAppKey, u"Vellmark", Utf8ToUtf16(path),
                    platform::Registry::Overwrite::Yes);
  }
  std::string Launches() { return ReadFile(env_.Root() + "bin/launches"); }
  std::string ServerLog() { return ReadFile(env_.Root() + "server.log"); }

  void StartServer(std::vector<std::string> extra_env = {}) {
    extra_env.push_back(bus_->EnvironmentEntry());
    server_ = test::StartServer(env_, extra_env);
  }
  // Waits until the item registered with the watcher, and connects to it.
  TrayClient& Item() {
    if (!client_) {
      EXPECT_TRUE(Eventually([&] { return !watcher_->Registered().empty(); }))
          << "the item never registered; server log:\n"
          << ServerLog();
      client_.emplace(bus_->Address(), watcher_->Registered().at(0));
    }
    return *client_;
  }
  int ExitId() { return static_cast<int>(Item().Layout().children.size()); }
  bool ExitEnabled() {
    Item().AboutToShow();
    return Item().ItemProperty(ExitId(), "enabled") == "true";
  }

  TestEnvironment env_;
  std::optional<PrivateBus> bus_;
  std::optional<TestWatcher> watcher_;
  ChildProcess server_;
  std::optional<TrayClient> client_;
  ClientApi api_{ClientLibrary()};
};

struct LayoutCase {
  const char* name;
  std::vector<std::pair<std::string, std::string>> registered;  // folder, store name
  std::vector<std::string> labels;
};

void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.name; }

class TrayLayoutTest : public TrayTest, public ::testing::WithParamInterface<LayoutCase> {};

TEST_P(TrayLayoutTest, MenuListsTheRegisteredStoresBetweenTheFixedItems) {
  for (const auto& [folder, name] : GetParam().registered) {
    Register(env_.MakeFolder(folder), name);
  }
  watcher_.emplace(bus_->Address());
  StartServer();
  EXPECT_EQ(Labels(Item().Layout()), GetParam().labels);
}

const char kNotice[] = "Certificate service \xC2\xA9 Corvane";

INSTANTIATE_TEST_SUITE_P(
    Stores, TrayLayoutTest,
    ::testing::Values(
        LayoutCase{"None", {}, {"Corvane Vellmark", kNotice, "-", "-", "Exit"}},
        LayoutCase{
            "One", {{"main", "Main"}}, {"Corvane Vellmark", kNotice, "-", "Main", "-", "Exit"}},
        // Registry order; a name registered twice shows once, at its first
        // place; '=' stays in the name; '_' is shown, not an access key.
        LayoutCase{"Several",
                   {{"b", "Beta"}, {"a", "A=1"}, {"b2", "Beta"}, {"u", "My_Store"}},
                   {"Corvane Vellmark", kNotice, "-", "Beta", "A=1", "My__Store", "-", "Exit"}}),
    [](const auto& info) { return info.param.name; });

TEST_F(TrayTest, ItemDescribesItselfAsAMenuWithOurIcon) {
  watcher_.emplace(bus_->Address());
  StartServer();
  TrayClient& item = Item();
  EXPECT_EQ(item.StringProperty("Id"), "VellmarkSrv");
  EXPECT_EQ(item.StringProperty("Title"), "Corvane Vellmark");
  EXPECT_EQ(item.StringProperty("Category"), "ApplicationStatus");
  EXPECT_EQ(item.StringProperty("Status"), "Active");
  EXPECT_EQ(item.StringProperty("IconName"), "vellmark");
  EXPECT_TRUE(item.BoolProperty("ItemIsMenu"));
  EXPECT_EQ(item.PixmapSizes(), (std::vector<std::string>{"22x22", "32x32", "48x48"}));
  EXPECT_EQ(CountLines(ServerLog(), "tray icon shown"), 1) << ServerLog();
}

TEST_F(TrayTest, ChoosingAStoreAsksTheManagerToOpenIt) {
  RegisterManagerStandIn();
  std::string first = env_.MakeFolder("first"), main = env_.MakeFolder("main store");
  Register(first, "Main");
  Register(main, "Main");  // the folder read last is the one the item opens
  watcher_.emplace(bus_->Address());
  StartServer();
  Item().Click(4);
  ASSERT_TRUE(Eventually([&] { return !Launches().empty(); })) << ServerLog();
  EXPECT_EQ(Launches(), "argc=2\narg=" + main + "User.pkr\narg=Uiulg\n");
  // The store's pending query is 0 (the tray menu asked to open it).
  Client client(api_);
  ASSERT_EQ(api_.LogIn(client.get(), u"Main", Utf8ToUtf16(main).c_str()), 1);
  EXPECT_EQ(api_.ActivateQuery(client.get()), 0);
  EXPECT_EQ(api_.ActivateQuery(client.get()), -1);
}

TEST_F(TrayTest, ExitIsDisabledWhileARegisteredStoreIsLoggedIn) {
  std::string folder = env_.MakeFolder("main");
  Register(folder, "Main");
  watcher_.emplace(bus_->Address());
  StartServer();
  EXPECT_TRUE(ExitEnabled());
  WriteFile(folder + "VellmarkLock", "");
  EXPECT_FALSE(ExitEnabled());
  Item().Click(ExitId());  // a disabled item does nothing
  ::unlink((folder + "VellmarkLock").c_str());
  EXPECT_TRUE(ExitEnabled());
  // The server is still there.
  Client client(api_);
  EXPECT_EQ(api_.LogIn(client.get(), u"Main", Utf8ToUtf16(folder).c_str()), 1);
}

TEST_F(TrayTest, WrongCallsFromAHostGetErrorsAndChangeNothing) {
  watcher_.emplace(bus_->Address());
  StartServer();
  TrayClient& item = Item();
  int exit_id = ExitId();
  struct Case {
    std::string error;
    const char* expected;
  } cases[] = {
      {item.MenuError("GetLayout", "iias", exit_id + 1, -1, 0), "no menu item"},
      {item.MenuError("GetProperty", "is", -1, "label"), "no menu item"},
      {item.MenuError("GetProperty", "is", 1, "no-such-property"), "has no property"},
      {item.MenuError("AboutToShow", "i", 1000), "no menu item"},
      {item.MenuError("Event", "isvu", exit_id + 1, "clicked", "s", "", 0u), "no menu item"},
      {item.MenuError("GetLayout", "s", "not the arguments"), "GetLayout"},
  };
  for (const Case& c : cases) EXPECT_NE(c.error.find(c.expected), std::string::npos) << c.error;
  // Events nobody asked for, and clicks on items that do nothing.
  EXPECT_EQ(item.MenuError("Event", "isvu", 1, "hovered", "s", "", 0u), "");
  EXPECT_EQ(item.MenuError("Event", "isvu", 3, "clicked", "s", "", 0u), "");  // separator
  EXPECT_EQ(Labels(item.Layout()),
            (std::vector<std::string>{"Corvane Vellmark", kNotice, "-", "-", "Exit"}));
  Client client(api_);
  unsigned char seed[32];
  EXPECT_EQ(api_.GetSeed(client.get(), seed, sizeof seed), 1);
}

TEST_F(TrayTest, ExitStopsTheServerInOrderWhileAClientIsConnected) {
  watcher_.emplace(bus_->Address());
  StartServer();
  Client client(api_);
  unsigned char seed[32];
  ASSERT_EQ(api_.GetSeed(client.get(), seed, sizeof seed), 1);
  Item().Click(ExitId());
  int status = server_.Wait(60000);
  ASSERT_TRUE(WIFEXITED(status)) << ServerLog();
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(CountLines(ServerLog(), "VellmarkSrv: stopped"), 1) << ServerLog();
  EXPECT_EQ(api_.GetSeed(client.get(), seed, sizeof seed), 0);  // the server is gone
}

TEST_F(TrayTest, WatcherThatStartsLaterPicksTheIconUp) {
  StartServer();
  ASSERT_TRUE(Eventually([&] { return CountLines(ServerLog(), "running without a tray") == 1; }))
      << ServerLog();
  EXPECT_NE(ServerLog().find("no StatusNotifierWatcher"), std::string::npos) << ServerLog();
  Client client(api_);
  unsigned char seed[32];
  EXPECT_EQ(api_.GetSeed(client.get(), seed, sizeof seed), 1);
  watcher_.emplace(bus_->Address());
  EXPECT_EQ(Item().StringProperty("Id"), "VellmarkSrv");
  EXPECT_EQ(CountLines(ServerLog(), "running without a tray"), 1) << ServerLog();
}

TEST_F(TrayTest, TrayTurnedOffShowsNoIcon) {
  watcher_.emplace(bus_->Address());
  StartServer({"VELLMARK_TRAY=0"});
  ASSERT_TRUE(Eventually([&] { return CountLines(ServerLog(), "running without a tray") == 1; }));
  EXPECT_NE(ServerLog().find("VELLMARK_TRAY=0"), std::string::npos) << ServerLog();
  Client client(api_);
  unsigned char seed[32];
  EXPECT_EQ(api_.GetSeed(client.get(), seed, sizeof seed), 1);
  EXPECT_TRUE(watcher_->Registered().empty());
}

TEST(TrayWithoutBus, ServerServesAndSaysOnceItHasNoTray) {
  TestEnvironment env;
  ChildProcess server =
      StartServer(env, {"DBUS_SESSION_BUS_ADDRESS=unix:path=" + env.Root() + "none"});
  std::string log = env.Root() + "server.log";
  ASSERT_TRUE(Eventually([&] { return CountLines(ReadFile(log), "running without a tray") == 1; }));
  EXPECT_NE(ReadFile(log).find("no session bus"), std::string::npos) << ReadFile(log);
  ClientApi api(ClientLibrary());
  Client client(api);
  std::string folder = env.MakeFolder("main");
  EXPECT_EQ(api.LogIn(client.get(), u"Main", Utf8ToUtf16(folder).c_str()), 1);
  EXPECT_EQ(server.Terminate(), 0);
  EXPECT_EQ(CountLines(ReadFile(log), "running without a tray"), 1) << ReadFile(log);
}

}  // namespace
}  // namespace vellmark::test
