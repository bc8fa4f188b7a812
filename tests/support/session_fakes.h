#pragma once
// Stand-ins for what a window gives a mail session: timers that run at
// once, one after the other (the error reporter is RecordedErrors, in
// tests/support/recorded_errors.h).
#include <deque>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "core/mailops/session_host.h"

namespace parlivo::testing {

// Runs queued steps at once. Built withPump, it gives the blocking calls a
// pump, as a window does, and the pump (onPump) can press a button mid-call;
// otherwise they get none.
class QueueTimers : public mailops::SessionTimers {
 public:
  explicit QueueTimers(bool withPump = false) : m_withPump(withPump) {}
  void startTimer(int, std::function<void()> fn) override { queue.push_back(std::move(fn)); }
  void pause(int) override {}
  Pump eventPump() override {
    if (!m_withPump) return {};
    return [this] {
      if (onPump) onPump();
    };
  }
  void runAll() {
    while (!queue.empty()) {
      auto fn = std::move(queue.front());
      queue.pop_front();
      fn();
    }
  }
  std::deque<std::function<void()>> queue;
  std::function<void()> onPump;

 private:
  bool m_withPump;
};

}  // namespace parlivo::testing
