// The listening socket systemd hands to a program it starts for a socket
// unit (vellmark.socket): the LISTEN_FDS protocol, in which LISTEN_PID
// names the process meant and LISTEN_FDS counts the descriptors passed
// from 3 on. It is three environment variables and descriptor numbers, so
// no library is needed.
#pragma once

#include <string>

#include "toolkit/util/exception.h"

namespace vellmark::platform {

// Descriptors were handed over, but not the one socket the program serves.
class EHandedSocket : public halvex::Exception {
 public:
  using halvex::Exception::Exception;
};

// The listening Unix stream socket bound to `path` that systemd handed to
// this process, or -1 when none was handed over (no LISTEN_FDS, or ones
// meant for another process). Raises EHandedSocket, saying what was found,
// when descriptors were handed over but they are not exactly one listening
// Unix stream socket bound to `path`. The variables are removed from the
// environment in every case, so programs started later do not take them;
// the socket is made close-on-exec.
int TakeHandedListeningSocket(const std::string& path);

}  // namespace vellmark::platform
