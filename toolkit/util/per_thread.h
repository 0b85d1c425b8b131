// One object of a type per thread: made on the thread's first use,
// destroyed when the thread ends. The object lives on the heap and only a
// plain pointer is thread-local, so nothing depends on how the compiler
// runs the destructors of thread_local objects (MinGW's emulated thread
// storage frees their memory before they run).
#pragma once

#include <memory>

#include "toolkit/util/os_thread.h"

namespace halvex {

template <class T>
T& PerThread() {
  thread_local T* object = nullptr;
  if (object == nullptr) {
    auto made = std::make_unique<T>();
    os::AtThreadExit([](void* p) { std::unique_ptr<T> gone(static_cast<T*>(p)); }, made.get());
    object = made.release();
  }
  return *object;
}

}  // namespace halvex
