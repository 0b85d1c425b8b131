#include "toolkit/mp/internal/ssa_steps.h"

#include <string>

#include "toolkit/util/exception.h"

namespace halvex {

TSchemeDigest DigestForScheme(THashAlgorithm Hash, const void* Message, std::size_t Length,
                              const char* Operation) {
  const THashClass* cls = HashClassOf(Hash);
  if (cls == nullptr) throw Exception(std::string(Operation) + ": Unsupported hash algorithm");
  auto hash = cls->Create(Message, static_cast<std::int64_t>(Length));
  TSchemeDigest out{SecureString(std::string(static_cast<std::size_t>(cls->DigestSize()), '\0')),
                    cls->Algorithm()};
  hash->Finish(out.Digest.str().data());
  hash->Wipe();
  return out;
}

}  // namespace halvex
