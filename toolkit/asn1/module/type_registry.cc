/*
 * Keeps compiled type templates under module and type names and hands out counted references to
 * them. Registration fills a list per module plus an upper-case name index into it, and records
 * each stored node's address in one set shared by the modules. Lookups go through the module list,
 * then the index, while node teardown consults the set and swaps a copy in for a listed node. The
 * public methods that touch this state take the recursive lock, and the private helpers rely on
 * their caller holding it. References being dropped are moved to a local first and released once
 * the lock is free.
 */
#include "toolkit/asn1/module/type_registry.h"

#include <cctype>

namespace halvex {
namespace {

// The sizes are compared first, so b[i] is in range for each index of a. The cast matters because
// toupper is undefined for negative char values.
bool SameText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::toupper(static_cast<unsigned char>(a[i])) !=
        std::toupper(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

// Builds the index keys. It must fold case the same way as SameText, or module names and type
// names would follow different matching rules.
std::string Upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

bool Registrable(const TASN1Struct& node) {
  // The tag limit comes before the name comparison, so UniversalTypeName is asked only about tags
  // 0 to 30 and not about kAnyTag.
  if (node.Cls() == kClsUniversal && !node.Implicit() && node.Tag() <= 30 &&
      node.TypeName() == UniversalTypeName(node.Tag()))
    return false;
  if (node.Tag() == kAnyTag && !node.Implicit() && node.ChoiceCount() <= 0) return false;
  return true;
}

}  // namespace

// The pointer leads into types and is valid only until that vector changes, so callers use it
// while they hold the lock.
const TypeRegistry::Entry* TypeRegistry::Module::Find(std::string_view type) const {
  auto it = index.find(Upper(type));
  return it == index.end() ? nullptr : &types[it->second];
}

TypeRegistry& TypeRegistry::Instance() {
  // Never deleted, so no destructor runs at exit and nodes torn down late can still call
  // BeforeDestroy.
  static TypeRegistry* registry = new TypeRegistry();  // lives until exit
  return *registry;
}

TypeRegistry::Module* TypeRegistry::FindModule(std::string_view name) {
  for (Module& m : modules_) {
    if (SameText(m.name, name)) return &m;
  }
  return nullptr;
}

const TypeRegistry::Module* TypeRegistry::FindModule(std::string_view name) const {
  for (const Module& m : modules_) {
    if (SameText(m.name, name)) return &m;
  }
  return nullptr;
}

void TypeRegistry::ForgetNodes(const std::vector<Entry>& entries) {
  for (const Entry& e : entries) registered_.erase(e.node.get());
}

void TypeRegistry::RegisterModuleTypes(const std::string& module_name,
                                       const std::vector<Entry>& types) {
  const std::string name = module_name.empty() ? kDefaultModuleName : module_name;
  // Registered templates are read by every thread at once: each gets its
  // own alternatives now, so that reading one never has to copy anything.
  for (const Entry& entry : types) {
    if (entry.node) entry.node->SeparateSharedTypes();
  }
  std::vector<Entry> released;  // given up after the lock
  {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    Module* module = FindModule(name);
    if (module != nullptr && name != kDefaultModuleName) {
      // Must run before the move below, because it reads the node addresses out of the entries.
      ForgetNodes(module->types);
      released = std::move(module->types);
      module->types.clear();
      module->index.clear();
    }
    if (module == nullptr) {
      modules_.push_back(Module{name, {}, {}});
      // push_back may move the modules, so the pointer is taken from the vector afterwards.
      module = &modules_.back();
    }
    for (const Entry& entry : types) {
      if (!entry.node) continue;
      // Templates of another module stay there; templates compiled without
      // a module name carry "" until now.
      const std::string& own = entry.node->ModuleName();
      // A node passes if it has no module yet, or already carries this name in its resolved or its
      // given form.
      if (!own.empty() && own != name && own != module_name) continue;
      if (!Registrable(*entry.node)) continue;
      entry.node->SetModuleName(name);
      // The position is the size before push_back, which is where the new entry lands. Replacement
      // later happens in place, so stored positions stay right.
      auto [at, fresh] = module->index.emplace(Upper(entry.name), module->types.size());
      if (fresh) {
        module->types.push_back(Entry{entry.name, entry.node});
        registered_.insert(entry.node.get());
        continue;
      }
      Entry& existing = module->types[at->second];
      // The same node listed again under its name changes nothing. A different node takes over the
      // slot and its position, so the last of several equal names wins.
      if (existing.node.get() != entry.node.get()) {
        registered_.erase(existing.node.get());
        released.push_back(std::move(existing));
        existing = Entry{entry.name, entry.node};
        registered_.insert(entry.node.get());
      }
    }
  }
  released.clear();
}

ASN1Ref TypeRegistry::Find(std::string_view module_name, std::string_view type) const {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  const Module* module =
      FindModule(module_name.empty() ? std::string_view(kDefaultModuleName) : module_name);
  if (module == nullptr) return ASN1Ref();
  const Entry* e = module->Find(type);
  // The reference is copied while the lock is held, so the template stays counted even if its
  // module is removed right after.
  return e == nullptr ? ASN1Ref() : e->node;
}

ASN1Ref TypeRegistry::FindAny(std::string_view type) const {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  for (const Module& m : modules_) {
    if (const Entry* e = m.Find(type)) return e->node;
  }
  return ASN1Ref();
}

std::string TypeRegistry::ModuleOf(std::string_view type, std::string_view preferred) const {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  // Find locks again on the same thread, which the recursive mutex permits. A hit returns the
  // caller's spelling of the module, whereas the loop below returns the registered spelling.
  if (!preferred.empty() && Find(preferred, type)) return std::string(preferred);
  for (const Module& m : modules_) {
    if (m.Find(type) != nullptr) return m.name;
  }
  return std::string();
}

std::vector<std::string> TypeRegistry::Modules() const {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  std::vector<std::string> names;
  for (const Module& m : modules_) names.push_back(m.name);
  return names;
}

std::vector<std::string> TypeRegistry::TypeNames(std::string_view module_name) const {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  std::vector<std::string> names;
  if (const Module* m = FindModule(module_name)) {
    for (const Entry& e : m->types) names.push_back(e.name);
  }
  return names;
}

bool TypeRegistry::IsRegistered(const TASN1Struct* node) const {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return registered_.count(node) != 0;
}

void TypeRegistry::RemoveModule(std::string_view module_name) {
  std::vector<Entry> released;
  {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    const std::string_view name =
        module_name.empty() ? std::string_view(kDefaultModuleName) : module_name;
    for (auto it = modules_.begin(); it != modules_.end(); ++it) {
      if (!SameText(it->name, name)) continue;
      ForgetNodes(it->types);
      released = std::move(it->types);
      modules_.erase(it);
      // erase invalidates the iterator, so the loop has to end here. An unknown name falls through
      // and changes nothing.
      break;
    }
  }
  released.clear();
}

void TypeRegistry::Clear() {
  std::vector<Module> released;
  {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    // Emptied before the nodes go, so a teardown that asks the set finds nothing to replace.
    registered_.clear();
    released = std::move(modules_);
    modules_.clear();
  }
  released.clear();
}

void TypeRegistry::BeforeDestroy(TASN1Struct& node) {
  // The registry holds a count on every template it lists, so a node that
  // is released to zero is never one of them; only a node freed directly
  // while still counted needs the lookup.
  if (node.RefCount() <= 0) return;
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (registered_.count(&node) == 0) return;
  for (Module& m : modules_) {
    for (Entry& e : m.types) {
      // The search goes on after a match, so a node listed in several entries is replaced in each
      // of them, every time by a separate copy.
      if (e.node.get() != &node) continue;
      ASN1Ref copy = ASN1Ref::Create();
      copy->Assign(&node);
      copy->SetModuleName(node.ModuleName());
      registered_.erase(&node);
      registered_.insert(copy.get());
      e.node = copy;
    }
  }
}

}  // namespace halvex
