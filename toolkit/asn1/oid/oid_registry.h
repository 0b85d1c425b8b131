// The object identifier registry: names for object identifiers.
//
// Module texts declare names ("sha256 OBJECT IDENTIFIER ::= { ... }"),
// which RegisterOID learns; a built-in table names well-known identifiers
// that no module declares. The registry is filled at start-up (InitASN1
// creates it; the module compiler registers its texts' declarations) and
// only read afterwards.
#pragma once

#include <string>
#include <string_view>

namespace halvex {

// Parses the braces of a declaration and stores name -> OID and the arcs.
// Without a name, the name is the text before " ::= " or " OBJECT ".
// Raises "RegisterOID: Unknown identifier %s" / "RegisterOID: Illegal
// declaration".
void RegisterOID(std::string_view declaration, std::string_view name = {});
// Dotted OID of a registered name (case ignored), or empty text.
std::string NameToOID(std::string_view name);
// The registered name, or a brace form built from the deepest named arc.
std::string RegisteredName(std::string_view dotted);
// RegisteredName when it is a name, else the built-in table's name or
// brace form.
std::string OIDToName(std::string_view dotted);
// "name OBJECT IDENTIFIER ::= { ... }" for a registered OID, else empty.
std::string OIDDeclaration(std::string_view dotted);
// True when oid equals prefix or continues it with a full stop.
bool IsOIDPrefix(std::string_view oid, std::string_view prefix);

// The built-in table alone: the exact name, or a brace form from the
// longest known prefix ("{ id-kp 99 }", "{ 9 9 }").
std::string BuiltInOIDName(std::string_view dotted);
// Dotted OID of a built-in name (case ignored), or empty text.
std::string BuiltInNameToOID(std::string_view name);

// Registry lifetime (called by InitASN1 / DoneASN1).
void InitOIDRegistry();
void DoneOIDRegistry();

}  // namespace halvex
