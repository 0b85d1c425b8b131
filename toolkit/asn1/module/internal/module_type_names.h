// Giving nodes a type by type expression.
//
// SetTypeName applies one type expression (module_type_expression.h) to a
// node: a tag makes the node tagged (IMPLICIT: the rest is its underlying
// type; otherwise it becomes an explicit wrapper whose single item carries
// the rest); a universal keyword sets class, tag and constructed flag; a
// type reference leaves an untyped node constructed with tag -1 until the
// compiler or ResolveTypeReference fills it in; "OF Type" and
// "ENCAPSULATES Type" create the Template and Encapsulated nodes; OPTIONAL
// and DEFAULT set the markers. AddField appends (or retypes) a field of a
// constructed node, also by path ("/a/b/name"). ResolveTypeReference gives
// an untyped node the registered type its TypeName names.
#pragma once

#include <string>

#include "toolkit/asn1/node/asn1_node.h"

namespace halvex {

void SetTypeName(TASN1Struct& node, const std::string& expression);
// The same for the underlying type of an implicitly tagged node. A "[" at
// the start raises "Illegal type name"; a node that is not Implicit fails
// an assertion.
void SetImplicitTypeName(TASN1Struct& node, const std::string& expression);
// Adds the field `name` (or retypes the field of that name) with the type
// expression; `value` (optional) is copied as the new item. A name
// starting with "/" is a path: "Path not found" when its owner part is not
// found, "Illegal VarName" when it has no second "/". Returns the item.
TASN1Struct* AddField(TASN1Struct& node, const std::string& name, const std::string& expression,
                      TASN1Struct* value = nullptr);
// AddField for a name the node is known not to hold yet (a plain name, not
// a path): appends without looking for a field to retype, so that a
// definition of n fields compiles in linear time.
TASN1Struct* AppendField(TASN1Struct& node, const std::string& name, const std::string& expression,
                         TASN1Struct* value = nullptr);
// When the node is untyped (tag -1, or underlying tag -1 when implicit),
// finds its type name in the registry (all modules in order, case
// ignored) and takes that type. Returns whether a type was found.
bool ResolveTypeReference(TASN1Struct& node);
// A node whose TypeReferencePending is set takes the type it names: the
// registered type TypeIdentifier in ModuleName, else the first of that
// name in any module. Returns false when there is none.
bool ResolvePendingReference(TASN1Struct& node);

// True for an explicit tag wrapper: a context, application or private
// node, not implicit, constructed, holding the tagged value as item 0.
bool IsExplicitWrapper(const TASN1Struct& node);

}  // namespace halvex
