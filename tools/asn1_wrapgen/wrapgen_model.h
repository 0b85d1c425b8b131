// The wrapper classes of the compiled modules, as a model to write out.
//
// BuildModel walks the templates the module compiler registered for each
// embedded module and decides, type by type, which wrapper class stands
// for it: a structured class (C) per SEQUENCE or SET, a choice class (CH)
// per CHOICE or TYPE-IDENTIFIER, a list class (OF) per SEQUENCE OF or SET
// OF (named, or "SequenceOf"/"SetOf" + element for an unnamed one in a
// field), the value wrappers for universal types, the class of the inner
// type for "X ENCAPSULATES Y" and for aliases, and nothing for a one-field
// SEQUENCE that is only ever used behind an IMPLICIT tag (it stands for an
// explicit tag: its field is bound through). Classes whose behaviour is
// written by hand (TCertificate, TName, TRdnsequence, TExtensions, TSigned)
// are referred to but not generated.
#pragma once

#include <string>
#include <vector>

namespace wrapgen {

enum class Kind { kStructured, kChoice, kList };
// What a property gives: a wrapper, or a value read through one.
enum class ValueKind { kWrapper, kOid, kBoolean, kString, kWideString };

struct ModuleInfo {
  const char* registry_name;  // "PKIX-Cert"
  const char* enumerator;     // "kPKIXCert" (TWrapperModule)
  const char* ns;             // "halvex" or "halvex::cms"
  const char* stem;           // output file stem ("pkix_cert")
};
const std::vector<ModuleInfo>& Modules();

// The wrapper of one node.
struct TypeRef {
  std::string cls;   // qualified class name ("::halvex::TName"); empty: none
  std::string name;  // unqualified class name
  ValueKind kind = ValueKind::kWrapper;
  bool Empty() const { return cls.empty(); }
};

struct Field {
  std::string property;
  TypeRef type;
  int item = 0;
  std::string binding;      // "kItem", "kTaggedItem", "kTagSequence"
  int child = 0;            // position among the wrapper's children
  bool fills_base = false;  // SetFieldClass on a child the base left open
};

struct Choice {
  std::string member;    // enumeration member ("aideIdDsa")
  std::string accessor;  // "AsIdDsa"; empty when the alternative has no class
  TypeRef type;
  int number = 0;  // 1-based choice index
};

struct ClassModel {
  std::string name;       // "TAlgorithmIdentifier"
  std::string ns;         // "halvex"
  std::string qualified;  // "::halvex::TAlgorithmIdentifier"
  std::string base;       // qualified base class
  std::string base_name;  // unqualified base class
  Kind kind = Kind::kStructured;
  const ModuleInfo* module = nullptr;
  std::string type;       // registered type the default template comes from
  std::vector<int> path;  // item path inside it (an unnamed list's template)
  std::vector<Field> fields;
  std::vector<std::string> alternative_classes;  // CH: one per alternative
  std::vector<Choice> choices;
  std::string enumeration;  // "TAlgorithmIDEnum"
  std::string prefix;       // "aide"
  TypeRef element;          // OF
  bool handwritten = false;
  std::string header;  // for a hand-written class, its header
};

// Every class of every module, in the order they are written (bases
// before the classes derived from them). Raises std::runtime_error when a
// type cannot be given a class or two names collide.
std::vector<ClassModel> BuildModel();

}  // namespace wrapgen
