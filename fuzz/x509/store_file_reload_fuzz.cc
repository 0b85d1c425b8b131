// The server's reloads of a store file (server/store_module.cc, in
// process): a store module opened on a folder whose "User.scl" is a signed
// image of three certificates, then the file replaced by arbitrary bytes
// and the store logged in and out. Each reload either takes the new file
// (which then verifies as an image) or raises and leaves the module
// serving exactly the old certificates; a log-out never leaves the lock
// file behind.
#include <unistd.h>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "server/store_module.h"
#include "server/trusted_certificate_store.h"
#include "tests/common/x509_start.h"
#include "toolkit/asn1/module/asn1_module.h"
#include "toolkit/asn1/node/asn1_pool.h"
#include "toolkit/asn1/values/node_values.h"
#include "toolkit/util/exception.h"
#include "toolkit/x509/store_file/store_image.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

std::string Fixture(const char* name) {
  std::ifstream file(std::string(VELLMARK_SOURCE_DIR) + "/tests/fixtures/x509/store_file/" + name,
                     std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), {});
}

void Write(const std::string& path, std::string_view bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(bytes.data(), std::streamsize(bytes.size()));
}

struct TSetup {
  std::string Folder, Good, Leaf;
  TSetup() {
    halvex::test::StartX509Toolkit();
    Folder = (std::filesystem::temp_directory_path() /
              ("store_file_reload_fuzz." + std::to_string(::getpid())))
                 .string() +
             "/";
    std::filesystem::create_directories(Folder);
    static std::string folder = Folder;
    std::atexit([] { std::filesystem::remove_all(folder); });
    Good = Fixture("openssl_rsa_sha256.scl");
    Leaf = Fixture("leaf.der");
    Check(!Good.empty() && !Leaf.empty());
  }
};

std::string Listed(vellmark::TStoreModule& module) {
  std::string out;
  module.AppendCACerts(out);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const TSetup setup;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::string file = setup.Folder + "User.scl";
  Write(file, setup.Good);
  vellmark::TStoreModule module(std::make_unique<vellmark::TrustedCertificateStore>(),
                                vellmark::ManagerLauncher());
  module.Bind(u"Fuzz", std::u16string(setup.Folder.begin(), setup.Folder.end()), 0);
  module.LoadStoreFileIfPresent();
  const std::string roots = Listed(module);
  Check(module.HasCert(setup.Leaf));

  Write(file, bytes);
  bool valid = false;
  try {
    valid = halvex::TStoreImage::Decode(bytes).SignatureValid();
  } catch (const halvex::Exception&) {
  }
  const auto served = [&](bool loaded) {
    // The new file whole, or the old contents exactly.
    if (!loaded) {
      Check(Listed(module) == roots);
      Check(module.HasCert(setup.Leaf));
    }
  };
  bool loaded = true;
  try {
    Check(module.LogIn() == 0);
  } catch (const std::exception&) {
    loaded = false;
  }
  Check(!loaded || valid);
  served(loaded);
  Check(!std::filesystem::exists(setup.Folder + "VellmarkLock") || loaded);
  if (loaded) {
    try {
      module.LogOut();
    } catch (const std::exception&) {
      Check(false);  // the same file loaded a moment ago
    }
  }
  Check(!std::filesystem::exists(setup.Folder + "VellmarkLock"));
  return 0;
}
