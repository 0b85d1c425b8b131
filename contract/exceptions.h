// The contract's two service exceptions. They carry only a message and
// reach the client under their own class.
#pragma once

#include "platform/message.h"
#include "platform/remote_exception.h"

namespace vellmark {

class EStoreNotFound : public platform::EROException {
 public:
  EStoreNotFound() : EROException("Store not found") {}
  explicit EStoreNotFound(const std::string& message) : EROException(message) {}
  std::string ClassName() const override { return "EStoreNotFound"; }
};

class EAlreadyLoggedIn : public platform::EROException {
 public:
  using EROException::EROException;
  std::string ClassName() const override { return "EAlreadyLoggedIn"; }
};

namespace contract {

// Raises the exception an exception response carries: the registered
// classes under their own class, any other as ERORemoteException.
[[noreturn]] void RaiseRemoteException(const platform::Message& response);

}  // namespace contract
}  // namespace vellmark
