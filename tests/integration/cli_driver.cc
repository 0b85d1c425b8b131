// A second client process for the tests: loads the client library with
// dlopen and runs one scripted action, printing its result on stdout.
//   cli_driver sign-request STORE REQUEST_FILE CAPACITY OUT_FILE
//       SignCertReq; writes the answer to OUT_FILE and prints its length.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/text.h"
#include "tests/integration/harness.h"

using namespace vellmark::test;
using vellmark::platform::Utf8ToUtf16;

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) return 2;
  ClientApi api(ClientLibrary());
  Client client(api);
  if (!client) {
    std::puts("no-client");
    return 1;
  }
  if (args[0] == "sign-request" && args.size() == 5) {
    std::string request = ReadFile(args[2]);
    std::vector<char> buffer(static_cast<std::size_t>(std::atoi(args[3].c_str())) + 1);
    std::int32_t length = std::atoi(args[3].c_str());
    std::fprintf(stdout, "waiting\n");
    std::fflush(stdout);
    api.SignCertReq(client.get(), Utf8ToUtf16(args[1]).c_str(), request.data(),
                    static_cast<std::int32_t>(request.size()), buffer.data(), &length);
    WriteFile(args[4],
              std::string(buffer.data(), static_cast<std::size_t>(length > 0 ? length : 0)));
    std::fprintf(stdout, "%d\n", length);
    return 0;
  }
  return 2;
}
