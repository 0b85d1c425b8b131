// Server-side invokers: one invoke routine per operation reads the
// in-parameters by name, calls the service object through its interface,
// and builds the response ("<Operation>Response") with "Result" first and
// then the out-parameters. An unknown operation raises EROException; the
// pipe server turns any exception into an exception response.
#pragma once

#include "contract/interfaces.h"
#include "platform/message.h"

namespace vellmark {

struct TYarrow_Invoker {
  static platform::Message Invoke(IYarrow& service, const platform::Message& request);
};

struct TVellmarkSrvc_Invoker {
  static platform::Message Invoke(IVellmarkSrvc& service, const platform::Message& request);
};

}  // namespace vellmark
