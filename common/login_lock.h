// The login lock of a store: the file "<folder>VellmarkLock" whose
// existence marks the store as logged in (TCvVellmarkPaths::LockFileName).
//
// The server creates it in one atomic step, so of two logins to one folder
// (under any name or spelling) exactly one wins, and writes into it who
// holds the login: the server process (with its start time, so a later
// process with the same id is not taken for it), the client's process and
// the connection. Existence alone still counts as logged in; the text only
// lets a server clear a lock whose server has gone (killed, crashed) and
// lets people see who holds a store. A lock with any other text (made by
// hand or by the manager program) is never cleared.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/process.h"

namespace vellmark {

struct TLoginOwner {
  platform::ProcessIdentity server;
  int client_pid = 0;
  std::uint64_t connection = 0;

  // One line: "VellmarkSrv pid=.. start=.. client=.. connection=..".
  std::string Text() const;
  static std::optional<TLoginOwner> Parse(const std::string& text);
  // This server process, for a client and connection.
  static TLoginOwner Here(int client_pid, std::uint64_t connection);
};

class LoginLock {
 public:
  LoginLock() = delete;

  // Creates the lock file recording owner, unless one exists: false then.
  // Raises halvex::Exception with the file-system error otherwise.
  static bool Create(const std::u16string& folder, const TLoginOwner& owner);
  // The owner recorded in the lock file; nullopt when there is no lock or
  // it was not made by a server.
  static std::optional<TLoginOwner> Owner(const std::u16string& folder);
  // Deletes the lock file when it was made by a server process that no
  // longer runs; true when it did.
  static bool ClearStale(const std::u16string& folder);
  // Deletes the lock file only when it still records exactly owner.
  static void DeleteIfOwned(const std::u16string& folder, const TLoginOwner& owner);
};

}  // namespace vellmark
