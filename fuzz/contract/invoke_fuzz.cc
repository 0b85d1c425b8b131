// Fuzzes the server's request path behind the socket: decode, dispatch
// through the class factories, invoke an operation of either service on a
// stand-in service object. Bad input must end in an exception, never a
// crash.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "contract/class_factories.h"
#include "contract/contract_names.h"
#include "contract/invokers.h"
#include "platform/message.h"

namespace {

using vellmark::Binary;

struct StubYarrow : vellmark::IYarrow {
  void Accumulate(const Binary&) override {}
  void GetSeed(Binary& seed) override { seed.assign(32, 'x'); }
};

// Keeps no state: results are constants or come straight from the arguments, so an outcome depends
// on the request alone and not on earlier inputs.
struct StubService : vellmark::IVellmarkSrvc {
  std::int32_t SetStore(const std::u16string&, const std::u16string&) override { return 0; }
  std::int32_t AddCert(std::int32_t, const Binary&) override { return 0; }
  void RemoveCert(std::int32_t, const Binary&) override {}
  bool FindCert(const Binary& c) override { return !c.empty(); }
  std::int32_t ActivateQuery(std::int32_t h) override { return h; }
  Binary ListCACerts() override { return "ca"; }
  Binary SignCertReq(const std::u16string&, const Binary& r) override { return r; }
  // Sets the reference argument as well as returning true, so a call has both kinds of result to
  // hand back.
  bool CheckSignCertReq(std::int32_t, Binary& r) override {
    r = "req";
    return true;
  }
  void SignedCertReq(std::int32_t, const Binary&) override {}
  void CloseStore(std::int32_t) override {}
};

// Built on the first call and reused for every later input. Each registration ties a service name
// to a maker of stub objects and to the invoker that calls operations on them, so both services
// are reached through one Dispatch.
vellmark::ClassFactories& Factories() {
  static vellmark::ClassFactories f = [] {
    vellmark::ClassFactories made;
    made.Register<vellmark::IYarrow>(
        vellmark::contract::kYarrowService, [] { return std::make_unique<StubYarrow>(); },
        &vellmark::TYarrow_Invoker::Invoke);
    made.Register<vellmark::IVellmarkSrvc>(
        vellmark::contract::kVellmarkService, [] { return std::make_unique<StubService>(); },
        &vellmark::TVellmarkSrvc_Invoker::Invoke);
    return made;
  }();
  return f;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // One try covers all three steps: a message that fails to decode never reaches Dispatch, and a
  // failed call leaves nothing to encode. Something thrown that is not a std::exception still
  // escapes.
  try {
    auto request = vellmark::platform::DecodeMessage(
        std::string_view(reinterpret_cast<const char*>(data), size));
    auto response = Factories().Dispatch(request);
    // The encoded bytes are dropped; the call is here to run the encoder on whatever response the
    // dispatch gave.
    vellmark::platform::EncodeMessage(response);
  } catch (const std::exception&) {
  }
  return 0;
}
