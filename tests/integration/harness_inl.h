/*
 * Defines the polling template in a header so that including tests can instantiate it.
 */
#pragma once

#include <chrono>
#include <thread>

namespace vellmark::test {

template <class F>
bool Eventually(F&& condition, int timeout_ms) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  // The condition runs before the deadline check, so even a zero timeout_ms tries it once.
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

}  // namespace vellmark::test
