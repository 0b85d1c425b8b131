// The fixed table of well-known object identifier names used when the
// registry has no name for an OID.
#pragma once

#include <span>

namespace halvex {

struct BuiltInOID {
  const char* dotted;
  const char* name;
};

std::span<const BuiltInOID> BuiltInOIDs();

}  // namespace halvex
