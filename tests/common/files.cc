/*
 * Reads whole files and builds paths below VELLMARK_SOURCE_DIR, with FixturePath going through
 * SourcePath.
 */
#include "tests/common/files.h"

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace halvex::test {

std::string ReadFile(const std::string& path) {
  // Binary mode keeps line endings as stored, which DER and other byte fixtures need.
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot open " + path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string SourcePath(std::string_view relative) {
  return std::string(VELLMARK_SOURCE_DIR) + "/" + std::string(relative);
}

std::string FixturePath(std::string_view relative) {
  return SourcePath("tests/fixtures/" + std::string(relative));
}

}  // namespace halvex::test
