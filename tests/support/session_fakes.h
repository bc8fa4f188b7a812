#pragma once
// Stand-ins for what a window gives a mail session: timers that run at
// once, one after the other, and an error reporter that records the
// dialogs it would show.
#include <deque>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "core/mailops/session_host.h"
#include "core/shell/logs.h"

namespace parlivo::testing {

class QueueTimers : public mailops::SessionTimers {
 public:
  void startTimer(int, std::function<void()> fn) override { queue.push_back(std::move(fn)); }
  void pause(int) override {}
  void runAll() {
    while (!queue.empty()) {
      auto fn = std::move(queue.front());
      queue.pop_front();
      fn();
    }
  }
  std::deque<std::function<void()>> queue;
};

class RecordedDialogs : public shell::ErrorDialogReporter {
 public:
  std::vector<std::string> shown;

 protected:
  void displayDialog(const std::string& m) override { shown.push_back(m); }
};

}  // namespace parlivo::testing
