/*
 * Gives tests a private scratch folder and whole-file byte access. The folder lives as long as its
 * object: the constructor makes it and keeps its path with a trailing slash, so file names can be
 * appended directly, and the destructor deletes the whole tree.
 */
#include "tests/random/yarrow_test_support.h"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

namespace halvex::test {

TempDir::TempDir() {
  // A new folder of the user's own under the system's temporary folder.
  namespace fs = std::filesystem;
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    fs::path dir = fs::temp_directory_path() / ("yarrow-test-" + std::to_string(random()));
    std::error_code error;
    // False without an error if the name is already taken, so a collision just draws another
    // number.
    if (fs::create_directory(dir, error)) {
      fs::permissions(dir, fs::perms::owner_all, error);
      root_ = dir.generic_string() + "/";
      return;
    }
  }
  throw std::runtime_error("cannot create a temporary folder");
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(root_, ignored);
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void WriteAll(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

unsigned FileMode(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return 0;
  // Drops the file-type bits: 0100600 becomes 0600.
  return st.st_mode & 07777;
}

}  // namespace halvex::test
