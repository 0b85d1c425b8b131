/*
 * Picks the registered factory for a request, checking the library before the service.
 */
#include "contract/class_factories.h"

#include "contract/contract_names.h"
#include "platform/remote_exception.h"

namespace vellmark {

platform::Message ClassFactories::Dispatch(const platform::Message& request) const {
  if (request.Library() != contract::kLibraryName) {
    throw platform::EROException("Unknown service library \"" + request.Library() + "\"");
  }
  auto it = factories_.find(request.Service());
  if (it == factories_.end()) {
    throw platform::EROException("Unknown service \"" + request.Service() + "\"");
  }
  // The map is read without a lock, so Register and Clear must not run alongside Dispatch.
  return it->second(request);
}

}  // namespace vellmark
