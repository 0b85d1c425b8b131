// The tray menu and the main form's handlers in one process: a stand-in
// icon records what the form shows and lets the test open the menu and
// choose items; the store registry is the real one over a temporary
// per-user registry, with a launcher that records each manager start.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "common/vellmark_paths.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "server/server_form.h"
#include "server/trusted_certificate_store.h"
#include "tests/common/x509_environment.h"

namespace vellmark {
namespace {

using platform::TrayMenuItem;
using platform::Utf8ToUtf16;

// Keeps settings and events public so a test can read the menu and fire the events as a desktop
// would. An index outside the menu raises through at().
class StandInIcon : public platform::TrayIcon {
 public:
  StandInIcon(platform::TrayIconSettings s, platform::TrayIconEvents e)
      : settings(std::move(s)), events(std::move(e)) {}
  void SetEnabled(std::size_t index, bool enabled) override {
    settings.menu.at(index).enabled = enabled;
  }
  bool Enabled(std::size_t index) const override { return settings.menu.at(index).enabled; }

  platform::TrayIconSettings settings;
  platform::TrayIconEvents events;
};

// The variable exists only so that the registration runs before main starts the tests. GoogleTest
// takes ownership of the environment and deletes it.
const auto* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new halvex::test::X509Environment);

// A store whose file holding "bad" fails to load (any other is taken as
// empty).
class CheckedStore : public TrustedCertificateStore {
 public:
  // The whole text must equal "bad", so even a trailing newline would make it pass. A missing file
  // reads as empty and passes as well.
  void LoadFromFile(const std::string& file) override {
    std::ifstream in(file);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    if (text == "bad") throw halvex::Exception("store file failed its check");
  }
};

// Gives each test its own folder tree, store registry, loop and form. The member order matters:
// form_ is destroyed before the loop and stores it was given, and the vectors filled by the
// callbacks outlive both.
class ServerFormTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X characters, so this must be a writable array and
    // not a pointer to a literal.
    char pattern[] = "/tmp/vellmark-tray-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    root_ = std::string(pattern) + "/";
    ::setenv("XDG_CONFIG_HOME", (root_ + "config").c_str(), 1);
    ::unsetenv("VELLMARK_TRAY");
  }
  // Runs before the members are destroyed, so the form and stores still exist when their folders
  // go.
  void TearDown() override { std::filesystem::remove_all(root_); }

  std::string Folder(const std::string& name) {
    std::filesystem::create_directories(root_ + name);
    return root_ + name + "/";
  }
  // The folder is the value's name and the display name its data. Two folders may therefore share
  // a display name, while registering a folder again replaces its name.
  void Register(const std::string& folder, const std::string& name) {
    platform::Registry::ForCurrentUser().WriteValue(TCvVellmarkPaths::kStoresKey,
                                                    Utf8ToUtf16(folder), Utf8ToUtf16(name),
                                                    platform::Registry::Overwrite::Yes);
  }
  // Loads the registered stores and creates the form, as start-up does.
  TServerForm& Start() {
    // Loading comes first so that the form starts with the registered stores already opened, or
    // already failed.
    stores_.LoadStores();
    form_ = std::make_unique<TServerForm>(
        stores_, loop_, [this](const std::string& line) { log_.push_back(line); },
        [this](platform::TrayIconSettings s, platform::TrayIconEvents e) {
          auto icon = std::make_unique<StandInIcon>(std::move(s), std::move(e));
          // The plain pointer is kept before ownership passes to the caller of this factory. It is
          // valid only as long as that owner keeps the icon, and stays null when the factory is
          // not called.
          icon_ = icon.get();
          return icon;
        });
    form_->FormCreate();
    return *form_;
  }
  // Shows the menu as one list in display order, with "-" for a separator.
  std::vector<std::string> Captions() {
    std::vector<std::string> out;
    for (const TrayMenuItem& item : icon_->settings.menu) {
      out.push_back(item.kind == TrayMenuItem::Kind::Separator ? "-" : item.caption);
    }
    return out;
  }
  bool ExitEnabled() {
    // The popup event has to come first: it lets the form bring the Exit item up to date, and
    // reading the flag alone would give the state of the last popup.
    icon_->events.on_popup(*icon_);
    return icon_->Enabled(form_->Menu()->Exit1());
  }
  // Runs what the icon's events posted to the main loop.
  void RunPosted() {
    // Quit is queued behind the work already posted, so the loop handles that work and then
    // returns instead of waiting for more.
    loop_.Post([this] { loop_.Quit(); });
    loop_.Run();
  }

  std::string root_;
  std::vector<std::u16string> launches_;
  std::vector<std::string> log_;
  StoreRegistry stores_{[] { return std::make_unique<CheckedStore>(); },
                        [this](const std::u16string& folder) { launches_.push_back(folder); }};
  platform::MainLoop loop_;
  std::unique_ptr<TServerForm> form_;
  StandInIcon* icon_ = nullptr;
};

// Two folders share the name Beta. One item is expected for them, in the place of the first but
// with the folder of the later one, b2/. The equals sign in "Alpha=1" checks that such a name
// comes back from the registry whole.
TEST_F(ServerFormTest, MenuHoldsTheFixedItemsAroundTheRegisteredStores) {
  Register(Folder("b"), "Beta");
  Register(Folder("a"), "Alpha=1");
  Register(Folder("b2"), "Beta");
  Start();
  EXPECT_EQ(Captions(), (std::vector<std::string>{"Corvane Vellmark", TTrayMenu::kNoticeCaption,
                                                  "-", "Beta", "Alpha=1", "-", "Exit"}));
  // Indexes count fixed items and separators too: 0 to 2 are the head, 3 and 4 the stores, 5 a
  // separator, 6 Exit. StoreAt uses the same numbering and gives null for a separator.
  EXPECT_EQ(form_->Menu()->Exit1(), 6u);
  EXPECT_EQ(form_->Menu()->StoreAt(3)->folder, Utf8ToUtf16(root_ + "b2/"));
  EXPECT_EQ(form_->Menu()->StoreAt(4)->name, u"Alpha=1");
  EXPECT_EQ(form_->Menu()->StoreAt(5), nullptr);
  EXPECT_EQ(icon_->settings.title, "Corvane Vellmark");
  EXPECT_EQ(icon_->settings.icon_name, "vellmark");
  ASSERT_EQ(icon_->settings.pixmaps.size(), 3u);
  for (const auto& p : icon_->settings.pixmaps) {
    EXPECT_EQ(p.argb.size(), static_cast<std::size_t>(p.width * p.height));
    // The top byte of an ARGB pixel is its alpha.
    EXPECT_EQ(p.argb[0] >> 24, 0u) << "the corners are transparent";
    // Row times width plus column: for 22x22 that is 11 * 22 + 11 = 253. The division comes first,
    // so the row is a whole number.
    std::size_t centre = static_cast<std::size_t>(p.height / 2 * p.width + p.width / 2);
    EXPECT_EQ(p.argb[centre] >> 24, 0xFFu) << "the middle is opaque";
  }
}

TEST_F(ServerFormTest, ExitFollowsTheLockFilesOfRegisteredStoresOnly) {
  std::string main = Folder("main"), other = Folder("other");
  Register(main, "Main");
  Start();
  EXPECT_TRUE(ExitEnabled());
  // A store opened by a client in a folder that is not registered.
  ASSERT_NE(stores_.FindOrCreateStore(u"Other", Utf8ToUtf16(other))->LogIn(), -1);
  EXPECT_TRUE(ExitEnabled());
  TStoreModule* m = stores_.FindOrCreateStore(u"Main", Utf8ToUtf16(main));
  ASSERT_NE(m->LogIn(), -1);
  EXPECT_FALSE(ExitEnabled());
  // The module has not logged out, so an enabled Exit afterwards shows that the file on disk
  // decides and not the module's own state.
  std::filesystem::remove(main + "VellmarkLock");  // by hand
  EXPECT_TRUE(ExitEnabled());
}

TEST_F(ServerFormTest, StoreItemOpensTheRegisteredStoreAndStartsTheManagerUnlessLoggedIn) {
  std::string main = Folder("main");
  Register(main, "Main");
  Start();
  // A client plants a module of the same name in another folder.
  TStoreModule* planted = stores_.FindOrCreateStore(u"Main", Utf8ToUtf16(Folder("planted")));
  // Handle 0 is the module loaded by Start, before the planted one was added.
  TStoreModule* registered = stores_.StoreByHandle(0);
  form_->StoreItemClick(3);
  EXPECT_EQ(launches_, std::vector<std::u16string>{Utf8ToUtf16(main)});
  // 0 from the registered module and -1 from the planted one show which of them the click reached;
  // a lookup by name alone could have picked either.
  EXPECT_EQ(registered->TakeQuery(), 0);
  EXPECT_EQ(planted->TakeQuery(), -1);
  ASSERT_NE(registered->LogIn(), -1);
  form_->StoreItemClick(3);
  EXPECT_EQ(launches_.size(), 1u) << "logged in: no second start";
  // The click still leaves its query with the logged-in module, although no manager is started.
  EXPECT_EQ(registered->TakeQuery(), 0);
}

TEST_F(ServerFormTest, StoreThatFailedToLoadGetsNoPhantomModule) {
  std::string bad = Folder("bad");
  // The temporary stream closes at the end of the statement, so the content is on disk before
  // Start loads it.
  std::ofstream(bad + "User.scl") << "bad";
  Register(bad, "Bad");
  Start();
  ASSERT_EQ(stores_.Count(), 0u);
  // The menu item comes from the registration, so it is there at index 3 although no module was
  // loaded.
  form_->StoreItemClick(3);
  EXPECT_EQ(stores_.Count(), 0u);
  EXPECT_TRUE(launches_.empty());
  // Mended on disk, the next choice opens it with its registered folder.
  std::ofstream(bad + "User.scl") << "good";
  form_->StoreItemClick(3);
  ASSERT_EQ(stores_.Count(), 1u);
  EXPECT_EQ(stores_.StoreByHandle(0)->StorePath(), Utf8ToUtf16(bad));
  EXPECT_EQ(launches_, std::vector<std::u16string>{Utf8ToUtf16(bad)});
}

TEST_F(ServerFormTest, ChosenItemsRunOnTheMainLoopAndExitEndsIt) {
  Register(Folder("main"), "Main");
  Start();
  // With one store, 0 to 4 are every item except Exit at 5. Exit is left for later because it
  // would end the loop.
  for (std::size_t index : {0u, 1u, 2u, 3u, 4u}) icon_->events.on_command(index);
  EXPECT_TRUE(launches_.empty()) << "nothing runs on the icon's thread";
  RunPosted();
  EXPECT_EQ(launches_.size(), 1u);  // the store item only
  icon_->events.on_command(form_->Menu()->Exit1());
  // Returns only because Exit asked the loop to quit; without that the test would hang here.
  EXPECT_EQ(loop_.Run(), 0);  // Exit1Click ended the loop
}

TEST_F(ServerFormTest, TrayOffMakesNoIconAndSaysSo) {
  ::setenv("VELLMARK_TRAY", "0", 1);
  // The variable must be set before this call, as the form decides about the icon while it is
  // being created.
  Start();
  EXPECT_EQ(icon_, nullptr);
  EXPECT_EQ(form_->Tray(), nullptr);
  EXPECT_EQ(log_, std::vector<std::string>{"running without a tray: VELLMARK_TRAY=0"});
  ::unsetenv("VELLMARK_TRAY");
}

}  // namespace
}  // namespace vellmark
