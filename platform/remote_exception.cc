/*
 * Chooses the name an exception is sent under: EROException objects supply their own, others get
 * their runtime type name, demangled and shortened.
 */
#include "platform/remote_exception.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>

namespace vellmark::platform {

std::string TransportClassName(const std::exception& e) {
  if (const auto* remotable = dynamic_cast<const EROException*>(&e)) {
    return remotable->ClassName();
  }
  const char* mangled = typeid(e).name();
  int status = 0;
  // __cxa_demangle allocates with malloc, hence std::free.
  std::unique_ptr<char, void (*)(void*)> demangled(
      abi::__cxa_demangle(mangled, nullptr, nullptr, &status), std::free);
  // The mangled name stands in when demangling fails.
  std::string name = status == 0 && demangled ? demangled.get() : mangled;
  auto colon = name.rfind("::");
  return colon == std::string::npos ? name : name.substr(colon + 2);
}

}  // namespace vellmark::platform
