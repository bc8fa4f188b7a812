#pragma once
// RecordedErrors: the error reporter of the tests. It records the messages
// the program asks to show, in order.
//
// Path::Plain (the default): the recorder is the whole reporter; a silent
// message, which a user never sees, is kept apart in `silenced`.
// Path::ThroughErrorsLog: each message takes the program's own dialog path
// (shell::ErrorDialogReporter) first, which drops silent ones and appends
// to Errors.log when the profile logs errors; `shown` gets what the dialog
// would show, the log's own failure report included.
#include <string>
#include <vector>

#include "core/shell/error_reporter.h"
#include "core/shell/logs.h"

namespace parlivo::testing {

class RecordedErrors : public ErrorReporter {
 public:
  enum class Path { Plain, ThroughErrorsLog };

  explicit RecordedErrors(Path path = Path::Plain) : m_path(path), m_dialog(*this) {}
  RecordedErrors(const RecordedErrors&) = delete;
  RecordedErrors& operator=(const RecordedErrors&) = delete;

  void ShowError(const std::string& message, bool silent = false) override {
    if (m_path == Path::ThroughErrorsLog)
      m_dialog.ShowError(message, silent);
    else
      (silent ? silenced : shown).push_back(message);
  }

  // The shown messages in one line, for a failure report.
  std::string text() const {
    std::string all;
    for (const auto& m : shown) all += (all.empty() ? "" : "; ") + m;
    return all;
  }

  std::vector<std::string> shown;
  std::vector<std::string> silenced;

 private:
  class Dialog : public shell::ErrorDialogReporter {
   public:
    explicit Dialog(RecordedErrors& owner) : m_owner(owner) {}

   protected:
    void displayDialog(const std::string& m) override { m_owner.shown.push_back(m); }

   private:
    RecordedErrors& m_owner;
  };

  Path m_path;
  Dialog m_dialog;
};

}  // namespace parlivo::testing
