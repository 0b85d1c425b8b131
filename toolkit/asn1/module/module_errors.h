// Errors of the ASN.1 module compiler.
//
// Every failure of a compilation is an EModuleError whose message is the
// compiler's own text ("Illegal format", "Illegal format: Expected blank
// space not found in \"...\".", "ASN1ParseTypeName: Syntax error in token
// \"...\"", the RegisterOID messages, ...). The number of the module-text
// line that caused it travels beside the message (Line(), 1-based; 0 when
// no single line is to blame), so a tool can say where the error is while
// the message itself stays exactly the text callers compare against.
#pragma once

#include <string>

#include "toolkit/util/exception.h"

namespace halvex {

class EModuleError : public Exception {
 public:
  EModuleError(const std::string& message, int line) : Exception(message), line_(line) {}
  int Line() const noexcept { return line_; }

 private:
  int line_;
};

// Message texts shared by the parser and the compiler.
namespace module_text {
inline constexpr const char* kIllegalFormat = "Illegal format";
inline constexpr const char* kExpectedBrace =
    "Illegal format: Expected symbol \"{\" not found in the string \r\n";
inline constexpr const char* kExpectedIdentifiedBy =
    "Syntax error: Expected token \"IDENTIFIED BY\" not found";
inline constexpr const char* kExpectedBlank = "Illegal format: Expected blank space not found";
inline constexpr const char* kExpectedBlankIn =
    "Illegal format: Expected blank space not found in \"%s\".";
inline constexpr const char* kIllegalDot = "Illegal format: Illegal use of symbol \".\" in \"%s\".";
inline constexpr const char* kExpectedTermination =
    "Illegal format: Expected line termination not found.";
inline constexpr const char* kExpectedAmpersand = "Illegal format: Expected symbol \"&\" not found";
inline constexpr const char* kExpectedParen = "Illegal format: Expected symbol \")\" not found";
inline constexpr const char* kIllegalTypeName = "Illegal type name";
inline constexpr const char* kIllegalVarName = "Illegal VarName";
inline constexpr const char* kPathNotFound = "Path not found";
}  // namespace module_text

}  // namespace halvex
