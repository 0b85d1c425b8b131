// The files tests read: committed fixtures and vectors, found from the
// source tree the tests were built from.
//
//   std::string pem = ReadFile(FixturePath("mp/dl/dsa_1024_160.pem"));
#pragma once

#include <string>
#include <string_view>

namespace halvex::test {

// The whole file, as bytes; std::runtime_error naming the path when it
// cannot be read.
std::string ReadFile(const std::string& path);

// <source tree>/<relative>.
std::string SourcePath(std::string_view relative);
// <source tree>/tests/fixtures/<relative>.
std::string FixturePath(std::string_view relative);

}  // namespace halvex::test
