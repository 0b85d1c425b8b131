/*
 * Turns a request message into a call on a service object, and the outcome of that call into a
 * response message. Each Invoke hands its interface's table to Run, which finds a routine by
 * operation name; the routine reads the in-parameters, calls the service and fills the message
 * made by Response. Nothing here catches exceptions, so a failed read or service call leaves
 * Invoke without a response. Only the tables outlive a call.
 */
#include "contract/invokers.h"

#include <map>
#include <string_view>

#include "contract/contract_names.h"
#include "platform/remote_exception.h"
#include "toolkit/util/wipe.h"

namespace vellmark {

namespace {

using platform::Message;
using platform::MessageKind;

// Echoes the request's service and appends the suffix to its operation, so "GetSeed" is answered
// by "GetSeedResponse". The client's Send compares this name with its request and refuses any
// other.
Message Response(const Message& request) {
  return Message(MessageKind::Response, contract::kLibraryName, request.Service(),
                 request.Operation() + contract::kResponseSuffix);
}

// Never returns, which is why Run can dereference its iterator straight after the check.
[[noreturn]] void UnknownOperation(const Message& request) {
  throw platform::EROException("Unknown operation \"" + request.Operation() + "\" of service \"" +
                               request.Service() + "\"");
}

// A plain function pointer is enough because the lambdas capture nothing; the service object is
// passed in on each call.
template <class Interface>
using Routine = Message (*)(Interface&, const Message&);

template <class Interface>
Message Run(const std::map<std::string_view, Routine<Interface>>& table, Interface& service,
            const Message& request) {
  // The match is exact and case-sensitive. The service name is not compared here: the caller has
  // already chosen the table by choosing the invoker.
  auto it = table.find(request.Operation());
  if (it == table.end()) UnknownOperation(request);
  return it->second(service, request);
}

const std::map<std::string_view, Routine<IYarrow>>& YarrowRoutines() {
  // Built once, on first use, and then only read. The string_view keys stay valid because they
  // point at string literals.
  static const std::map<std::string_view, Routine<IYarrow>> table = {
      {"Accumulate",
       [](IYarrow& s, const Message& q) {
         s.Accumulate(q.ReadBinary("Seed"));
         return Response(q);
       }},
      {"GetSeed",
       [](IYarrow& s, const Message& q) {
         Binary seed;
         s.GetSeed(seed);
         Message r = Response(q);
         r.WriteBinary("Seed", seed);
         // Clears this routine's own copy of the seed once the response has been filled, so the
         // octets do not linger in released memory.
         halvex::WipeString(seed);
         return r;
       }},
  };
  return table;
}

const std::map<std::string_view, Routine<IVellmarkSrvc>>& VellmarkRoutines() {
  using S = IVellmarkSrvc;
  // Parameter names must match the proxies' letter for letter, since values are found by name and
  // not by position.
  static const std::map<std::string_view, Routine<S>> table = {
      {"SetStore",
       [](S& s, const Message& q) {
         const auto& name = q.ReadWidestring("StoreName");
         const auto& path = q.ReadWidestring("StorePath");
         std::int32_t h = s.SetStore(name, path);
         Message r = Response(q);
         r.WriteInteger(contract::kResultParam, h);
         return r;
       }},
      {"AddCert",
       [](S& s, const Message& q) {
         // Reading the handle in its own statement fixes the order of the two reads; C++ leaves
         // the order of argument evaluation open.
         std::int32_t handle = q.ReadInteger("Handle");
         const std::int32_t status = s.AddCert(handle, q.ReadBinary("Cert"));
         Message r = Response(q);
         r.WriteInteger(contract::kAddCertStatusParam, status);
         return r;
       }},
      {"RemoveCert",
       [](S& s, const Message& q) {
         std::int32_t handle = q.ReadInteger("Handle");
         s.RemoveCert(handle, q.ReadBinary("Cert"));
         return Response(q);
       }},
      {"FindCert",
       [](S& s, const Message& q) {
         bool found = s.FindCert(q.ReadBinary("Cert"));
         Message r = Response(q);
         r.WriteBoolean(contract::kResultParam, found);
         return r;
       }},
      {"ActivateQuery",
       [](S& s, const Message& q) {
         std::int32_t v = s.ActivateQuery(q.ReadInteger("Handle"));
         Message r = Response(q);
         r.WriteInteger(contract::kResultParam, v);
         return r;
       }},
      {"ListCACerts",
       [](S& s, const Message& q) {
         Message r = Response(q);
         r.WriteBinary(contract::kResultParam, s.ListCACerts());
         return r;
       }},
      {"SignCertReq",
       [](S& s, const Message& q) {
         const auto& store = q.ReadWidestring("CACertStoreName");
         Binary cert = s.SignCertReq(store, q.ReadBinary("CertReq"));
         Message r = Response(q);
         r.WriteBinary(contract::kResultParam, std::move(cert));
         return r;
       }},
      {"CheckSignCertReq",
       [](S& s, const Message& q) {
         Binary request;
         bool found = s.CheckSignCertReq(q.ReadInteger("Handle"), request);
         Message r = Response(q);
         r.WriteBoolean(contract::kResultParam, found);
         // Written even when found is false, because the proxy takes "CertReq" from every
         // response. The move is fine as request is not used again.
         r.WriteBinary("CertReq", std::move(request));
         return r;
       }},
      {"SignedCertReq",
       [](S& s, const Message& q) {
         std::int32_t handle = q.ReadInteger("Handle");
         s.SignedCertReq(handle, q.ReadBinary("Cert"));
         return Response(q);
       }},
      {"CloseStore",
       [](S& s, const Message& q) {
         s.CloseStore(q.ReadInteger("Handle"));
         return Response(q);
       }},
  };
  return table;
}

}  // namespace

Message TYarrow_Invoker::Invoke(IYarrow& service, const Message& request) {
  return Run(YarrowRoutines(), service, request);
}

Message TVellmarkSrvc_Invoker::Invoke(IVellmarkSrvc& service, const Message& request) {
  return Run(VellmarkRoutines(), service, request);
}

}  // namespace vellmark
