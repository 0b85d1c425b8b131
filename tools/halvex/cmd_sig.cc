// halvex sig: signing and verification with the toolkit's signature
// schemes; the schemes come from the registry of sig_schemes.h.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "tools/halvex/command.h"
#include "tools/halvex/sig_schemes.h"

namespace halvex::cli {
namespace {

// Run picks the action, Parse turns the remaining arguments into a scheme and its TSigArgs, and
// Sign or Verify asks that scheme for a closure which does the cryptographic work. Nothing here
// depends on a particular algorithm: the options a scheme accepts, its key loading and its hints
// come from its registry entry. The closure is made before any message is read, so a bad key or
// option fails before message input is consumed. In batch mode one verifier serves all the lines.
const char kHelp[] =
    "usage: halvex sig sign --scheme NAME --hash HASH (--key FILE | KEY OPTIONS)\n"
    "                       [--in FILE] [--out FILE] [SCHEME OPTIONS]\n"
    "       halvex sig verify --scheme NAME --hash HASH (--key FILE | KEY OPTIONS)\n"
    "                       --sig FILE [--in FILE] [SCHEME OPTIONS]\n"
    "       halvex sig verify --batch --scheme NAME --hash HASH KEY OPTIONS\n"
    "       halvex sig schemes\n\n"
    "Signs the message (--in, default standard input) and writes the binary\n"
    "signature to --out (default standard output), or checks a signature and\n"
    "prints \"valid\" (exit 0) or \"invalid\" (exit 1). Keys are read as the\n"
    "openssl command writes them (PEM or DER: PKCS #8, SubjectPublicKeyInfo,\n"
    "the traditional forms and \"RSA PUBLIC KEY\") or given as hexadecimal\n"
    "components.\n\n"
    "--batch reads lines \"MESSAGE_HEX SIGNATURE_HEX\" from standard input (\"-\"\n"
    "for an empty value) and prints \"valid\" or \"invalid\" for each, in order; a\n"
    "malformed line prints \"error: ...\" and the batch goes on (exit 0).\n\n"
    "hashes: sha1 sha224 sha256 sha384 sha512 md5 md2 ripemd160\n"
    "every scheme with its options: halvex sig schemes; among them\n"
    "  pkcs1          PKCS #1 v1.5, --n --e HEX (--p --q --dp --dq --qinv, or --d, to sign)\n"
    "  pkcs1-md5sha1  PKCS #1 v1.5 over MD5 || SHA-1 (no --hash)\n"
    "  pss            RSASSA-PSS, salt as long as the digest, [--mgf-hash HASH] [--rw]\n"
    "  x931           ANSI X9.31, --hash sha1|ripemd160 [--rw]\n"
    "  dsa, nr        --encoding der|raw, --p --q --g --y HEX (--x HEX to sign)\n"
    "  ecdsa, ecnr    --encoding der|raw, --curve NAME --point HEX (--scalar HEX)\n\n"
    "The RSA schemes pkcs1 and pss write the toolkit's own forms, which are\n"
    "RFC 8017's except in two places that other tools do not read: pkcs1 with\n"
    "sha224 places the digest without a DigestInfo, and pss with sha1 or\n"
    "ripemd160 ends in the hash-identifier trailer 33 CC / 31 CC instead of\n"
    "BC. --standard uses the RFC 8017 forms throughout (the DigestInfo and the\n"
    "trailer BC for every hash), which openssl writes and reads:\n"
    "  halvex sig sign --scheme pss --standard --hash sha1 --key key.pem --in m --out s\n"
    "  openssl dgst -sha1 -sigopt rsa_padding_mode:pss -sigopt rsa_pss_saltlen:digest \\\n"
    "      -verify pub.pem -signature s m\n"
    "PSS here always uses a salt as long as the digest; openssl dgst signs with\n"
    "the longest salt that fits unless given -sigopt rsa_pss_saltlen:digest.\n"
    "RSA and Rabin-Williams signatures are written in the modulus length (a\n"
    "leading zero octet kept, as RFC 8017 and X9.31 ask); shorter ones, which\n"
    "leave such octets out, verify too.\n\n"
    "Private keys are checked as they come in, from a file or as components:\n"
    "RSA keys whose values disagree (DP, DQ or QInv not derived from P, Q, D\n"
    "and E), a DSA X outside 0 < X < Q and an EC scalar outside 0 < S < N are\n"
    "refused (exit 2), and every RSA signature is checked with E before it\n"
    "is written. Hexadecimal numbers may have any number of digits.\n";

// Accepted with every scheme, on top of the scheme's own Options. The names have no leading
// hyphens because Parse strips them before looking here.
const std::set<std::string> kCommonOptions = {"scheme", "hash", "key", "in", "out", "sig"};

// Result of Parse. Scheme points to what FindSigScheme returned and is not owned here; it is
// non-null whenever Parse returns, so Sign and Verify use it without a test.
struct TParsed {
  const TSigScheme* Scheme = nullptr;
  TSigArgs Args;
};

// Works in two passes because --scheme may stand anywhere, yet its Switches and Options decide how
// the other arguments are read. In "--rw --scheme pss" the first argument can be classed as a
// switch only once pss is known.
TParsed Parse(const std::vector<std::string>& args, std::size_t first) {
  TParsed out;
  // Stops one short of the end because args[i + 1] is read. A trailing --scheme without a value is
  // therefore reported as a missing scheme. When the option is repeated, the last one counts.
  for (std::size_t i = first; i + 1 < args.size(); ++i) {
    if (args[i] == "--scheme") out.Scheme = FindSigScheme(args[i + 1]);
    if (args[i] == "--scheme" && out.Scheme == nullptr) {
      throw UsageError("unknown scheme '" + args[i + 1] + "' (see halvex sig schemes)");
    }
  }
  if (out.Scheme == nullptr) throw UsageError("missing --scheme");
  const TSigScheme& s = *out.Scheme;
  for (std::size_t i = first; i < args.size(); ++i) {
    const std::string& a = args[i];
    // rfind with position 0 can match only at the start, so this is a prefix test.
    if (a.rfind("--", 0) != 0) throw UsageError("unexpected argument '" + a + "'");
    const std::string name = a.substr(2);
    // A switch stands alone and takes no value. "batch" is recognised for every scheme and both
    // actions, which is why Sign has to refuse it itself.
    const bool is_switch = name == "batch" || std::find(s.Switches.begin(), s.Switches.end(),
                                                        name) != s.Switches.end();
    if (is_switch) {
      out.Args.Switches.insert(name);
      continue;
    }
    const bool known = kCommonOptions.count(name) != 0 ||
                       std::find(s.Options.begin(), s.Options.end(), name) != s.Options.end();
    if (!known) throw UsageError("unknown option '" + a + "' for scheme " + s.Name);
    if (i + 1 >= args.size()) throw UsageError("option '" + a + "' needs a value");
    // The increment steps over the value, so a value that itself begins with hyphens is not taken
    // for an option. A repeated option overwrites the earlier value.
    out.Args.Values[name] = args[++i];
  }
  // Reports a missing or unknown hash before any key is read.
  if (s.TakesHash || out.Args.Has("hash")) out.Args.Hash();
  return out;
}

// Writes raw octets, by count and in binary mode, since a signature may hold zero octets or bytes
// that look like line ends.
void WriteOutput(const std::string& path, const std::string& bytes) {
  if (path == "-") {
    std::fwrite(bytes.data(), 1, bytes.size(), stdout);
    return;
  }
  std::ofstream out(path, std::ios::binary);
  if (!out || !out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()))) {
    throw std::runtime_error(path + ": cannot write file");
  }
}

// The signature is computed as an argument of WriteOutput, so the output file is opened only after
// signing has succeeded; a failure leaves an existing file untouched.
int Sign(const TParsed& p) {
  // MakeSigner can be empty, for a scheme that only verifies, and calling an empty one would throw
  // a far less helpful error.
  if (!p.Scheme->MakeSigner) throw UsageError("scheme " + p.Scheme->Name + " cannot sign");
  if (p.Args.Switch("batch")) throw UsageError("--batch is for verification");
  TSigSigner sign = p.Scheme->MakeSigner(p.Args);
  const std::string message = ReadInput(p.Args.GetOr("in", "-"));
  WriteOutput(p.Args.GetOr("out", "-"), sign(message));
  return kExitOk;
}

// Prints one line for each input line that isn't blank, in input order, so a caller can pair
// results with requests. Invalid signatures and malformed lines don't change the exit status; the
// printed text carries the outcome.
int Batch(const TSigVerifier& verify) {
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream fields(line);
    std::string message_hex, signature_hex, extra;
    if (!(fields >> message_hex)) continue;  // blank line
    // Exactly two fields are required: "00" fails the first test, and "00 11 22" is caught by the
    // second because a third field can be read.
    if (!(fields >> signature_hex) || (fields >> extra)) {
      std::printf("error: expected MESSAGE_HEX SIGNATURE_HEX\n");
      continue;
    }
    std::string message, signature;
    if (!DecodeHex(message_hex, message) || !DecodeHex(signature_hex, signature)) {
      std::printf("error: malformed hexadecimal\n");
      continue;
    }
    // An exception from the verifier belongs to this line alone. Catching it here keeps the batch
    // going and still gives the line its place in the output.
    try {
      std::printf("%s\n", verify(message, signature) ? "valid" : "invalid");
    } catch (const std::exception& e) {
      std::printf("error: %s\n", e.what());
    }
  }
  return kExitOk;
}

int Verify(const TParsed& p) {
  TSigVerifier verify = p.Scheme->MakeVerifier(p.Args);
  // Branches off before --sig and --in are looked up, as a batch takes both values from standard
  // input.
  if (p.Args.Switch("batch")) return Batch(verify);
  const std::string signature = ReadInput(p.Args.Get("sig"));
  const std::string message = ReadInput(p.Args.GetOr("in", "-"));
  const bool ok = verify(message, signature);
  std::printf("%s\n", ok ? "valid" : "invalid");
  // The hint is optional twice over: a scheme may have no hint function, and the function may
  // return an empty string. It goes to standard error so that standard output holds just the
  // verdict.
  if (!ok && p.Scheme->InvalidHint) {
    const std::string hint = p.Scheme->InvalidHint(p.Args);
    if (!hint.empty()) std::fprintf(stderr, "halvex sig: %s\n", hint.c_str());
  }
  return ok ? kExitOk : kExitVerdictFailed;
}

int ListSchemes() {
  for (const TSigScheme* s : SigSchemes()) {
    // Names are padded to 14 columns to line up the summaries. Help gets no line break added, so a
    // scheme's text has to end with its own.
    std::printf("%-14s %s\n%s", s->Name.c_str(), s->Summary.c_str(), s->Help.c_str());
  }
  return kExitOk;
}

int Run(const std::vector<std::string>& args) {
  if (args.empty()) throw UsageError("missing action (sign, verify or schemes)");
  // Handled ahead of Parse, which would insist on --scheme.
  if (args[0] == "schemes") return ListSchemes();
  if (args[0] != "sign" && args[0] != "verify") {
    throw UsageError("unknown action '" + args[0] + "'");
  }
  // Starts at index 1 to skip the action word.
  const TParsed parsed = Parse(args, 1);
  return args[0] == "sign" ? Sign(parsed) : Verify(parsed);
}

}  // namespace

HALVEX_COMMAND(Command{"sig", "sign and verify signatures (DSA, NR, ECDSA, ECNR, ...)", kHelp,
                       &Run});

}  // namespace halvex::cli
