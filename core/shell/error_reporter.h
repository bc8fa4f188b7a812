#pragma once
// How core tells the user about an error: the UI implements this with the
// error dialog ("Parlivo - Error"), tests with a recorder.
#include <string>

namespace parlivo {

class ErrorReporter {
 public:
  virtual ~ErrorReporter() = default;
  // Shows the message (line breaks start new lines); with silent set it does
  // nothing at all. Logging to Errors.log is the implementation's business
  // (see shell::ShowError, which every implementation should go through).
  virtual void ShowError(const std::string& message, bool silent = false) = 0;
};

}  // namespace parlivo
