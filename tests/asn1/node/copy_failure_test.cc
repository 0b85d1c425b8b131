// A copy step that fails is reported with the step's prefix: here the copy
// of names and markers, made to fail by an allocation that throws.
//
// This program replaces the global operator new: an armed request of one
// exact size throws std::bad_alloc once; every other request is served by
// malloc.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

#include "tests/asn1/asn1_test_util.h"

namespace {
thread_local std::size_t g_refused_size = 0;
}  // namespace

namespace {
void* Allocate(std::size_t size) {
  if (g_refused_size != 0 && size == g_refused_size) {
    g_refused_size = 0;
    throw std::bad_alloc();
  }
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
}  // namespace

// Every form that does not take an alignment, so that allocation and
// release always meet (the aligned forms stay the library's own pair).
// GCC, inlining these into their callers, takes the free of a replacement
// delete for a mismatch with the operator new it replaces.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return Allocate(size);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept {
  return operator new(size, tag);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

namespace halvex {
namespace {

TEST(Asn1Copy, FailureCopyingFieldsNamesTheStep) {
  ASN1Ref source;
  CreateNode(source, kClsUniversal, false, kTagInteger);
  source->SetVarName(std::string(1000, 'v'));
  source->SetTyped(true);
  // Without a type name of its own the source's type information is not
  // shared: the copy takes the names into type information of its own.
  source->SetTypeNameText(std::string());
  ASN1Ref copy = ASN1Ref::Create();
  g_refused_size = source->VarName().size() + 1;
  const std::string message = test::ErrorOf([&] { copy->CopyTypeInfo(source.get(), false); });
  g_refused_size = 0;
  EXPECT_EQ(message.rfind("Failure copying fields:\r\n", 0), 0u) << message;
  EXPECT_NE(message.find("bad_alloc"), std::string::npos) << message;
  // Nothing is left armed: the same copy succeeds.
  copy->CopyTypeInfo(source.get(), false);
  EXPECT_EQ(copy->VarName(), source->VarName());
}

}  // namespace
}  // namespace halvex
