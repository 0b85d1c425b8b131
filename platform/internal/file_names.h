// The check every system's file helpers make first: a path holding a NUL
// byte would be read by the system as a shorter name.
#pragma once

#include <string>

namespace vellmark::platform {

inline bool HoldsNul(const std::string& path) { return path.find('\0') != std::string::npos; }

// Raises halvex::Exception "Invalid file name "<path up to the NUL>...": it
// holds a NUL character" for such a path.
void CheckNoNul(const std::string& path);

}  // namespace vellmark::platform
