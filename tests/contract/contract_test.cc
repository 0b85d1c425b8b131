// The contract in one process: invokers answer "<Operation>Response" with
// "Result" first and then the out-parameters, class factories make a fresh
// service object per call, exceptions are re-created by class name, and
// the service definition matches what the invokers serve.
#include <gtest/gtest.h>

#include <memory>

#include "contract/class_factories.h"
#include "contract/contract_names.h"
#include "contract/exceptions.h"
#include "contract/invokers.h"
#include "contract/service_definition.h"

namespace vellmark {
namespace {

using platform::Message;
using platform::MessageKind;

// Counts constructed services across the whole process, so a test that checks it sets it to zero
// first.
int objects_made = 0;

// The service behind the invokers in these tests. Its answers are fixed or simply derived from the
// input, so a response shows whether values passed through the invoker intact.
struct FakeService : IVellmarkSrvc {
  FakeService() { ++objects_made; }
  std::int32_t SetStore(const std::u16string& n, const std::u16string&) override {
    if (n == u"missing") throw EStoreNotFound();
    return 4;
  }
  std::int32_t AddCert(std::int32_t, const Binary&) override { return 0; }
  void RemoveCert(std::int32_t, const Binary&) override {}
  bool FindCert(const Binary& c) override { return c == "yes"; }
  std::int32_t ActivateQuery(std::int32_t h) override { return h + 1; }
  Binary ListCACerts() override { return "cas"; }
  Binary SignCertReq(const std::u16string&, const Binary& r) override { return "signed:" + r; }
  // Answers through two channels: the bool becomes Result and r the out-parameter CertReq.
  bool CheckSignCertReq(std::int32_t, Binary& r) override {
    r = "request";
    return true;
  }
  void SignedCertReq(std::int32_t, const Binary&) override {}
  void CloseStore(std::int32_t) override {}
};

// Gives each test its own registry, pairing a maker of FakeService objects with the invoker that
// serves their operations.
ClassFactories Factories() {
  ClassFactories f;
  f.Register<IVellmarkSrvc>(
      contract::kVellmarkService, [] { return std::make_unique<FakeService>(); },
      &TVellmarkSrvc_Invoker::Invoke);
  return f;
}

// A request without parameters; the test adds those the operation needs, or leaves them out to
// provoke a format error.
Message Request(const char* op) {
  return Message(MessageKind::Request, contract::kLibraryName, contract::kVellmarkService, op);
}

TEST(Invokers, ResponsesPutResultFirstThenOutParameters) {
  ClassFactories f = Factories();
  Message check = Request("CheckSignCertReq");
  check.WriteInteger("Handle", 1);
  Message r = f.Dispatch(check);
  EXPECT_EQ(r.Kind(), MessageKind::Response);
  EXPECT_EQ(r.Operation(), "CheckSignCertReqResponse");
  // Asserted, not just expected, because indexing [0] and [1] below would be out of range with
  // fewer parameters.
  ASSERT_EQ(r.Params().size(), 2u);
  EXPECT_EQ(r.Params()[0].name, "Result");
  EXPECT_EQ(r.Params()[1].name, "CertReq");
  EXPECT_EQ(r.ReadBinary("CertReq"), "request");

  Message close = Request("CloseStore");
  close.WriteInteger("Handle", 0);
  Message void_response = f.Dispatch(close);
  EXPECT_EQ(void_response.Operation(), "CloseStoreResponse");
  // CloseStore returns void and has no out-parameters, so its response carries not even a Result.
  EXPECT_TRUE(void_response.Params().empty());
}

TEST(ClassFactories, FreshObjectPerCallAndUnknownNamesRaise) {
  ClassFactories f = Factories();
  objects_made = 0;
  Message q = Request("ActivateQuery");
  q.WriteInteger("Handle", 6);
  // 6 + 1 = 7 both times: dispatching leaves the request usable again, and the two calls make the
  // two objects counted next.
  EXPECT_EQ(f.Dispatch(q).ReadInteger("Result"), 7);
  EXPECT_EQ(f.Dispatch(q).ReadInteger("Result"), 7);
  EXPECT_EQ(objects_made, 2);
  // An unknown service, library or operation each ends in EROException.
  EXPECT_THROW(f.Dispatch(Message(MessageKind::Request, "VellmarkSrv", "Nope", "X")),
               platform::EROException);
  EXPECT_THROW(f.Dispatch(Message(MessageKind::Request, "Other", "VellmarkSrvc", "FindCert")),
               platform::EROException);
  EXPECT_THROW(f.Dispatch(Request("Unknown")), platform::EROException);
  // SetStore is known but its parameters are absent, so the error is EMessageFormat and not the
  // EROException of an unknown name.
  Message missing = Request("SetStore");
  EXPECT_THROW(f.Dispatch(missing), platform::EMessageFormat);
}

TEST(RemoteExceptions, RegisteredClassesAreRecreated) {
  Message base = Request("SetStore");
  // The class name carried in the message selects the C++ type that is thrown, so callers can
  // catch it as if the call were local.
  EXPECT_THROW(contract::RaiseRemoteException(
                   Message::MakeException(base, "EStoreNotFound", "Store not found")),
               EStoreNotFound);
  EXPECT_THROW(contract::RaiseRemoteException(
                   Message::MakeException(base, "EAlreadyLoggedIn", "Already logged in to /x/")),
               EAlreadyLoggedIn);
  try {
    contract::RaiseRemoteException(Message::MakeException(base, "EInvalidTag", "Wrong format: x"));
  } catch (const platform::ERORemoteException& e) {
    EXPECT_EQ(e.ClassName(), "EInvalidTag");
    EXPECT_STREQ(e.what(), "Wrong format: x");
  }
  EXPECT_EQ(platform::TransportClassName(EStoreNotFound()), "EStoreNotFound");
  // A class in a namespace travels under its bare name: std::runtime_error becomes runtime_error.
  EXPECT_EQ(platform::TransportClassName(std::runtime_error("x")), "runtime_error");
}

TEST(ServiceDefinition, ListsEveryOperationTheInvokersServe) {
  ClassFactories f = Factories();
  std::string xml = contract::ServiceDefinitionXml();
  EXPECT_NE(xml.find(contract::kLibraryUID), std::string::npos);
  int operations = 0;
  for (const auto& service : contract::Services()) {
    EXPECT_NE(xml.find(service.interface_uid), std::string::npos);
    for (const auto& op : service.operations) {
      ++operations;
      EXPECT_NE(xml.find(op.uid), std::string::npos) << op.name;
      // Factories registers just this one service, so operations of others are counted and looked
      // up in the XML but not dispatched.
      if (std::string(service.name) != contract::kVellmarkService) continue;
      // Unknown operations raise EROException; known ones get past the
      // table (and fail only on their missing parameters, if they have any).
      try {
        f.Dispatch(Request(op.name));
      } catch (const platform::EMessageFormat&) {
      }
    }
  }
  // The total over all services, so adding or removing an operation means changing this number.
  EXPECT_EQ(operations, 12);
}

}  // namespace
}  // namespace vellmark
