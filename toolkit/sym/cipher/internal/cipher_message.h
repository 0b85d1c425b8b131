// Message texts of the cipher classes and the helpers that raise them.
// Internal to toolkit/sym.
#pragma once

#include <initializer_list>
#include <string>

namespace halvex::cipher_detail {

constexpr const char* kUnit = "SecUtils";

constexpr const char* kInvalidRijndaelKeySize = "Rijndael: Invalid key size - %d";
constexpr const char* kInvalidARC4KeySize = "ARC4: Invalid key size - %d";
constexpr const char* kARC4VectorSize = "The vector for ARC4 must be a 256 byte permutation.";
constexpr const char* kCloneMismatch = "CreateClone not implemented for class %s with source %s";
constexpr const char* kVectorBlocksMismatch =
    "The vector for %s is %d blocks. Cannot initialize with a %d block vector.";
constexpr const char* kVectorLongerThanKey =
    "The block size for %s is %d bytes and the key is %d bytes. Cannot initialize with a %d "
    "block vector.";
constexpr const char* kKeyAndVectorTooShort = "The minimum key and IV size for %s is %d bytes.";
constexpr const char* kWrongVectorSize = "TBlockCipher.CreateIntf: Wrong VectorSize";
constexpr const char* kAlgorithmMismatch = "TCipher.CreateIntf: Algorithm mismatch";
constexpr const char* kModeNotSupported = "Cipher mode not supported";
constexpr const char* kNotKeyed = "Cipher used without a key";

// Replaces the conversions "%d" and "%s" of pattern, in order, by args.
std::string FormatText(const char* pattern, std::initializer_list<std::string> args);

// Throws halvex::Exception with the formatted text.
[[noreturn]] void Fail(const char* pattern, std::initializer_list<std::string> args = {});

}  // namespace halvex::cipher_detail
