/*
 * Shows errors and writes the logs. ErrorDialogReporter shows a message, then passes it through
 * splitLines to AppendToLog if error logging is on. AppendToLog rebuilds the whole file and
 * replaces it. errorReporter hands out the installed reporter or the stderr one.
 */
#include "core/shell/logs.h"

#include <cstdio>
#include <iostream>

#include "core/settings/ini_file.h"
#include "core/settings/setting_keys.h"
#include "core/settings/text_utils.h"
#include "core/shell/error_text.h"
#include "core/shell/locations.h"
#include "core/util/file_io.h"
#include "core/util/line_split.h"

namespace keys = parlivo::settings::keys;

namespace parlivo::shell {

namespace {

class StderrReporter : public ErrorDialogReporter {
 protected:
  void displayDialog(const std::string& message) override {
    std::cerr << "Parlivo - Error: " << message << "\n";
  }
};

StderrReporter g_stderrReporter;
// Not owned: an installed reporter must outlive its use, and null brings back the stderr one.
ErrorReporter* g_reporter = nullptr;

std::string formatTime(std::time_t t, const char* fmt) {
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[128];
  // strftime returns 0 when the text does not fit, which gives an empty string.
  size_t n = std::strftime(buf, sizeof buf, fmt, &tm);
  return std::string(buf, n);
}

}  // namespace

std::string shortDateText(std::time_t t) { return formatTime(t, "%x"); }
std::string shortTimeText(std::time_t t) { return formatTime(t, "%H:%M"); }

std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> out;
  util::forEachLine(text, [&](std::string_view line) {
    out.emplace_back(line);
    return true;
  });
  // An empty message is still one (empty) line of the log.
  if (out.empty()) out.emplace_back();
  return out;
}

bool AppendToLog(const std::string& path, const std::vector<std::string>& lines, ErrorReporter* reporter,
                 std::time_t now) {
  std::string content;
  bool exists = util::readWholeFile(path, content);
  // Checked before the entry is added, so a log may pass the limit by one entry. At 102400 bytes
  // it is kept, at 102401 the old entries are dropped.
  if (exists && static_cast<long>(content.size()) > kLogFlushSize) {
    content = shortDateText(now) + " - Log File Size exceeds - flushed\r\n";
  }
  content += std::string(35, '*') + "\r\n";
  content += "DATE: " + shortDateText(now) + " " + shortTimeText(now) + "\r\n\r\n";
  for (const auto& l : lines) content += l + "\r\n";
  std::string err;
  if (!util::writeFileAtomically(path, content, &err, 0600)) {
    // Reported once and not logged itself, so an unwritable log gives one dialog.
    if (reporter)
      reporter->ShowError(shell::errorWhile(err, "appending contents to the logfile: '" + path + "'"));
    return false;
  }
  return true;
}

// A silent error is neither shown nor logged.
void ErrorDialogReporter::ShowError(const std::string& message, bool silent) {
  if (silent) return;
  displayDialog(message);
  const Paths& p = paths();
  // No paths are loaded yet, so there is no log to write to.
  if (p.OptionsFile.empty()) return;
  // Read anew for each error, so a changed setting applies at once.
  settings::TIniFile ini(p.OptionsFile);
  if (ini.readBool(keys::kLogging, keys::kLogErrors, false)) {
    // The failure report of the log goes to the dialog only (no logging loop).
    struct DialogOnly : ErrorReporter {
      // Derived from ErrorReporter directly, since the ShowError of ErrorDialogReporter would log
      // again. As a local class it may call the protected displayDialog.
      ErrorDialogReporter* self;
      explicit DialogOnly(ErrorDialogReporter* s) : self(s) {}
      void ShowError(const std::string& m, bool silent2) override {
        if (!silent2) self->displayDialog(m);
      }
    } dialogOnly(this);
    AppendToLog(p.ErrorsLog, splitLines(message), &dialogOnly);
  }
}

ErrorReporter& errorReporter() { return g_reporter ? *g_reporter : g_stderrReporter; }
void setErrorReporter(ErrorReporter* reporter) { g_reporter = reporter; }

}  // namespace parlivo::shell
