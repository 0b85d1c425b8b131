/*
 * Writes lines to stderr and, when recorded, to a file that is opened anew for each line. One
 * mutex guards both outputs and the path.
 */
#include "server/server_log.h"

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>

#include "platform/process.h"

namespace vellmark {

namespace {

constexpr std::uintmax_t kMaxLogBytes = 1u << 20;

std::string Now() {
  std::time_t t = std::time(nullptr);
  std::tm local{};
  localtime_r(&t, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return text;
}

}  // namespace

void ServerLog::Line(const std::string& text) {
  std::lock_guard<std::mutex> lock(mutex_);
  // A reader of stderr that has gone makes this fail quietly (SIGPIPE is
  // ignored): the server goes on.
  std::fprintf(stderr, "VellmarkSrv: %s\n", text.c_str());
  std::fflush(stderr);
}

void ServerLog::Record(const std::string& text) {
  // Called before taking the mutex, which Line() locks itself; std::mutex is not recursive, so the
  // other order would deadlock.
  Line(text);
  std::lock_guard<std::mutex> lock(mutex_);
  if (!file_.empty()) AppendToFile(text);
}

void ServerLog::SetFile(std::string path) {
  std::lock_guard<std::mutex> lock(mutex_);
  file_ = std::move(path);
}

void ServerLog::AppendToFile(const std::string& text) {
  std::error_code error;
  std::uintmax_t size = std::filesystem::file_size(file_, error);
  // A missing file sets error and skips the move. The size is tested before writing, so a file of
  // exactly 1048576 bytes still takes this line.
  if (!error && size > kMaxLogBytes) std::filesystem::rename(file_, file_ + ".old", error);
  std::ofstream out(file_, std::ios::app);
  out << Now() << " VellmarkSrv[" << platform::CurrentProcessId() << "]: " << text << "\n";
}

}  // namespace vellmark
