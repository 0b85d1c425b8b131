// The server's log. Every line goes to stderr as "VellmarkSrv: <text>".
// Lines about starting and stopping, above all why a start failed, are
// also appended to "VellmarkSrv.log" in the server's data folder, with the
// time and the process id: a server started by the client library has no
// terminal, and this is where its user finds out why it did not come up.
// The file is kept below 1 MiB by moving it to "VellmarkSrv.log.old".
#pragma once

#include <mutex>
#include <string>

namespace vellmark {

class ServerLog {
 public:
  static constexpr char kFileName[] = "VellmarkSrv.log";

  // To stderr only.
  void Line(const std::string& text);
  // To stderr and, once SetFile was called, to the file.
  void Record(const std::string& text);
  void SetFile(std::string path);

 private:
  void AppendToFile(const std::string& text);

  std::mutex mutex_;
  std::string file_;
};

}  // namespace vellmark
