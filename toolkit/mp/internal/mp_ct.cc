/*
 * Keeps one process-wide atomic hook that both Declassify overloads go through; with no hook
 * installed, or a null integer, the call does nothing.
 */
#include "toolkit/mp/internal/mp_ct.h"

#include <atomic>

namespace halvex::mp_ct {
namespace {
std::atomic<TDeclassifyHook> gHook{nullptr};
}  // namespace

TDeclassifyHook SetDeclassifyHook(TDeclassifyHook Hook) noexcept { return gHook.exchange(Hook); }

void Declassify(const void* Address, std::size_t Bytes) noexcept {
  const TDeclassifyHook hook = gHook.load(std::memory_order_relaxed);
  if (hook != nullptr) hook(Address, Bytes);
}

void Declassify(PMPInteger X) noexcept {
  if (X != nullptr) Declassify(X->Limbs(), std::size_t{X->Size} * 4);
}

}  // namespace halvex::mp_ct
