/*
 * Rethrows a received exception response locally, matching the class name exactly; an unlisted
 * class keeps its name and text inside the generic exception.
 */
#include "contract/exceptions.h"

namespace vellmark::contract {

void RaiseRemoteException(const platform::Message& response) {
  const std::string& cls = response.ExceptionClass();
  const std::string& text = response.ExceptionText();
  if (cls == "EStoreNotFound") throw EStoreNotFound(text);
  if (cls == "EAlreadyLoggedIn") throw EAlreadyLoggedIn(text);
  throw platform::ERORemoteException(cls, text);
}

}  // namespace vellmark::contract
