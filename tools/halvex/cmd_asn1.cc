// halvex asn1: the ASN.1 engine on the command line. This file owns the
// "asn1" command, its registry of subcommands and "asn1 dump"; further
// subcommands plug in through asn1_subcommands.h.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "toolkit/asn1/node/asn1_codec.h"
#include "toolkit/asn1/node/asn1_dump.h"
#include "toolkit/asn1/node/asn1_pool.h"
#include "toolkit/util/pem.h"
#include "tools/halvex/asn1_subcommands.h"
#include "tools/halvex/command.h"
#include "tools/halvex/file_io.h"

namespace halvex::cli {

// Runs "halvex asn1": RunAsn1 looks up the first argument in the subcommand registry and hands the
// remaining arguments to the handler found there. The registry and the dump hooks are
// function-local statics, so objects in other source files can fill them during start-up, whatever
// order those files are initialised in. RunDump then picks one of two paths: untyped binary input
// streams through a 64 KiB head buffer, while typed, PEM or text-like input is read whole and
// split into encodings. Handlers report failure by throwing, and RunAsn1 turns the exception into
// a message and an exit status.
Asn1SubcommandRegistry& Asn1SubcommandRegistry::Instance() {
  static Asn1SubcommandRegistry registry;
  return registry;
}

void RefreshAsn1Help();

// Sorts after each insertion, so help lists the subcommands by name whatever the registration
// order. Both the insertion and the sort can move elements, so a pointer obtained from Find does
// not survive a later Add.
void Asn1SubcommandRegistry::Add(Asn1Subcommand subcommand) {
  subcommands_.push_back(std::move(subcommand));
  std::sort(subcommands_.begin(), subcommands_.end(),
            [](const Asn1Subcommand& a, const Asn1Subcommand& b) { return a.name < b.name; });
  RefreshAsn1Help();
}

// Returns nullptr for an unknown name; RunAsn1 turns that into a usage error. The pointer refers
// to an element inside the registry's own vector.
const Asn1Subcommand* Asn1SubcommandRegistry::Find(const std::string& name) const {
  for (const Asn1Subcommand& s : subcommands_) {
    if (s.name == name) return &s;
  }
  return nullptr;
}

// Slots that the module compiler and value conversion commands fill from static objects. An empty
// slot means that feature is not available, and RunDump checks for this before calling typed_node,
// value_text or load_modules.
Asn1DumpHooks& DumpHooks() {
  static Asn1DumpHooks hooks;
  return hooks;
}

// Splits an input into the encodings it holds. The result has at least one entry, because binary
// input gives exactly one and PEM input without blocks throws; callers rely on this when they take
// front() unchecked.
std::vector<std::string> Asn1InputEncodings(std::string input, const std::string& path,
                                            Asn1InputFormat format) {
  // With --der the armour test is skipped, so the octets are taken as they are. With --pem the
  // input goes to the PEM decoder even when no armour was seen, and ends in an error if it has no
  // block.
  if (format == Asn1InputFormat::kDer ||
      (format == Asn1InputFormat::kAuto && !HasPemArmour(input))) {
    return {std::move(input)};
  }
  std::vector<PemBlock> blocks;
  try {
    blocks = PemDecode(input);
  } catch (const EPemError& e) {
    throw std::runtime_error(path + ": " + e.what());
  }
  if (blocks.empty()) throw std::runtime_error(path + ": no PEM block found");
  std::vector<std::string> encodings;
  for (PemBlock& block : blocks) {
    // One encrypted block fails the whole input, even when plain blocks come before it, so no
    // partial list is returned.
    if (block.Encrypted()) {
      throw std::runtime_error(path + ": the PEM block of line " + std::to_string(block.line) +
                               " (" + block.label + ") is encrypted");
    }
    encodings.push_back(std::move(block.bytes));
  }
  return encodings;
}

namespace {

const char kDumpHelp[] =
    "usage: halvex asn1 dump [--der|--pem] [--type NAME [--all]] [--values] FILE\n\n"
    "Prints every element of a BER/DER file: offset, header length, contents\n"
    "length (inf for indefinite), the type name indented by depth, and the\n"
    "value (object identifiers with their names, strings as text, other\n"
    "primitives in hexadecimal; values over 1 MiB in pieces, strings quoted\n"
    "and the rest in hexadecimal). PEM input is recognised by its armour;\n"
    "--der and --pem force the format. FILE \"-\" reads standard input.\n\n"
    "DER input streams: lines come out as the file is read, in the same small\n"
    "amount of memory for a file of any size, and a fault in the input stops\n"
    "the dump where it is found. PEM input and --type read the whole file\n"
    "first (a PEM block must be complete to be decoded, a typed value to be\n"
    "matched against its type).\n\n"
    "--type NAME decodes against a compiled type and names the fields. The\n"
    "file must hold one value: data after it is an error (exit status 2)\n"
    "unless --all asks for every element, each decoded as NAME.\n\n"
    "--values shows each value as the value conversions read it: times as\n"
    "yyyy-mm-dd hh:mm:ss, strings decoded (UTF-8, BMP, UCS-4), object\n"
    "identifiers by name with their dotted form, INTEGER and ENUMERATED in\n"
    "decimal, BOOLEAN as True/False, REAL in decimal (values over 1 MiB as\n"
    "without it).\n\n"
    "An empty file is an error (exit status 2).\n";

// " (PEM block 2)" for an input of several blocks.
std::string WhichBlock(std::size_t blocks, std::size_t b) {
  return blocks > 1 ? " (PEM block " + std::to_string(b + 1) + ")" : "";
}

// The typed dump of one encoding: its value, or with all every element.
void DumpTyped(const std::string& type_name, const std::string& der, bool all,
               const DumpValueText& value_text, const std::string& where, TOutputFile& out) {
  std::size_t offset = 0;
  // The body runs at least once, so an empty encoding still reaches the decoder and is judged
  // there. With --all, each round decodes a fresh node from the first octet the previous one did
  // not use.
  do {
    ASN1Ref node = DumpHooks().typed_node(type_name);
    node->SetReadOnly(true);
    const std::string_view rest = std::string_view(der).substr(offset);
    const auto used = static_cast<std::size_t>(ASN1FromString(rest, node));
    // Must follow the decode, since the base address comes from the source span of the decoded
    // node. It goes to DumpTree together with the offset of this element within the whole
    // encoding.
    const auto* base = reinterpret_cast<const std::uint8_t*>(node->SourceSpan().data());
    out.Write(DumpTree(*node, base, offset, value_text));
    offset += used;
  } while (all && offset < der.size());
  // Reached with octets left over only without --all. For 30 octets whose first value takes 10,
  // that value has already been written when the error reports 20 octets from offset 10.
  if (offset < der.size()) {
    throw std::runtime_error(where + ": " + std::to_string(der.size() - offset) +
                             " octets follow the " + type_name + " value, from offset " +
                             std::to_string(offset) + " (--all dumps every element)");
  }
}

// Whether the start of the input reads as text (PEM, perhaps with lines of
// text around the blocks) rather than as a DER element.
bool LooksLikeText(std::string_view head) {
  // Armour settles the question before the octets are tested, so PEM surrounded by non-ASCII text
  // still counts as text.
  if (HasPemArmour(head)) return true;
  // A DER file starting 30 82 passes on 30, the character '0', and fails on 82. A short DER value
  // made only of printable octets does pass, which costs it just the streaming: Asn1InputEncodings
  // finds no armour and returns it unchanged.
  for (unsigned char c : head) {
    if ((c < 0x20 && c != '\n' && c != '\r' && c != '\t') || c >= 0x7F) return false;
  }
  return true;
}

int RunDump(const std::vector<std::string>& args) {
  Asn1InputFormat format = Asn1InputFormat::kAuto;
  std::string type_name, path;
  bool all = false, values = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--values") {
      values = true;
    } else if (a == "--der") {
      format = Asn1InputFormat::kDer;
    } else if (a == "--pem") {
      format = Asn1InputFormat::kPem;
    } else if (a == "--all") {
      all = true;
    } else if (a == "--type") {
      if (++i >= args.size()) throw UsageError("--type needs a type name");
      type_name = args[i];
    } else if (a.size() > 1 && a[0] == '-') {
      throw UsageError("unknown option " + a);
    } else if (path.empty()) {
      path = a;
    } else {
      throw UsageError("one FILE expected");
    }
  }
  if (path.empty()) throw UsageError("FILE missing");
  // Option combinations and missing hooks are checked before any file is opened, so these mistakes
  // are reported without reading input.
  if (all && type_name.empty()) throw UsageError("--all goes with --type");
  if (values && !DumpHooks().value_text) throw UsageError("--values needs the value conversions");
  if (!type_name.empty() && !DumpHooks().typed_node) {
    throw UsageError("--type needs the ASN.1 module compiler");
  }
  InitASN1();
  // Loading the modules comes after InitASN1 and before the first typed_node call, which looks
  // types up by name.
  if (DumpHooks().load_modules) DumpHooks().load_modules();
  const DumpValueText value_text = values ? DumpValueText(DumpHooks().value_text) : nullptr;
  TInputFile in(path);
  TOutputFile out("-");
  // The first 64 KiB serve to recognise the format. Standard input cannot be rewound, so both
  // paths below have to use these octets again.
  std::string head(64 * 1024, '\0');
  head.resize(in.Read(head.data(), head.size()));
  if (head.empty()) throw std::runtime_error(path + ": empty input, no ASN.1 element");
  const bool whole = !type_name.empty() || format == Asn1InputFormat::kPem ||
                     (format == Asn1InputFormat::kAuto && LooksLikeText(head));
  if (!whole) {
    std::size_t used = 0;
    DumpASN1Stream(
        [&](void* buffer, std::size_t size) {
          // Serves the head first and the file after it, never both in one call. With a full head
          // of 65536 octets and requests of 10000, six calls return 10000, the seventh returns the
          // remaining 5536 and the eighth reads the file. A short count here therefore does not
          // mean the end of the input.
          if (used == head.size()) return in.Read(buffer, size);
          const std::size_t n = std::min(size, head.size() - used);
          std::memcpy(buffer, head.data() + used, n);
          used += n;
          return n;
        },
        [&](std::string_view text) { out.Write(text.data(), text.size()); },
        in.Size() == TInputFile::kUnknownSize ? kUnknownDumpSize : in.Size(), value_text);
    out.Close();
    return kExitOk;
  }
  // The head has already been consumed from the input, so it is put back in front of the rest.
  const std::vector<std::string> blocks = Asn1InputEncodings(head + in.ReadAll(), path, format);
  for (std::size_t b = 0; b < blocks.size(); ++b) {
    // Headings appear only when there are several blocks, with a blank line before each one but
    // the first.
    if (blocks.size() > 1)
      out.Write(std::string(b ? "\n" : "") + "block " + std::to_string(b + 1) + ":\n");
    if (!type_name.empty()) {
      DumpTyped(type_name, blocks[b], all, value_text, path + WhichBlock(blocks.size(), b), out);
    } else {
      out.Write(DumpASN1(blocks[b], value_text));
    }
  }
  out.Close();
  return kExitOk;
}

HALVEX_ASN1_SUBCOMMAND(Asn1Subcommand{"dump", "indented dump of a BER/DER or PEM file", kDumpHelp,
                                      RunDump});

std::string Asn1Help() {
  std::string help = "usage: halvex asn1 SUBCOMMAND [ARGS...]\n\nsubcommands:\n";
  for (const Asn1Subcommand& s : Asn1SubcommandRegistry::Instance().All()) {
    char line[160];
    // Pads names to 10 columns so the summaries line up; a longer name is kept whole and pushes
    // its summary right. Text beyond 159 characters is cut off by the buffer.
    std::snprintf(line, sizeof line, "  %-10s %s\n", s.name.c_str(), s.summary.c_str());
    help += line;
  }
  return help + "\nhalvex asn1 SUBCOMMAND --help shows the subcommand's usage.\n";
}

int RunAsn1(const std::vector<std::string>& args) {
  // This error and the next are thrown outside the try block, so they go to the caller of RunAsn1
  // and not to the handlers below, which need a known subcommand for their messages.
  if (args.empty()) throw UsageError("SUBCOMMAND missing");
  const Asn1Subcommand* sub = Asn1SubcommandRegistry::Instance().Find(args[0]);
  if (sub == nullptr) throw UsageError("unknown subcommand '" + args[0] + "'");
  std::vector<std::string> rest(args.begin() + 1, args.end());
  try {
    return sub->run(rest);
  } catch (const UsageError& e) {
    // Bad arguments get a pointer to the subcommand's help, which other failures do not; both end
    // in the same exit status.
    std::fprintf(stderr, "halvex asn1 %s: %s; see halvex asn1 %s --help\n", sub->name.c_str(),
                 PlainLineBreaks(e.what()).c_str(), sub->name.c_str());
    return kExitUsage;
  } catch (const std::exception& e) {
    // Pushes out whatever the subcommand left in the stdout buffer, so partial output comes before
    // the error message when both go to the same place.
    std::fflush(stdout);
    std::fprintf(stderr, "halvex asn1 %s: %s\n", sub->name.c_str(),
                 PlainLineBreaks(e.what()).c_str());
    return kExitUsage;
  }
}

}  // namespace

// "--help" anywhere on the line is answered by main with the command's help
// text, so that text lists every subcommand with its usage. Subcommands of
// other files may register before or after this file's objects; whichever
// comes last brings the text up to date.
std::string Asn1FullHelp() {
  std::string help = Asn1Help();
  for (const Asn1Subcommand& s : Asn1SubcommandRegistry::Instance().All()) help += "\n" + s.help;
  return help;
}

void RefreshAsn1Help() {
  // Does nothing while the "asn1" command is not yet registered. Subcommands added that early are
  // picked up when the registration below builds its help text.
  if (Command* c = CommandRegistry::Instance().Find("asn1")) c->help = Asn1FullHelp();
}

}  // namespace halvex::cli

// Stands after the "dump" registration because objects in one source file are constructed in
// order, so the help built here already includes it.
static halvex::cli::CommandRegistration halvex_asn1_command(halvex::cli::Command{
    "asn1", "ASN.1 tools: dump BER/DER and PEM files", halvex::cli::Asn1FullHelp(),
    halvex::cli::RunAsn1});
