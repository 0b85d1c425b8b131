// Decodes arbitrary octets against hand-built types that use every typed
// path of the decoder: OPTIONAL and DEFAULT fields, an implicit field with
// its explicit fallback, a CHOICE, an open type chosen by an object
// identifier, and a SET OF. Failures must be exceptions; a typed value
// that decoded must encode again.
#include <cstdint>
#include <string>
#include <vector>

#include "toolkit/asn1/node/asn1_codec.h"
#include "toolkit/asn1/node/asn1_pool.h"
#include "toolkit/asn1/oid/oid_text.h"

namespace {

using halvex::ASN1Ref;
using halvex::TASN1Struct;

TASN1Struct* Field(TASN1Struct* owner, const char* name, std::uint8_t cls, bool constructed,
                   std::uint32_t tag) {
  TASN1Struct* f = owner->AddComposeField(cls, constructed, tag);
  f->SetVarName(name);
  f->SetTyped(true);
  return f;
}

// Sample ::= SEQUENCE { algorithm OBJECT, parameters <open type> OPTIONAL,
//   flag BOOLEAN DEFAULT FALSE, data [0] IMPLICIT OCTET STRING OPTIONAL,
//   name CHOICE { number INTEGER, text IA5String }, set SET OF INTEGER }
ASN1Ref SampleType() {
  ASN1Ref seq;
  halvex::CreateNode(seq, halvex::kClsUniversal, true, halvex::kTagSequence);
  seq->SetTyped(true);
  Field(seq.get(), "algorithm", 0, false, halvex::kTagOID);
  TASN1Struct* params = Field(seq.get(), "parameters", 0, true, halvex::kTagSequence);
  params->SetOptional(true);
  params->SetTypeIdentified(true);
  params->AddChoice("0", "NULL")->SetIdentifiedBy(halvex::TextToOID("1.2.3"));
  params->AddChoice("1", "OBJECT")->SetIdentifiedBy(halvex::TextToOID("1.2.4"));
  params->SetIDField("algorithm");
  TASN1Struct* flag = Field(seq.get(), "flag", 0, false, halvex::kTagBoolean);
  flag->SetDefaultValue(std::string("\x01\x01\x00", 3));
  flag->SetHasDefault(true);
  TASN1Struct* data = Field(seq.get(), "data", halvex::kClsContext, false, 0);
  data->SetImplicit(true);
  data->SetImplicitTag(halvex::kTagOctetString);
  data->SetOptional(true);
  TASN1Struct* name = seq->AddComposeField(0, false, 0);
  name->SetVarName("name");
  name->SetTyped(true);
  name->AddChoice("number", "INTEGER");
  name->AddChoice("text", "IA5String");
  TASN1Struct* set = Field(seq.get(), "set", 0, true, halvex::kTagSet);
  set->CreateTemplate()->SetTag(halvex::kTagInteger);
  set->Template()->SetTyped(true);
  return seq;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  halvex::InitASN1();
  static ASN1Ref type = SampleType();
  std::string input(reinterpret_cast<const char*>(data), size);
  for (bool read_only : {false, true}) {
    try {
      ASN1Ref node = ASN1Ref::Create();
      node->CopyTypeInfo(type.get(), false);
      node->SetReadOnly(read_only);
      halvex::ASN1FromString(input, node);
      node->SortSET();
      (void)node->EncodeToString();
      ASN1Ref copy = ASN1Ref::Create();
      copy->Assign(node.get());
      (void)copy->EncodeToString();
    } catch (const std::exception&) {
    }
  }
  return 0;
}
