// halvex cipher: encrypts and decrypts files with AES in any of the
// toolkit's modes or with ARC4, and wraps and unwraps keys with the AES
// key wrap.
#include <cctype>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "toolkit/sym/cipher/aes_wrap.h"
#include "toolkit/sym/cipher/arc4.h"
#include "toolkit/sym/cipher/rijndael_own_modes.h"
#include "toolkit/util/wipe.h"
#include "tools/halvex/cipher_stream.h"
#include "tools/halvex/command.h"
#include "tools/halvex/file_io.h"

namespace halvex::cli {
namespace {

// Runs AES and ARC4 over files and wraps or unwraps keys. Parse turns the arguments into one
// Options value, and Run passes it to RunModes, RunWrap or RunCipher according to the action.
// Encryption and decryption stream through a TCipherJob, whereas wrapping holds its whole input in
// memory. Rules that depend on the chosen mode are left out of Parse and checked by
// CheckKeyAndVector, before RunCipher opens its files.
const char kHelp[] =
    "usage: halvex cipher encrypt MODE KEY-OPTION [--iv HEX] [--segment N] [--pad pkcs7]\n"
    "                             [--hex] [IN [OUT]]\n"
    "       halvex cipher decrypt MODE KEY-OPTION [--iv HEX] [--segment N] [--pad pkcs7]\n"
    "                             [--hex] [IN [OUT]]\n"
    "       halvex cipher wrap KEY-OPTION [--hex] [IN [OUT]]\n"
    "       halvex cipher unwrap KEY-OPTION [--hex] [IN [OUT]]\n"
    "       halvex cipher modes\n\n"
    "Encrypts or decrypts the file IN (standard input when absent or \"-\") into\n"
    "OUT (standard output when absent or \"-\"). The data streams through in\n"
    "chunks, so files of any size take the same small amount of memory.\n\n"
    "MODE is one of ecb, cbc, cfb, ofb, ctr, pcfb, pipedpcfb, abc (AES with a\n"
    "16-, 24- or 32-byte key) or arc4 (a key of 1 to 256 bytes). \"halvex cipher\n"
    "modes\" lists them with their vector sizes. pcfb, pipedpcfb and abc are\n"
    "the toolkit's own modes; other tools do not have them.\n\n"
    "KEY-OPTION is --key HEX, the key in hexadecimal, or --key-file FILE, a\n"
    "file holding the key in hexadecimal (keeps the key out of the process\n"
    "list and the shell history).\n\n"
    "  --iv HEX      the vector, exactly 16 bytes for cbc, cfb, ofb, ctr and\n"
    "                pcfb and 32 bytes (V1 || V2) for pipedpcfb and abc; none for\n"
    "                ecb and arc4. Default: zeros.\n"
    "  --segment N   bytes per segment: 1..16 in cfb and ofb (default 16), 1..15\n"
    "                in pcfb (default 1).\n"
    "  --pad pkcs7   PKCS #7 padding, openssl enc's default, in the block modes\n"
    "                ecb, cbc, abc and pipedpcfb: encryption pads the input to\n"
    "                whole blocks (1 to 16 octets, each holding the count), and\n"
    "                decryption checks and removes it; a bad padding exits 1.\n"
    "                --pad none (the default) leaves the length as it is.\n"
    "  --hex         writes the output in hexadecimal with a final line break.\n\n"
    "Without padding, ecb leaves a trailing incomplete block unchanged; cbc, abc\n"
    "and pipedpcfb encrypt it as a stream; the other modes take any length.\n\n"
    "The ctr counter: the whole 16-byte vector is a big-endian counter that is\n"
    "incremented before each block, so the first keystream block is E(IV + 1),\n"
    "where openssl enc -aes-128-ctr starts with E(IV). To match openssl, give\n"
    "halvex the IV openssl gets minus one: openssl's -iv\n"
    "00000000000000000000000000000001 is halvex's --iv\n"
    "00000000000000000000000000000000 (and openssl's -iv 0...0 is --iv f...f).\n\n"
    "wrap wraps the key data in IN (a multiple of 8 bytes, at least 16) under the\n"
    "key-encryption key (RFC 3394) and writes A || R; unwrap reverses it and\n"
    "checks the integrity value.\n\n"
    "exit status: 0 success, 1 unwrap integrity check or padding check failed,\n"
    "2 usage or input error.\n\n"
    "examples:\n"
    "  halvex cipher encrypt cbc --pad pkcs7 --key 000102030405060708090a0b0c0d0e0f \\\n"
    "      --iv 0f0e0d0c0b0a09080706050403020100 plain.bin secret.bin\n"
    "  openssl enc -d -aes-128-cbc -K 000102030405060708090a0b0c0d0e0f \\\n"
    "      -iv 0f0e0d0c0b0a09080706050403020100 -in secret.bin    # the same plain.bin\n"
    "  halvex cipher decrypt ctr --key-file aes.key --iv 00000000000000000000000000000000 "
    "secret.bin\n"
    "  halvex cipher wrap --key 000102030405060708090a0b0c0d0e0f key.bin --hex\n";

// One selectable mode. The row holds the accessor function, so the class object is fetched only
// when the row is used.
struct ModeEntry {
  const char* name;
  const TCipherClass& (*cipher_class)();
};

// Names must be in lower case without "-" or "_", because ClassByName brings the user's text into
// that form before comparing. RunModes lists the rows in this order.
const ModeEntry kModes[] = {
    {"ecb", TRijndael_ECB::Class},
    {"cbc", TRijndael_CBC::Class},
    {"cfb", TRijndael_CFB::Class},
    {"ofb", TRijndael_OFB::Class},
    {"ctr", TRijndael_CTR::Class},
    {"pcfb", TRijndael_PCFB::Class},
    {"pipedpcfb", TRijndael_PipedPCFB::Class},
    {"abc", TRijndael_ABC::Class},
    {"arc4", TARC4::Class},
};

// Ignores case, dashes and underscores, so "Piped-PCFB" finds "pipedpcfb". Returns null when no
// row matches; otherwise the pointer refers to the object behind the accessor's reference, and the
// caller must not delete it.
const TCipherClass* ClassByName(const std::string& text) {
  std::string name;
  for (unsigned char c : text) {
    if (c != '-' && c != '_') name += static_cast<char>(std::tolower(c));
  }
  for (const ModeEntry& m : kModes) {
    if (name == m.name) return &m.cipher_class();
  }
  return nullptr;
}

// Turns hexadecimal text into bytes; what names the value in error messages. Blanks and line
// breaks may stand anywhere, so a key file can end in a newline. Text without digits gives an
// empty result, and judging the length is left to the callers.
SecureString FromHex(const std::string& what, const std::string& text) {
  SecureString out;
  std::string digits;
  for (char c : text) {
    if (!std::isspace(static_cast<unsigned char>(c))) digits += c;
  }
  // An even count also keeps digits[i + k] within the string in the loop below.
  if (digits.size() % 2 != 0) throw UsageError(what + ": odd number of hexadecimal digits");
  for (std::size_t i = 0; i < digits.size(); i += 2) {
    int value = 0;
    for (int k = 0; k < 2; ++k) {
      const int c = std::tolower(static_cast<unsigned char>(digits[i + k]));
      if (!std::isxdigit(c)) throw UsageError(what + ": not hexadecimal");
      // The high digit comes first: for "3f" value goes from 0 to 3 and then to 3 * 16 + 15 = 63.
      value = value * 16 + (std::isdigit(c) ? c - '0' : c - 'a' + 10);
    }
    out.str() += static_cast<char>(value);
  }
  WipeString(digits);
  return out;
}

// The parsed command line, shared by all actions. Parse fills it and the later steps only read it.
struct Options {
  std::string action;
  // Set for encrypt and decrypt only; it stays null for wrap, unwrap and modes.
  const TCipherClass* cipher_class = nullptr;
  SecureString key;
  bool has_key = false;
  std::string iv;
  // Kept apart from iv so that an empty --iv still counts as given and fails the length check
  // instead of passing for an absent one.
  bool has_iv = false;
  // Zero means that --segment was not given, which is unambiguous because Parse accepts only 1 to
  // 16.
  int segment = 0;
  TPadding padding = TPadding::kNone;
  bool has_padding = false;
  bool hex = false;
  std::vector<std::string> files;
};

// Moves i onto the value, so the caller's loop increment then steps past it. The value may begin
// with a dash.
std::string NextValue(const std::vector<std::string>& args, std::size_t& i) {
  if (i + 1 >= args.size()) throw UsageError(args[i] + " needs a value");
  return args[++i];
}

// Accepts options and file names in any order after the action and, for encrypt and decrypt, the
// mode. The first file name is the input and the second the output. A repeated --iv, --segment or
// --pad replaces the earlier value, but a second key is refused.
Options Parse(const std::vector<std::string>& args) {
  if (args.empty()) throw UsageError("missing action");
  Options o;
  o.action = args[0];
  std::size_t i = 1;
  if (o.action == "encrypt" || o.action == "decrypt") {
    if (args.size() < 2) throw UsageError("missing mode");
    o.cipher_class = ClassByName(args[1]);
    if (o.cipher_class == nullptr) throw UsageError("unknown mode '" + args[1] + "'");
    i = 2;
  } else if (o.action != "wrap" && o.action != "unwrap" && o.action != "modes") {
    throw UsageError("unknown action '" + o.action + "'");
  }
  for (; i < args.size(); ++i) {
    // The reference is bound before NextValue moves i, so it keeps naming the option while the
    // value is read.
    const std::string& a = args[i];
    if (a == "--key" || a == "--key-file") {
      if (o.has_key) throw UsageError("more than one key given");
      std::string text = NextValue(args, i);
      // For a key file, text first holds the path and then the file's contents, so both ways of
      // giving a key share the conversion below.
      if (a == "--key-file") {
        std::string contents = ReadInput(text);
        WipeString(text);
        text = std::move(contents);
      }
      o.key = FromHex("key", text);
      WipeString(text);
      o.has_key = true;
    } else if (a == "--iv") {
      o.iv = FromHex("iv", NextValue(args, i)).str();
      o.has_iv = true;
    } else if (a == "--segment") {
      const std::string value = NextValue(args, i);
      // With at most two characters, all of them digits, std::stoi can neither throw nor overflow.
      // Signs and blanks are refused; "08" is accepted as 8.
      if (value.empty() || value.size() > 2 ||
          value.find_first_not_of("0123456789") != std::string::npos) {
        throw UsageError("--segment: not a number of bytes");
      }
      o.segment = std::stoi(value);
      if (o.segment < 1 || o.segment > 16) throw UsageError("--segment must be 1 to 16");
    } else if (a == "--pad") {
      const std::string value = NextValue(args, i);
      if (value != "pkcs7" && value != "none") throw UsageError("--pad takes pkcs7 or none");
      o.padding = value == "pkcs7" ? TPadding::kPKCS7 : TPadding::kNone;
      o.has_padding = true;
    } else if (a == "--hex") {
      o.hex = true;
    } else if (a.size() > 1 && a[0] == '-' && a != "-") {
      throw UsageError("unknown option '" + a + "'");
    } else {
      o.files.push_back(a);
    }
  }
  if (o.files.size() > 2) throw UsageError("too many files");
  if (o.action != "modes" && !o.has_key) throw UsageError("missing --key or --key-file");
  return o;
}

// Checks what depends on the mode. RunCipher calls it before opening any file, so a wrong key
// length or vector is reported while the output file is still untouched. It needs a cipher_class
// that is not null.
void CheckKeyAndVector(const Options& o) {
  const TCipherClass& c = *o.cipher_class;
  const std::size_t key_size = o.key.str().size();
  const TCipherMode mode = c.Mode();
  if (c.IsBlockCipher()) {
    if (key_size != 16 && key_size != 24 && key_size != 32) {
      throw UsageError("the AES key must be 16, 24 or 32 bytes, not " + std::to_string(key_size));
    }
    // With AES's 16-byte blocks, one vector block gives 16 bytes, two give 32, and none gives 0
    // for a mode without a vector.
    const auto vector_size = static_cast<std::size_t>(c.BlockSize() * c.VectorBlocks());
    // This needs its own test: an empty --iv has size 0 and would match a vector size of 0 in the
    // comparison below.
    if (o.has_iv && vector_size == 0) throw UsageError("this mode takes no --iv");
    if (o.has_iv && o.iv.size() != vector_size) {
      throw UsageError("--iv: the vector of this mode is " + std::to_string(vector_size) +
                       " bytes, not " + std::to_string(o.iv.size()));
    }
  } else {
    if (key_size < 1 || key_size > 256) throw UsageError("the ARC4 key must be 1 to 256 bytes");
    if (o.has_iv) throw UsageError("arc4 takes no --iv");
  }
  const bool segmented = c.IsBlockCipher() && (mode == cmCFB || mode == cmOFB || mode == cmPCFB);
  if (o.segment != 0 && !segmented) throw UsageError("--segment applies to cfb, ofb and pcfb only");
  // A PCFB segment is at most 15 bytes: its register keeps one octet of
  // the previous ciphertext.
  if (mode == cmPCFB && o.segment == 16) throw UsageError("--segment must be 1 to 15 in pcfb");
  const bool block_mode =
      c.IsBlockCipher() && (mode == cmECB || mode == cmCBC || mode == cmABC || mode == cmPipedPCFB);
  if (o.padding == TPadding::kPKCS7 && !block_mode) {
    throw UsageError("--pad pkcs7 applies to the block modes ecb, cbc, abc and pipedpcfb");
  }
}

// Builds the cipher, sets the options that were given and streams the input through it.
int RunCipher(const Options& o) {
  CheckKeyAndVector(o);
  TInputFile in(o.files.empty() ? "-" : o.files[0]);
  TOutputFile out(o.files.size() > 1 ? o.files[1] : "-");
  std::unique_ptr<TCipher> cipher =
      o.cipher_class->Create(o.key.str().data(), static_cast<int>(o.key.str().size()));
  // The downcast holds because CheckKeyAndVector lets a segment size through only for block
  // ciphers. Without --segment the cipher keeps its own default.
  if (o.segment != 0) static_cast<TBlockCipher&>(*cipher).SetFeedbackSize(o.segment);
  if (o.has_iv) cipher->SetVectorString(o.iv);
  TCipherJob job;
  // The job only borrows the cipher; the unique_ptr keeps it alive until RunCipherJob has
  // returned.
  job.cipher = cipher.get();
  job.encrypt = o.action == "encrypt";
  job.padding = o.padding;
  job.hex = o.hex;
  const TCipherMode mode = o.cipher_class->Mode();
  if (o.cipher_class->IsBlockCipher() && mode == cmPCFB) {
    // PCFB alone passes its segment size to the job as well, and here an absent option must be
    // turned into the default of 1.
    job.segment = static_cast<std::size_t>(o.segment == 0 ? 1 : o.segment);
  }
  try {
    RunCipherJob(job, in, out);
  } catch (const EBadPadding& e) {
    out.Close();
    std::fprintf(stderr, "halvex cipher: %s: %s\n", in.Path().c_str(), e.what());
    return kExitVerdictFailed;
  }
  out.Close();
  return kExitOk;
}

// Opens the output only once the result is complete. A failed unwrap therefore never opens it, and
// since RunWrap has read its input in full by then, OUT may name the same file as IN.
void WriteOutput(const Options& o, const std::string& data) {
  TOutputFile out(o.files.size() > 1 ? o.files[1] : "-");
  out.Write(o.hex ? ToHex(data) + "\n" : data);
  out.Close();
}

// Handles both wrap and unwrap, which share the check of the key-encryption key and the reading of
// the input.
int RunWrap(const Options& o) {
  const std::size_t kek_size = o.key.str().size();
  if (kek_size != 16 && kek_size != 24 && kek_size != 32) {
    throw UsageError("the key-encryption key must be 16, 24 or 32 bytes");
  }
  SecureString data(ReadInput(o.files.empty() ? "-" : o.files[0]));
  if (o.action == "wrap") {
    const std::size_t n = data.str().size();
    // RFC 3394 works on 64-bit blocks and needs at least two of them, hence 16 bytes.
    if (n < 16 || n % 8 != 0) {
      throw std::runtime_error("the key data must be a multiple of 8 bytes, at least 16");
    }
    SecureString wrapped(AESWrapKey(o.key.str(), data.str()));
    WriteOutput(o, wrapped.str());
    return kExitOk;
  }
  const std::size_t n = data.str().size();
  // Wrapped data is one 8-byte block longer than the key data, so the smallest input is 16 + 8 =
  // 24 bytes.
  if (n < 24 || n % 8 != 0) {
    throw std::runtime_error("a wrapped key is a multiple of 8 bytes, at least 24");
  }
  SecureString key_data;
  // On failure key_data is not written anywhere; the result is reported as a verdict, not thrown
  // like the length errors.
  if (!AESUnwrapKey(o.key.str(), data.str(), key_data.str())) {
    std::fputs("halvex cipher: unwrap: integrity check failed\n", stderr);
    return kExitVerdictFailed;
  }
  WriteOutput(o, key_data.str());
  return kExitOk;
}

int RunModes() {
  std::printf("%-10s %-22s %s\n", "mode", "class", "vector bytes");
  for (const ModeEntry& m : kModes) {
    const TCipherClass& c = m.cipher_class();
    // A cipher that is not a block cipher takes no vector, so its row shows 0 without asking for
    // block sizes.
    const int vector = c.IsBlockCipher() ? c.BlockSize() * c.VectorBlocks() : 0;
    std::printf("%-10s %-22s %d\n", m.name, c.ClassName(), vector);
  }
  return kExitOk;
}

int Run(const std::vector<std::string>& args) {
  const Options o = Parse(args);
  if (o.action == "modes") return RunModes();
  // The first two actions must be sent off before RunCipher, which dereferences the cipher_class
  // they leave null.
  if (o.action == "wrap" || o.action == "unwrap") return RunWrap(o);
  return RunCipher(o);
}

HALVEX_COMMAND(Command{"cipher", "encrypt, decrypt, wrap and unwrap with AES or ARC4", kHelp, Run});

}  // namespace
}  // namespace halvex::cli
