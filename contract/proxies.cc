/*
 * Carries each interface call over the pipe as a named request and unpacks the matching response.
 * The methods build a message with Request, add the in-parameters by name and pass it to Send,
 * which either returns a checked response or throws. A method therefore reads results only from a
 * response that belongs to its own operation. Both proxies keep a reference to the channel, so the
 * channel must outlive them.
 */
#include "contract/proxies.h"

#include <string_view>

#include "contract/contract_names.h"
#include "contract/exceptions.h"

namespace vellmark {

namespace {

using platform::Message;
using platform::MessageKind;

Message Request(const char* service, const char* operation) {
  return Message(MessageKind::Request, contract::kLibraryName, service, operation);
}

// Sends the request and returns the response, raising what it carries.
Message Send(platform::PipeChannel& channel, const Message& request) {
  Message response = channel.Call(request);
  // Exceptions must be sorted out first: the name check below would otherwise replace the server's
  // error with a format error. RaiseRemoteException does not return.
  if (response.Kind() == MessageKind::Exception) contract::RaiseRemoteException(response);
  const std::string_view operation = response.Operation(), suffix = contract::kResponseSuffix;
  // The length test makes the prefix and suffix meet exactly. For "AddCert" the name must have 7 +
  // 8 = 15 characters; "AddCertXResponse" has 16 and is refused, although it starts and ends
  // correctly.
  if (response.Kind() != MessageKind::Response ||
      operation.size() != request.Operation().size() + suffix.size() ||
      !operation.starts_with(request.Operation()) || !operation.ends_with(suffix)) {
    throw platform::EMessageFormat("Unexpected response \"" + response.Operation() + "\" to " +
                                   request.Operation());
  }
  return response;
}

}  // namespace

void TYarrow_Proxy::Accumulate(const Binary& Seed) {
  Message m = Request(contract::kYarrowService, "Accumulate");
  m.WriteBinary("Seed", Seed);
  // The response holds nothing to read, but waiting for it lets a server-side failure surface here
  // as an exception.
  Send(channel_, m);
}

void TYarrow_Proxy::GetSeed(Binary& Seed) {
  Message r = Send(channel_, Request(contract::kYarrowService, "GetSeed"));
  // Assigned only after Send has succeeded, so a failed call leaves the caller's Seed as it was.
  Seed = r.TakeBinary("Seed");
}

std::int32_t TVellmarkSrvc_Proxy::SetStore(const std::u16string& StoreName,
                                           const std::u16string& StorePath) {
  Message m = Request(contract::kVellmarkService, "SetStore");
  m.WriteWidestring("StoreName", StoreName);
  m.WriteWidestring("StorePath", StorePath);
  return Send(channel_, m).ReadInteger(contract::kResultParam);
}

std::int32_t TVellmarkSrvc_Proxy::AddCert(std::int32_t Handle, const Binary& Cert) {
  Message m = Request(contract::kVellmarkService, "AddCert");
  m.WriteInteger("Handle", Handle);
  m.WriteBinary("Cert", Cert);
  const Message r = Send(channel_, m);
  // Looks through the parameters before reading, so that a response without "Status" is accepted
  // rather than treated as an error. A "Status" that is not an integer counts as absent too. A
  // sent 0 returns 0; a response with no parameters returns -1.
  for (const auto& p : r.Params())
    if (p.name == contract::kAddCertStatusParam && p.Type() == platform::ParamType::Integer)
      return r.ReadInteger(contract::kAddCertStatusParam);
  return -1;
}

void TVellmarkSrvc_Proxy::RemoveCert(std::int32_t Handle, const Binary& Cert) {
  Message m = Request(contract::kVellmarkService, "RemoveCert");
  m.WriteInteger("Handle", Handle);
  m.WriteBinary("Cert", Cert);
  Send(channel_, m);
}

bool TVellmarkSrvc_Proxy::FindCert(const Binary& Cert) {
  Message m = Request(contract::kVellmarkService, "FindCert");
  m.WriteBinary("Cert", Cert);
  return Send(channel_, m).ReadBoolean(contract::kResultParam);
}

std::int32_t TVellmarkSrvc_Proxy::ActivateQuery(std::int32_t Handle) {
  Message m = Request(contract::kVellmarkService, "ActivateQuery");
  m.WriteInteger("Handle", Handle);
  return Send(channel_, m).ReadInteger(contract::kResultParam);
}

Binary TVellmarkSrvc_Proxy::ListCACerts() {
  Message r = Send(channel_, Request(contract::kVellmarkService, "ListCACerts"));
  return r.TakeBinary(contract::kResultParam);
}

Binary TVellmarkSrvc_Proxy::SignCertReq(const std::u16string& CACertStoreName,
                                        const Binary& CertReq) {
  Message m = Request(contract::kVellmarkService, "SignCertReq");
  m.WriteWidestring("CACertStoreName", CACertStoreName);
  m.WriteBinary("CertReq", CertReq);
  Message r = Send(channel_, m);
  return r.TakeBinary(contract::kResultParam);
}

bool TVellmarkSrvc_Proxy::CheckSignCertReq(std::int32_t Handle, Binary& CertReq) {
  Message m = Request(contract::kVellmarkService, "CheckSignCertReq");
  m.WriteInteger("Handle", Handle);
  Message r = Send(channel_, m);
  bool found = r.ReadBoolean(contract::kResultParam);
  // Replaces the caller's value whether or not a request was found, so old content does not
  // survive a false result. The result is read first; if that read throws, CertReq is still
  // untouched.
  CertReq = r.TakeBinary("CertReq");
  return found;
}

void TVellmarkSrvc_Proxy::SignedCertReq(std::int32_t Handle, const Binary& Cert) {
  Message m = Request(contract::kVellmarkService, "SignedCertReq");
  m.WriteInteger("Handle", Handle);
  m.WriteBinary("Cert", Cert);
  Send(channel_, m);
}

void TVellmarkSrvc_Proxy::CloseStore(std::int32_t Handle) {
  Message m = Request(contract::kVellmarkService, "CloseStore");
  m.WriteInteger("Handle", Handle);
  // Returns once the response is in, and the server's routine builds that only after its own
  // CloseStore call has finished.
  Send(channel_, m);
}

}  // namespace vellmark
