#pragma once
// The error dialog's core side and the three logs (Errors.log, POP3.log,
// SMTP.log). A log is plain text with CR LF line ends, made of entries:
// 35 asterisks, "DATE: " + short date + " " + short time, an empty line,
// then the entry's lines. A log larger than 102400 bytes is restarted with
// one "<date> - Log File Size exceeds - flushed" line before an entry.
#include <ctime>
#include <string>
#include <vector>

#include "core/shell/error_reporter.h"

namespace parlivo::shell {

inline constexpr long kLogFlushSize = 102400;

// Appends one entry. A failure is shown once through reporter (when given)
// as "'<reason>' has occured while appending contents to the logfile: '<path>'"
// and leaves the file as it was. Returns false on failure.
bool AppendToLog(const std::string& path, const std::vector<std::string>& lines, ErrorReporter* reporter,
                 std::time_t now = std::time(nullptr));

// Splits a message into lines at CR LF, CR or LF.
std::vector<std::string> splitLines(const std::string& text);

// Short date and time in the user's locale (LC_TIME).
std::string shortDateText(std::time_t t);
std::string shortTimeText(std::time_t t);

// An ErrorReporter that logs what it shows: the UI's error dialog and the
// test recorders derive from it and supply displayDialog.
class ErrorDialogReporter : public ErrorReporter {
 public:
  void ShowError(const std::string& message, bool silent = false) final;

 protected:
  virtual void displayDialog(const std::string& message) = 0;
};

// The process-wide reporter used where no other is passed. Never null: a
// reporter that writes to stderr serves until the UI installs its own.
ErrorReporter& errorReporter();
void setErrorReporter(ErrorReporter* reporter);

}  // namespace parlivo::shell
