// The server's class factories: one per service name, each with the
// service's invoker and a creator that makes a fresh service object for
// every call. Dispatch() routes a request of the library "VellmarkSrv" to
// its service; an unknown library or service raises EROException.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "platform/message.h"

namespace vellmark {

class ClassFactories {
 public:
  template <class Interface>
  using Creator = std::function<std::unique_ptr<Interface>()>;
  template <class Interface>
  using Invoke = platform::Message (*)(Interface&, const platform::Message&);

  template <class Interface>
  void Register(const std::string& service, Creator<Interface> creator, Invoke<Interface> invoke) {
    factories_[service] = [creator = std::move(creator), invoke](const platform::Message& q) {
      std::unique_ptr<Interface> object = creator();
      return invoke(*object, q);
    };
  }
  void Clear() { factories_.clear(); }

  platform::Message Dispatch(const platform::Message& request) const;

 private:
  std::map<std::string, std::function<platform::Message(const platform::Message&)>> factories_;
};

}  // namespace vellmark
