// Exceptions that travel between server and client.
//
// An exception raised while the server runs an operation goes back as an
// exception response holding its class name and message. EROException is
// the base of the service exceptions that a client re-creates under their
// own class; every other class arrives as ERORemoteException, which keeps
// the server's class name.
#pragma once

#include <string>
#include <typeinfo>

#include "toolkit/util/exception.h"

namespace vellmark::platform {

class EROException : public halvex::Exception {
 public:
  using halvex::Exception::Exception;
  // The name the exception travels under.
  virtual std::string ClassName() const { return "EROException"; }
};

// A failure reported by the server under a class the client does not
// re-create.
class ERORemoteException : public EROException {
 public:
  ERORemoteException(std::string className, const std::string& message)
      : EROException(message), class_name_(std::move(className)) {}
  std::string ClassName() const override { return class_name_; }

 private:
  std::string class_name_;
};

// Failures of the connection itself: no server, busy, connection lost.
class EChannelError : public EROException {
 public:
  using EROException::EROException;
  std::string ClassName() const override { return "EChannelError"; }
};

// The server had closed the connection before it took the whole request
// (it closes connections left idle): nothing of the request was carried
// out, so it may be sent again on a new connection.
class ERequestNotDelivered : public EChannelError {
 public:
  ERequestNotDelivered()
      : EChannelError("The server closed the connection before taking the request") {}
  std::string ClassName() const override { return "ERequestNotDelivered"; }
};

// Every connection slot stayed taken for the whole busy timeout.
class EPipeBusy : public EChannelError {
 public:
  EPipeBusy() : EChannelError("Named Pipe Server is Busy") {}
  std::string ClassName() const override { return "EPipeBusy"; }
};

// The name an exception travels under: ClassName() for the remotable ones,
// otherwise the unqualified C++ class name.
std::string TransportClassName(const std::exception& e);

}  // namespace vellmark::platform
