// Reading GeneralName nodes as they are (without converting them into
// records): the octets of a string alternative and the Name of a
// directoryName, implicitly tagged or wrapped.
#pragma once

#include <string_view>

#include "toolkit/asn1/node/asn1_node.h"

namespace halvex::x509_nodes {

// GeneralName alternatives (context tag numbers).
enum TNameForm : std::uint32_t {
  kOtherName = 0,
  kRFC822Name = 1,
  kDNSName = 2,
  kX400Address = 3,
  kDirectoryName = 4,
  kEDIPartyName = 5,
  kURI = 6,
  kIPAddress = 7,
  kRegisteredID = 8,
  kFormCount = 9,
};

// The octets of a string alternative: the node's own contents when it is
// implicitly tagged, those of its one child when it is wrapped.
std::string_view NameValue(const TASN1Struct* name);

// The RDNSequence of a directoryName alternative, or nullptr.
const TASN1Struct* DirectoryNameOf(const TASN1Struct* name);

// The last directoryName of a GeneralNames list, or nullptr.
const TASN1Struct* LastDirectoryName(const TASN1Struct* names);

}  // namespace halvex::x509_nodes
