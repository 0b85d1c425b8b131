// halvex asn1 get / set, and the values of "asn1 dump --values": the node
// value conversions on the command line.
//
//   halvex asn1 get [--type NAME] FILE PATH       prints one field as text
//   halvex asn1 set [--type NAME] FILE PATH TEXT --out OUT
//                                                 writes it back, re-encoded
#include <cstdio>

#include "toolkit/asn1/module/asn1_module.h"
#include "toolkit/asn1/node/asn1_codec.h"
#include "toolkit/asn1/node/asn1_pool.h"
#include "toolkit/asn1/oid/oid_text.h"
#include "toolkit/asn1/values/node_values.h"
#include "toolkit/asn1/values/string_codecs.h"
#include "toolkit/mp/int/mp_convert.h"
#include "toolkit/util/pem.h"
#include "toolkit/util/stream.h"
#include "tools/halvex/asn1_subcommands.h"
#include "tools/halvex/command.h"

namespace halvex::cli {
namespace {

// Reads or rewrites one field of an encoded value, addressed by a path. Both commands parse their
// arguments, start the engine with modules and conversions, decode the first encoding of the file
// and find the field; "get" prints it, while "set" edits it, recomputes lengths and writes the
// whole value out again. The same conversions serve "asn1 dump --values" through a hook installed
// at start-up.
const char kGetHelp[] =
    "usage: halvex asn1 get [--type NAME] [--der|--pem] FILE PATH\n\n"
    "Prints the value of one field of FILE as text, the way the value\n"
    "conversions show it (DisplayString): times as yyyy-mm-dd hh:mm:ss,\n"
    "strings decoded, object identifiers by name, other values in\n"
    "hexadecimal. PATH names the field from the top of the value, for example\n"
    "/tbsCertificate/validity/notAfter with --type Certificate; /[i] selects\n"
    "item i (the only form an untyped value knows). A constructed field prints\n"
    "its whole encoding in hexadecimal. Exit status 2 when PATH finds nothing.\n";

const char kSetHelp[] =
    "usage: halvex asn1 set [--type NAME] [--der|--pem] FILE PATH TEXT --out OUT\n\n"
    "Writes TEXT into one field of FILE (EditContent, the inverse of what\n"
    "\"halvex asn1 get\" prints) and saves the re-encoded value to OUT: DER, or\n"
    "PEM with the input's label when FILE is PEM (OUT \"-\": standard output). Only the path to "
    "the field\n"
    "is re-encoded; everything else keeps its octets (a signature over an\n"
    "edited part no longer verifies). Text that does not fit the field's type\n"
    "fails with \"Could not interpret contents\" and exit status 2; editing an\n"
    "object identifier re-types the open-type fields it selects.\n";

// Shared by both commands. text and out matter only to "set"; an empty type_name means the value
// is decoded without a type, and then fields can be selected only by index.
struct FieldArguments {
  std::string type_name, file, path, text, out;
  Asn1InputFormat format = Asn1InputFormat::kAuto;
};

// Options may stand anywhere among the positional arguments, which are gathered in order and
// counted at the end. The expected count is 2 for "get" and 3 for "set".
FieldArguments ParseArguments(const std::vector<std::string>& args, std::size_t positional) {
  FieldArguments a;
  std::vector<std::string> rest;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--type" || arg == "--out") {
      if (++i >= args.size()) throw UsageError(arg + " needs a value");
      (arg == "--type" ? a.type_name : a.out) = args[i];
    } else if (arg == "--der") {
      a.format = Asn1InputFormat::kDer;
    } else if (arg == "--pem") {
      a.format = Asn1InputFormat::kPem;
    } else if (arg.size() > 1 && arg[0] == '-' && arg != "--") {
      throw UsageError("unknown option " + arg);
    } else {
      rest.push_back(arg);
    }
  }
  // The exact count is checked before rest is indexed, so the accesses below stay in range.
  if (rest.size() != positional) {
    throw UsageError(positional == 2 ? "FILE and PATH expected" : "FILE, PATH and TEXT expected");
  }
  a.file = rest[0];
  a.path = rest[1];
  if (positional == 3) a.text = rest[2];
  return a;
}

// Starts the engine, then the modules, then the value conversions that DisplayString and
// EditContent are used with. It has to run before LoadValue, which may look up a type by name.
void StartValues() {
  InitASN1();
  InitASN1Modules();
  InstallValueConversions();
}

// The value of FILE (its first PEM block), decoded in ReadOnly mode so that
// only an edited path is re-encoded.
ASN1Ref LoadValue(const FieldArguments& a, std::string& pem_label) {
  std::string input = ReadInput(a.file);
  // The label has to be taken here, before input is moved away below. With --der it stays empty
  // even if armour is present, and RunSet takes an empty label to mean DER output.
  if (a.format != Asn1InputFormat::kDer && HasPemArmour(input)) {
    std::vector<PemBlock> blocks = PemDecode(input);
    if (!blocks.empty()) pem_label = blocks.front().label;
  }
  const std::vector<std::string> encodings = Asn1InputEncodings(std::move(input), a.file, a.format);
  ASN1Ref node = a.type_name.empty() ? ASN1Ref::Create() : NewTypedNode(a.type_name);
  // Set before decoding so that the mode is in force while the node is filled.
  node->SetReadOnly(true);
  ASN1FromString(encodings.front(), node);
  return node;
}

TASN1Struct& FindPath(TASN1Struct& root, const std::string& path) {
  // "/" and an empty path both select the whole value. The returned reference points into the tree
  // of root, so the caller must hold on to root while using it.
  TASN1Struct* field = path == "/" || path.empty() ? &root : root.FindField(path);
  if (field == nullptr) throw std::runtime_error("path " + path + " not found");
  return *field;
}

std::string Utf8(const std::u16string& text) {
  std::string out;
  WideToUTF8(text, out);  // DisplayString gives well-formed text
  return out;
}

int RunGet(const std::vector<std::string>& args) {
  const FieldArguments a = ParseArguments(args, 2);
  StartValues();
  std::string label;
  ASN1Ref root = LoadValue(a, label);
  const std::string text = Utf8(DisplayString(FindPath(*root, a.path)));
  std::printf("%s\n", text.c_str());
  return kExitOk;
}

int RunSet(const std::vector<std::string>& args) {
  const FieldArguments a = ParseArguments(args, 3);
  // The output name and the encoding of TEXT are checked before the input is read, so these
  // mistakes are reported first.
  if (a.out.empty()) throw UsageError("--out OUT missing");
  std::u16string text;
  if (!UTF8ToWide(a.text, text)) throw UsageError("TEXT is not UTF-8");
  StartValues();
  std::string label;
  ASN1Ref root = LoadValue(a, label);
  TASN1Struct& field = FindPath(*root, a.path);
  EditContent(field, text);
  // An edit can change the length of the field and of what encloses it, so lengths are recomputed
  // before encoding. Replacing "abcde" with "abcdefg" adds 2 content octets, which the enclosing
  // lengths must count as well.
  root->CalculateLength();
  std::string der = root->EncodeToString();
  // A label is present only when the input was read as PEM, so the output keeps the form of the
  // input: PEM under the same label, or plain DER.
  const std::string output = label.empty() ? der : PemEncode(der, label);
  if (a.out == "-") {
    // DER may contain zero octets, so the output is written by length and not as a C string, and
    // no newline is added.
    std::fwrite(output.data(), 1, output.size(), stdout);
  } else {
    // OUT is opened only after decoding, editing and encoding have succeeded, so text that does
    // not fit the field leaves an existing file untouched.
    FileStream out(a.out, FileStream::Mode::Create);
    out.WriteBuffer(output.data(), output.size());
  }
  return kExitOk;
}

// Character strings are quoted, with control characters escaped.
std::string Quoted(const std::string& utf8) {
  std::string out = "'";
  // The unsigned type matters: as signed values, octets from 80 up would be negative, pass the
  // test for control characters and be escaped. This way UTF-8 sequences are copied unchanged.
  for (unsigned char c : utf8) {
    // Escaping the quote and the backslash themselves keeps the output unambiguous: it's becomes
    // 'it\x27s', and a line feed becomes \x0A, so a value stays on one line.
    if (c < 0x20 || c == 0x7F || c == '\\' || c == '\'') {
      char esc[8];
      std::snprintf(esc, sizeof esc, "\\x%02X", c);
      out += esc;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "'";
}

// One value of "dump --values"; what does not read as its type is shown
// in hexadecimal after "(malformed)".
std::string ValueText(TASN1Struct& node) {
  // Picks the tag that tells how to read the contents: the implicit tag if there is one, else the
  // node's own if it is universal. Other classes count as ANY, so that a context tag [2] is not
  // mistaken for INTEGER, whose universal number is also 2.
  const std::uint32_t tag = node.Implicit()               ? node.ImplicitTag()
                            : node.Cls() == kClsUniversal ? node.Tag()
                                                          : kAnyTag;
  // A value that fails to convert is reported in its own line, so the dump carries on with the
  // elements after it.
  try {
    // Integers are handled before DisplayString so that they come out in decimal: contents 01 00
    // print as 256.
    if (tag == kTagInteger || tag == kTagEnumerated) return MPIntToDec(AsMPInt(node));
    const std::string text = Utf8(DisplayString(node));
    if (tag == kTagOID) return text + " (" + node.AsOIDString() + ")";
    // An empty text for a time means it could not be read. Its contents are normally characters,
    // so they are shown quoted and not in hexadecimal.
    if ((tag == kTagUTCTime || tag == kTagGeneralizedTime) && text.empty()) {
      return "(malformed) " + Quoted(std::string(node.ContentView()));
    }
    return IsCharacterStringTag(tag) ? Quoted(text) : text;
  } catch (const Exception&) {
    return "(malformed) " + OctetsToHex(node.ContentView(), true);
  }
}

struct ValueHookInstaller {
  ValueHookInstaller() {
    // Filling this slot is what makes --values available; RunDump rejects the option while it is
    // empty.
    DumpHooks().value_text = [](TASN1Struct& node) { return ValueText(node); };
  }
} value_hook_installer;

}  // namespace

HALVEX_ASN1_SUBCOMMAND(Asn1Subcommand{"get", "print one field of a value as text", kGetHelp,
                                      RunGet});
HALVEX_ASN1_SUBCOMMAND(Asn1Subcommand{"set", "write one field from text, re-encode the value",
                                      kSetHelp, RunSet});

}  // namespace halvex::cli
