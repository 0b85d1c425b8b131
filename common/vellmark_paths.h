// Installation paths and lock files, shared by the server and the client
// library: the registered stores, where the manager program and the server
// program are installed, and the lock file that marks a logged-in store.
//
// Registry keys (per user, platform/registry.h):
//   SOFTWARE\Corvane\HalvexII\Vellmark     value name = store folder, data = store name
//   SOFTWARE\Corvane\HalvexII\VellmarkApp  "Vellmark" = manager program, "VellmarkSrv" = server
// A registry that cannot be read makes the readers give empty results and
// the writers do nothing; the error goes to the error sink, if one is set.
// Store folders are prefixes used exactly as given: the lock file of
// folder F is F + "VellmarkLock".
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace vellmark {

class TCvVellmarkPaths {
 public:
  TCvVellmarkPaths() = delete;

  static constexpr char kStoresKey[] = "SOFTWARE\\Corvane\\HalvexII\\Vellmark";
  static constexpr char kAppKey[] = "SOFTWARE\\Corvane\\HalvexII\\VellmarkApp";

  // True when the stores key can be opened (the registry is readable).
  static bool OpenStoresKey();
  // Store folders in registry order; list unchanged when unopenable.
  static void GetStorePaths(std::vector<std::u16string>& list);
  static std::u16string ReadStoreName(const std::u16string& folder);
  // (name, folder) in registry order; a name seen twice keeps the folder
  // read last, at the place it was first seen; empty value names are left out.
  static void GetStoreMenuList(std::vector<std::pair<std::u16string, std::u16string>>& list);

  static std::string GetManagerPath();
  static std::string GetServerPath();
  // Write only when no value is recorded yet.
  static void SetManagerPath(const std::string& path);
  static void SetServerPath(const std::string& path);

  // Creates (or empties) the lock file; raises halvex::Exception with the
  // file-system error when it cannot.
  static void CreateLock(const std::u16string& folder);
  static bool LockExists(const std::u16string& folder);
  // Failures are ignored.
  static void DeleteLock(const std::u16string& folder);
  static std::string LockFileName(const std::u16string& folder);

  // Where registry errors are reported (the server logs them).
  static void SetErrorSink(std::function<void(const std::string&)> sink);
};

}  // namespace vellmark
