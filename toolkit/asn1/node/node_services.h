// Services that units built on the node supply to it.
//
// The node and its codec stand alone; a few of their operations finish in a
// unit above them. The module compiler (module/) serves LoadFromStream
// format 2, SaveToStream with bit 2 set, the type names of AddChoice, the
// types of recursive fields when values arrive for them and the type
// registry's part in node teardown and engine shutdown; the value
// conversions serve EditField, which ends in EditContent. Each such unit
// registers one service object, once, at its start-up (InstallModuleCompiler
// and the value conversions' installer do it), and the node calls it
// through the registration. Without a registered service those operations
// raise "... is not available" (AddChoice falls back to the universal type
// keywords).
//
// A registered object must stay alive while the engine runs; registering
// nullptr withdraws it. Registration is not meant to race with node use:
// do it during start-up.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace halvex {

class TASN1Struct;
class Stream;

class TModuleCompilerService {
 public:
  virtual ~TModuleCompilerService() = default;
  // LoadFromStream format 2: compiles module text into the node.
  virtual std::int64_t LoadModule(TASN1Struct& node, Stream& stream) = 0;
  // SaveToStream with bit 2 set (format 2 or 3): module text of the node.
  virtual std::int64_t SaveModule(TASN1Struct& node, Stream& stream, int format,
                                  std::vector<std::string>* written_names) = 0;
  // Applies a type expression to a node (AddChoice, SetTypeName).
  virtual void SetTypeName(TASN1Struct& node, const std::string& type_expression) = 0;
  // Gives a node whose TypeReferencePending is set the registered type it
  // names (TypeReferenceCopy); false when no such type is registered.
  virtual bool ResolvePendingType(TASN1Struct& node) = 0;
  // Called before a node is torn down: a registry still listing the node
  // replaces it by a copy.
  virtual void BeforeDestroy(TASN1Struct& node) = 0;
  // Called first at engine shutdown: the registry releases its nodes.
  virtual void BeforeShutdown() = 0;
};

class TValueConversionService {
 public:
  virtual ~TValueConversionService() = default;
  // Turns text into the node's contents (EditField ends here).
  virtual void EditContent(TASN1Struct& node, const std::u16string& text) = 0;
};

void RegisterModuleCompiler(TModuleCompilerService* service) noexcept;
TModuleCompilerService* ModuleCompilerService() noexcept;

void RegisterValueConversions(TValueConversionService* service) noexcept;
TValueConversionService* ValueConversionService() noexcept;

}  // namespace halvex
