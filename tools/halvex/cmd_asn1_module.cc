// halvex asn1 compile / export, and typed dumps: the module compiler on the
// command line.
//
//   halvex asn1 compile FILE            compiles a module text, lists its types
//   halvex asn1 export --type NAME [FILE]
//                                       writes the module text of a type, with
//                                       FILE's value as an encoded-content block
//   halvex asn1 dump --type NAME FILE   (cmd_asn1.cc) decodes against a type
#include <cstdio>

#include "toolkit/asn1/module/asn1_module.h"
#include "toolkit/asn1/module/module_compiler.h"
#include "toolkit/asn1/module/module_errors.h"
#include "toolkit/asn1/module/module_writer.h"
#include "toolkit/asn1/module/type_registry.h"
#include "toolkit/asn1/node/asn1_codec.h"
#include "toolkit/asn1/node/asn1_pool.h"
#include "tools/halvex/asn1_subcommands.h"
#include "tools/halvex/command.h"

namespace halvex::cli {
namespace {

// Puts the module compiler on the command line: one subcommand compiles a module text and lists
// its types, the other writes a registered type back as text, optionally with a decoded value.
// Both start the embedded modules first, since compiling may import from them and exporting looks
// its type up by name. A static object also fills the dump hooks, which is how "asn1 dump --type"
// reaches the same typed nodes.
const char kCompileHelp[] =
    "usage: halvex asn1 compile FILE\n\n"
    "Compiles an ASN.1 module text (the toolkit's dialect) after the embedded\n"
    "modules, so it may IMPORT from PKIX-Cert, PKIX-CRL,\n"
    "CryptographicMessageSyntax and CertStore. Prints the module name and one\n"
    "line per registered type, or the first error as FILE:LINE: message\n"
    "(exit status 2). FILE \"-\" reads standard input.\n";

const char kExportHelp[] =
    "usage: halvex asn1 export --type NAME [--der|--pem] [FILE]\n\n"
    "Writes the module text of the registered type NAME and of every type it\n"
    "uses (types of other modules as IMPORTS). With FILE, the value in FILE\n"
    "(BER/DER or PEM) is decoded against the type and appended as an\n"
    "encoded-content block; compiling the output restores type and value.\n";

// Describes a type in a few words, testing the most specific property first. The order matters: a
// SEQUENCE OF is constructed and carries the SEQUENCE tag too, so testing for fields before the
// template would print a field count in place of the element type.
std::string KindOf(const TASN1Struct& t) {
  if (t.ChoiceCount() > 0) {
    return (t.TypeIdentified() ? "TYPE-IDENTIFIER (" : "CHOICE (") +
           std::to_string(t.ChoiceCount()) + " alternatives)";
  }
  const std::uint32_t tag = t.EffectiveTag();
  if (t.Constructed() && t.Template() != nullptr) {
    return UniversalTypeName(tag) + " OF " + t.Template()->TypeName();
  }
  if (t.Constructed() && (tag == kTagSequence || tag == kTagSet)) {
    return UniversalTypeName(tag) + " (" + std::to_string(t.ItemCount()) + " fields)";
  }
  if (t.Encapsulated() != nullptr) {
    return UniversalTypeName(tag) + " ENCAPSULATES " + t.Encapsulated()->TypeName();
  }
  // Stands before the fallback so that an open type is not looked up as if it had a universal tag
  // number.
  if (tag == kAnyTag) return "ANY";
  return UniversalTypeName(tag);
}

// The engine is started before the modules that are built on it. Handlers call this after checking
// their arguments, so usage errors appear without that work.
void StartModules() {
  InitASN1();
  InitASN1Modules();
}

int RunCompile(const std::vector<std::string>& args) {
  if (args.size() != 1) throw UsageError("one FILE expected");
  StartModules();
  const std::string text = ReadInput(args[0]);
  ASN1Ref node = ASN1Ref::Create();
  std::string module;
  // Only compiler errors are handled here, because they carry a line number and can be shown as
  // FILE:LINE. Read errors and the like pass on to the general handler in RunAsn1.
  try {
    module = CompileModuleText(*node, text);
  } catch (const EModuleError& e) {
    std::fprintf(stderr, "%s:%d: %s\n", args[0].c_str(), e.Line(),
                 PlainLineBreaks(e.what()).c_str());
    return kExitUsage;
  }
  // A module text without a name gives an empty string, so its types are listed under the default
  // module name.
  const std::string shown = module.empty() ? kDefaultModuleName : module;
  const std::vector<std::string> names = TypeRegistry::Instance().TypeNames(shown);
  std::printf("module %s: %zu types\n", shown.c_str(), names.size());
  for (const std::string& name : names) {
    // Looks each name up under the same module name that produced the list, since another module
    // may hold a type of the same name.
    ASN1Ref t = TypeRegistry::Instance().Find(shown, name);
    std::printf("  %-40s %s\n", name.c_str(), KindOf(*t).c_str());
  }
  return kExitOk;
}

int RunExport(const std::vector<std::string>& args) {
  std::string type_name, path;
  bool pem = false, der = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--type") {
      if (++i >= args.size()) throw UsageError("--type needs a type name");
      type_name = args[i];
    } else if (args[i] == "--der") {
      der = true;
    } else if (args[i] == "--pem") {
      pem = true;
    } else if (args[i].size() > 1 && args[i][0] == '-') {
      throw UsageError("unknown option " + args[i]);
    } else if (path.empty()) {
      path = args[i];
    } else {
      throw UsageError("at most one FILE expected");
    }
  }
  if (type_name.empty()) throw UsageError("--type NAME missing");
  StartModules();
  ASN1Ref node = NewTypedNode(type_name);
  // Works as a flag in this function: it becomes 3 once a value has been decoded, and only then is
  // a content block appended. Without FILE it stays 2 and --der or --pem has no effect.
  int format = 2;
  if (!path.empty()) {
    // With both options given, --pem wins whatever their order, unlike in "asn1 dump", where the
    // last one counts.
    const Asn1InputFormat input_format = pem   ? Asn1InputFormat::kPem
                                         : der ? Asn1InputFormat::kDer
                                               : Asn1InputFormat::kAuto;
    // Takes only the first encoding, so further PEM blocks in FILE are not exported. The list
    // cannot be empty here, because input without a block has already thrown.
    ASN1FromString(Asn1InputEncodings(ReadInput(path), path, input_format).front(), node);
    format = 3;
  }
  // The type's module text goes first and the value after it, as the compiler needs the type
  // before it can read content of that type.
  std::string text = ModuleTextOf(*node);
  if (format == 3) text += EncodedContentBlock(*node);
  std::fwrite(text.data(), 1, text.size(), stdout);
  return kExitOk;
}

// Typed dumps need the compiled modules; cmd_asn1.cc asks through hooks.
struct DumpHookInstaller {
  // Runs during static initialisation, before any command is dispatched. The load hook leaves out
  // InitASN1 because RunDump calls that itself just before using the hook.
  DumpHookInstaller() {
    DumpHooks().load_modules = [] { InitASN1Modules(); };
    DumpHooks().typed_node = [](const std::string& name) { return NewTypedNode(name); };
  }
} dump_hook_installer;

}  // namespace

HALVEX_ASN1_SUBCOMMAND(Asn1Subcommand{"compile", "compile an ASN.1 module text, list its types",
                                      kCompileHelp, RunCompile});
HALVEX_ASN1_SUBCOMMAND(Asn1Subcommand{"export", "write a type's module text (and a value)",
                                      kExportHelp, RunExport});

}  // namespace halvex::cli
