/*
 * Keeps one process-wide hook behind a mutex and asks it about write steps.
 */
#include "core/util/write_fault.h"

#include <mutex>

namespace parlivo::util {

namespace {
std::mutex& hookMutex() {
  static std::mutex m;
  return m;
}
WriteFaultHook& hook() {
  static WriteFaultHook h;
  return h;
}
}  // namespace

void setWriteFaultHook(WriteFaultHook h) {
  std::lock_guard<std::mutex> lock(hookMutex());
  hook() = std::move(h);
}

int writeFault(WriteStep step, const std::string& path) {
  // Copied so that the call runs without the lock: a hook may then replace itself without a
  // deadlock.
  WriteFaultHook h;
  {
    std::lock_guard<std::mutex> lock(hookMutex());
    if (!hook()) return 0;
    h = hook();
  }
  return h(step, path);
}

}  // namespace parlivo::util
