# Turns one module text (.asn) into a C++ source defining
#   std::string_view <FUNCTION>()
# that returns the text with its lines joined by CR LF (no line break after
# the last line), as the compiler reads it at start-up.
#
#   cmake -DINPUT=x.asn -DOUTPUT=x_asn.cc -DFUNCTION=Name -P module_embed.cmake
file(READ "${INPUT}" text)
string(REPLACE "\r\n" "\n" text "${text}")
string(REGEX REPLACE "\n+$" "" text "${text}")
string(REPLACE "\n" "\r\n" text "${text}")
string(HEX "${text}" hex)
string(LENGTH "${hex}" hex_length)
math(EXPR size "${hex_length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
string(REGEX REPLACE "(('\\\\x..',){16})" "\\1\n    " bytes "${bytes}")
file(WRITE "${OUTPUT}.tmp"
"// Generated from ${INPUT} by module_embed.cmake; do not edit.\n"
"#include \"toolkit/asn1/module/module_texts.h\"\n\n"
"namespace halvex {\nnamespace {\nconstexpr char kText[] = {\n    ${bytes}'\\0'};\n}  // namespace\n\n"
"std::string_view ${FUNCTION}() { return std::string_view(kText, ${size}); }\n\n"
"}  // namespace halvex\n")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
