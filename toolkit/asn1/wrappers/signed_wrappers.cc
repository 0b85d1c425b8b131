/*
 * Keeps a process-wide table of signing rules per wrapper class and lets signed values answer
 * signing questions through it. TSigned looks up the rules by its runtime class on each call and
 * falls back to a fixed answer when there are none. It also lays out the three children shared by
 * signed structures, leaving the class of the first to the derived class. TCertificate supplies
 * that class and forwards its field accessors to the tbsCertificate wrapper.
 */
#include "toolkit/asn1/wrappers/signed_wrappers.h"

#include <charconv>
#include <mutex>
#include <string>
#include <vector>

#include "toolkit/asn1/wrappers/pkix_cert_wrappers.h"
#include "toolkit/asn1/wrappers/wrapper_templates.h"

namespace halvex {

// ---- signing rules ---------------------------------------------------------------

namespace {

// A null Rules marks a withdrawn registration; the entry itself stays in the table.
struct TRulesEntry {
  const TWrapperClass* Class;
  TSigningRules* Rules;
};

// The lock and the table are function-local statics, created on first use, so registration works
// from static initializers in any order.
std::mutex& RulesLock() {
  static std::mutex lock;
  return lock;
}

std::vector<TRulesEntry>& RulesTable() {
  static std::vector<TRulesEntry> table;
  return table;
}

}  // namespace

// Holds one entry per class, matched by the address of its descriptor, so registering again
// replaces the earlier rules.
void RegisterSigningRules(const TWrapperClass& cls, TSigningRules* rules) {
  std::lock_guard<std::mutex> guard(RulesLock());
  auto& table = RulesTable();
  for (TRulesEntry& entry : table) {
    if (entry.Class == &cls) {
      entry.Rules = rules;
      return;
    }
  }
  table.push_back({&cls, rules});
}

// Climbs from cls to its ancestors and returns the first non-null rules. Withdrawn entries are
// passed over, so a class whose rules were withdrawn falls back to its parent's. The lock covers
// only the search; the caller uses the returned object after it is released.
TSigningRules* SigningRulesOf(const TWrapperClass& cls) {
  std::lock_guard<std::mutex> guard(RulesLock());
  for (const TWrapperClass* c = &cls; c != nullptr; c = c->Parent) {
    for (const TRulesEntry& entry : RulesTable()) {
      if (entry.Class == c && entry.Rules != nullptr) return entry.Rules;
    }
  }
  return nullptr;
}

// ---- TSigned -------------------------------------------------------------------

bool TSigned::PrepareSigning(TCertificate*& IssuerCert, const std::string& AlgorithmOID,
                             ASN1Ref& Parameters) {
  // A value without rules (the store file) has nothing to prepare.
  TSigningRules* rules = SigningRulesOf(ClassType());
  return rules == nullptr || rules->PrepareSigning(*this, IssuerCert, AlgorithmOID, Parameters);
}

bool TSigned::AlgorithmsAgree() const {
  // A value without rules has no second algorithm copy to disagree with.
  TSigningRules* rules = SigningRulesOf(ClassType());
  return rules == nullptr || rules->AlgorithmsAgree(*this);
}

bool TSigned::IsIssuedBy(const TCertificate& IssuerCert) const {
  TSigningRules* rules = SigningRulesOf(ClassType());
  // The default is the opposite of the two questions above: without rules the answer is false.
  return rules != nullptr && rules->IsIssuedBy(*this, IssuerCert);
}

const TWrapperClass& TSigned::StaticClass() {
  // No create function is given, since TSigned has a protected constructor and only serves as a
  // base.
  static const TWrapperClass cls{"TSigned", &TASNConstructedWrapper::StaticClass(), nullptr};
  return cls;
}
const TWrapperClass& TSigned::ClassType() const { return StaticClass(); }

// Child 0 is defined without a class here. A derived constructor must name it with SetFieldClass
// and then call FinishCreate, as TCertificate does; this constructor does not call it. The indexes
// 0, 1 and 2 are those the FieldAs calls below rely on.
TSigned::TSigned(TASNCustomWrapper* AOwner, TASN1Struct* AData, TASN1Struct* ATemplate)
    : TASNConstructedWrapper(AOwner, AData, ATemplate) {
  DefineField(nullptr, 0, TBinding::kItem);
  DefineField(&TAlgorithmIdentifier::StaticClass(), 1, TBinding::kItem);
  DefineField(&TBitString::StaticClass(), 2, TBinding::kItem);
}

TAlgorithmIdentifier& TSigned::SignatureAlgorithm() const {
  return FieldAs<TAlgorithmIdentifier>(1);
}
void TSigned::SetSignatureAlgorithm(const TAlgorithmIdentifier& Value) {
  FieldAs<TAlgorithmIdentifier>(1).Assign(Value);
}
TBitString& TSigned::Signature() const { return FieldAs<TBitString>(2); }
void TSigned::SetSignature(const TBitString& Value) { FieldAs<TBitString>(2).Assign(Value); }

// ---- TCertificate ------------------------------------------------------------------

const TWrapperClass& TCertificate::StaticClass() {
  static const TWrapperClass cls{"TCertificate", &TSigned::StaticClass(),
                                 &CreateWrapper<TCertificate>};
  return cls;
}
const TWrapperClass& TCertificate::ClassType() const { return StaticClass(); }

TCertificate::TCertificate(TASNCustomWrapper* AOwner, TASN1Struct* AData, TASN1Struct* ATemplate)
    : TSigned(AOwner, AData, WrapperTemplate(TWrapperModule::kPKIXCert, "Certificate", ATemplate)) {
  SetFieldClass(0, &TTbscertificate::StaticClass());
  FinishCreate();
}

TTbscertificate& TCertificate::TbsCertificate() const { return FieldAs<TTbscertificate>(0); }
void TCertificate::SetTbsCertificate(const TTbscertificate& Value) {
  TbsCertificate().Assign(Value);
}

// This accessor and those below forward to tbsCertificate and store nothing, so a change made
// through a returned reference changes the certificate itself.
TName& TCertificate::Issuer() const { return TbsCertificate().Issuer(); }
void TCertificate::SetIssuer(const TName& Value) { TbsCertificate().SetIssuer(Value); }
TIntegerWrapper& TCertificate::SerialNumber() const { return TbsCertificate().SerialNumber(); }
void TCertificate::SetSerialNumber(const TIntegerWrapper& Value) {
  TbsCertificate().SetSerialNumber(Value);
}
TName& TCertificate::Subject() const { return TbsCertificate().Subject(); }
void TCertificate::SetSubject(const TName& Value) { TbsCertificate().SetSubject(Value); }
TSubjectPublicKeyInfo& TCertificate::SubjectPublicKeyInfo() const {
  return TbsCertificate().SubjectPublicKeyInfo();
}
void TCertificate::SetSubjectPublicKeyInfo(const TSubjectPublicKeyInfo& Value) {
  TbsCertificate().SetSubjectPublicKeyInfo(Value);
}
TValidity& TCertificate::Validity() const { return TbsCertificate().Validity(); }
void TCertificate::SetValidity(const TValidity& Value) { TbsCertificate().SetValidity(Value); }

// Converts the zero-based field to the usual number: "2" gives 3, and an absent or empty field
// gives 1.
std::int32_t TCertificate::Version() const {
  std::string text = TbsCertificate().Version().Value();
  if (text.empty()) return 1;
  std::int32_t version = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), version);
  // Rejects text that is not wholly a number, negative values and values that overflow. The upper
  // bound also keeps the plus one below from overflowing.
  if (ec != std::errc() || end != text.data() + text.size() || version < 0 || version > 0x7FFF)
    throw Exception("Could not interpret contents");
  return version + 1;
}

void TCertificate::SetVersion(std::int32_t Value) {
  if (Value < 1) throw Exception("Could not interpret contents");
  // The field is zero-based, so version 3 is stored as "2".
  TbsCertificate().Version().SetValue(std::to_string(Value - 1));
}

}  // namespace halvex
