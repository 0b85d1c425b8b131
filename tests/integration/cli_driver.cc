// A second client process for the tests: loads the client library with
// dlopen and runs one scripted action, printing its result on stdout.
//   cli_driver sign-request STORE REQUEST_FILE CAPACITY OUT_FILE
//       SignCertReq; writes the answer to OUT_FILE and prints its length.
//   cli_driver login-and-wait STORE FOLDER
//       LogIn, prints "logged-in" (or "refused"), then waits to be killed.
//   cli_driver shared-client THREADS CALLS
//       THREADS threads make CALLS mixed calls each on one client object;
//       prints the number of wrong results.
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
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
  if (args[0] == "login-and-wait" && args.size() == 3) {
    bool in = api.LogIn(client.get(), Utf8ToUtf16(args[1]).c_str(), Utf8ToUtf16(args[2]).c_str());
    std::puts(in ? "logged-in" : "refused");
    std::fflush(stdout);
    for (;;) ::pause();
  }
  if (args[0] == "shared-client" && args.size() == 3) {
    int threads = std::atoi(args[1].c_str()), calls = std::atoi(args[2].c_str());
    std::atomic<long> wrong{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
      workers.emplace_back([&, t] {
        for (int k = 0; k < calls; ++k) {
          std::string der =
              TestCertificate(static_cast<std::uint32_t>(t * 100000 + k), 100 + k % 500);
          auto len = static_cast<std::int32_t>(der.size());
          unsigned char seed[32];
          wrong += api.GetSeed(client.get(), seed, 32) != 1;
          wrong += api.FindCert(client.get(), der.data(), len) != 0;
          wrong += api.ActivateQuery(client.get()) != -1;  // no login: "Store not found"
        }
      });
    }
    for (auto& w : workers) w.join();
    std::printf("%ld\n", wrong.load());
    return 0;
  }
  return 2;
}
