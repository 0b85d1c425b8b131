// The tray icon over the session bus: a StatusNotifierItem with a
// com.canonical.dbusmenu menu, registered with the desktop's
// StatusNotifierWatcher. Everything that touches the bus runs on the
// icon's own thread; other threads only change the menu state and wake it.
#include <fcntl.h>
#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <thread>

#include "platform/process.h"
#include "platform/tray/internal/dbus_menu.h"
#include "platform/tray/internal/status_notifier_item.h"
#include "platform/tray/internal/tray_menu_state.h"
#include "platform/tray/tray_icon.h"

namespace vellmark::platform {
namespace {

constexpr char kWatcher[] = "org.kde.StatusNotifierWatcher";
constexpr char kWatcherPath[] = "/StatusNotifierWatcher";
// The arg0 filter keeps the bus from delivering owner changes of other names, so
// OnNameOwnerChanged hears only about the watcher.
constexpr char kWatcherMatch[] =
    "type='signal',sender='org.freedesktop.DBus',path='/org/freedesktop/DBus',"
    "interface='org.freedesktop.DBus',member='NameOwnerChanged',"
    "arg0='org.kde.StatusNotifierWatcher'";

std::string ErrnoText(int negative_errno) { return std::strerror(-negative_errno); }

// A pipe whose read end the icon's thread polls, so other threads can
// wake it (to stop, or to publish a menu change).
class WakePipe {
 public:
  WakePipe() {
    // Non-blocking ends let Wake return at once on a full pipe and let Drain stop when the pipe is
    // empty. If the pipe cannot be made, both ends are -1, which the other methods test for and
    // poll skips.
    if (::pipe2(fds_, O_CLOEXEC | O_NONBLOCK) != 0) fds_[0] = fds_[1] = -1;
  }
  WakePipe(const WakePipe&) = delete;
  WakePipe& operator=(const WakePipe&) = delete;
  ~WakePipe() {
    for (int fd : fds_) {
      if (fd >= 0) ::close(fd);
    }
  }
  int ReadEnd() const { return fds_[0]; }
  void Wake() {
    char byte = 1;
    // A write refused because the pipe is full loses nothing: the unread bytes already make the
    // read end readable.
    if (fds_[1] >= 0) (void)!::write(fds_[1], &byte, 1);
  }
  void Drain() {
    char buffer[64];
    while (fds_[0] >= 0 && ::read(fds_[0], buffer, sizeof buffer) > 0) {
    }
  }

 private:
  int fds_[2];
};

class SniTrayIcon final : public TrayIcon {
 public:
  SniTrayIcon(TrayIconSettings settings, TrayIconEvents events)
      : settings_(std::move(settings)),
        events_(std::move(events)),
        state_(settings_.menu),
        menu_(
            state_,
            [this] {
              if (events_.on_popup) events_.on_popup(*this);
            },
            events_.on_command),
        item_(settings_, DBusMenu::kPath) {
    // Started in the body, after every other member is built, because Run uses them from its first
    // step.
    thread_ = std::jthread([this](std::stop_token stop) { Run(stop); });
  }
  ~SniTrayIcon() override {
    // The stop request comes before the wake, so the loop finds it set when poll returns. The join
    // then waits until Run has taken everything off the bus.
    thread_.request_stop();
    wake_.Wake();
    thread_.join();
  }

  void SetEnabled(std::size_t index, bool enabled) override {
    // An unknown index or an unchanged value returns false and wakes nobody. The popup handler may
    // call this on the icon's own thread too, since it only takes the state's lock briefly and
    // writes a byte.
    if (state_.SetEnabled(index, enabled)) wake_.Wake();
  }
  bool Enabled(std::size_t index) const override { return state_.Enabled(index); }

 private:
  void Log(const std::string& line) {
    if (events_.log) events_.log(line);
  }
  void SayHeadless(const std::string& reason) {
    // One flag covers all the reasons, so only the first of them is logged.
    if (said_headless_) return;
    said_headless_ = true;
    Log("running without a tray: " + reason);
  }

  void Run(std::stop_token stop) {
    if (Connect()) Serve(stop);
    // Reached after a failed Connect as well, when some handles are still empty and resetting them
    // does nothing. The slots and exported objects go before the connection they belong to.
    register_slot_.reset();
    name_slot_.reset();
    match_slot_.reset();
    menu_.Unexport();
    item_.Unexport();
    bus_.reset();
  }

  bool Connect() {
    sd_bus* raw = nullptr;
    int r = sd_bus_open_user(&raw);
    if (r < 0) {
      SayHeadless("no session bus (" + ErrnoText(r) + ")");
      return false;
    }
    bus_.reset(raw);
    // Process 4242 asks for org.kde.StatusNotifierItem-4242-1.
    name_ = "org.kde.StatusNotifierItem-" + std::to_string(CurrentProcessId()) + "-1";
    sd_bus_slot* match = nullptr;
    sd_bus_slot* name = nullptr;
    // Each step runs only if the one before succeeded, so r holds the first error. The objects and
    // the watcher match are set up before the name is requested: a watcher told of the name then
    // finds the objects in place, and one that starts meanwhile is noticed. Registration itself
    // waits for OnNameAcquired.
    if ((r = item_.Export(raw)) >= 0 && (r = menu_.Export(raw)) >= 0 &&
        (r = sd_bus_add_match_async(raw, &match, kWatcherMatch, OnNameOwnerChanged, nullptr,
                                    this)) >= 0) {
      match_slot_.reset(match);
      r = sd_bus_request_name_async(raw, &name, name_.c_str(), 0, OnNameAcquired, this);
      name_slot_.reset(name);
    }
    if (r < 0) {
      SayHeadless("cannot put the icon on the session bus (" + ErrnoText(r) + ")");
      return false;
    }
    return true;
  }

  void Serve(const std::stop_token& stop) {
    while (!stop.stop_requested()) {
      int r = sd_bus_process(bus_.get(), nullptr);
      if (r < 0) {
        Log("tray icon gone: the session bus connection ended (" + ErrnoText(r) + ")");
        return;
      }
      // A positive result means some work was done and more may be waiting, so the loop sleeps
      // only once the bus has nothing left.
      if (r > 0) continue;
      // Publishing comes before the poll set is built, so sd_bus_get_events can ask for
      // writability if messages are still queued.
      menu_.PublishChanges();
      pollfd fds[2] = {
          {sd_bus_get_fd(bus_.get()), static_cast<short>(sd_bus_get_events(bus_.get())), 0},
          {wake_.ReadEnd(), POLLIN, 0}};
      if (::poll(fds, 2, PollTimeoutMs()) < 0 && errno != EINTR) return;
      // Draining precedes the next PublishChanges. A wake that arrives after the drain leaves its
      // byte in the pipe and ends the next poll, so its change is not missed.
      if (fds[1].revents != 0) wake_.Drain();
    }
  }

  int PollTimeoutMs() {
    std::uint64_t until = 0;
    // The deadline is an absolute CLOCK_MONOTONIC time in microseconds; UINT64_MAX means there is
    // none, and -1 lets poll wait without limit.
    if (sd_bus_get_timeout(bus_.get(), &until) < 0 || until == UINT64_MAX) return -1;
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    std::uint64_t now_us =
        std::uint64_t(now.tv_sec) * 1000000u + std::uint64_t(now.tv_nsec) / 1000u;
    if (until <= now_us) return 0;
    // Rounded up so poll does not return just short of the deadline: 1500 us left gives (1500 +
    // 999) / 1000 = 2 ms. The cap keeps the value within int; a longer wait simply takes several
    // passes.
    return static_cast<int>(std::min<std::uint64_t>((until - now_us + 999) / 1000, 60000));
  }

  void Register() {
    sd_bus_slot* slot = nullptr;
    int r = sd_bus_call_method_async(bus_.get(), &slot, kWatcher, kWatcherPath, kWatcher,
                                     "RegisterStatusNotifierItem", OnRegistered, this, "s",
                                     name_.c_str());
    // Replacing the slot drops a registration still in flight, so its reply no longer reaches
    // OnRegistered.
    register_slot_.reset(slot);
    if (r < 0) SayHeadless("cannot reach the StatusNotifierWatcher (" + ErrnoText(r) + ")");
  }

  static int OnNameAcquired(sd_bus_message* reply, void* self, sd_bus_error*) {
    auto& icon = *static_cast<SniTrayIcon*>(self);
    if (const sd_bus_error* e = sd_bus_message_get_error(reply)) {
      icon.SayHeadless("cannot take the bus name " + icon.name_ + " (" + e->message + ")");
      return 0;
    }
    icon.Register();
    return 0;
  }

  static int OnRegistered(sd_bus_message* reply, void* self, sd_bus_error*) {
    auto& icon = *static_cast<SniTrayIcon*>(self);
    const sd_bus_error* e = sd_bus_message_get_error(reply);
    if (e == nullptr) {
      // Logs once per watcher: OnNameOwnerChanged clears the flag when the owner changes.
      if (!icon.registered_)
        icon.Log("tray icon shown (registered with the StatusNotifierWatcher)");
      icon.registered_ = true;
    } else if (sd_bus_error_has_name(e, SD_BUS_ERROR_SERVICE_UNKNOWN) ||
               sd_bus_error_has_name(e, SD_BUS_ERROR_NAME_HAS_NO_OWNER)) {
      // Not final, because the match stays installed and a watcher that starts later triggers
      // Register.
      icon.SayHeadless(
          "no StatusNotifierWatcher on the session bus (the icon appears when a panel starts one)");
    } else {
      icon.Log(std::string("the StatusNotifierWatcher refused the tray icon (") + e->message + ")");
    }
    return 0;
  }

  // A watcher came or went: register with each new one.
  static int OnNameOwnerChanged(sd_bus_message* signal, void* self, sd_bus_error*) {
    auto& icon = *static_cast<SniTrayIcon*>(self);
    const char *name = nullptr, *old_owner = nullptr, *new_owner = nullptr;
    if (sd_bus_message_read(signal, "sss", &name, &old_owner, &new_owner) < 0) return 0;
    if (std::string_view(name) != kWatcher) return 0;
    icon.registered_ = false;
    // An empty new owner means the watcher left, so there is nobody to register with yet.
    if (*new_owner != '\0') icon.Register();
    return 0;
  }

  // The order matters: menu_ refers to state_ and item_ to settings_, so those are built earlier
  // and destroyed later.
  TrayIconSettings settings_;
  TrayIconEvents events_;
  TrayMenuState state_;
  DBusMenu menu_;
  StatusNotifierItem item_;
  WakePipe wake_;
  std::string name_;
  sdbus::Bus bus_;
  sdbus::Slot match_slot_, name_slot_, register_slot_;
  // Both flags are used only on the icon's thread, so they need no lock.
  bool said_headless_ = false;
  bool registered_ = false;
  std::jthread thread_;
};

}  // namespace

std::unique_ptr<TrayIcon> CreateTrayIcon(TrayIconSettings settings, TrayIconEvents events) {
  return std::make_unique<SniTrayIcon>(std::move(settings), std::move(events));
}

}  // namespace vellmark::platform
