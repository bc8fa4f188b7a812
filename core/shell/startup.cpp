/*
 * Turns the command line into a StartupRequest and drives the host through the start-up steps. The
 * request gathers what the location step and the arguments ask for, and is either handed to a
 * running instance or carried out here once the main window exists.
 */
#include "core/shell/startup.h"

#include <exception>

#include "core/settings/protected_value.h"
#include "core/settings/text_utils.h"
#include "core/shell/error_text.h"

namespace parlivo::shell {

// "MAILTO:a@b?subject=Hi" gives "a@b" and "Hi".
void parseMailTo(const std::string& value, std::string& mailTo, std::string& subject) {
  std::string rest = value;
  if (rest.size() >= 7 && settings::lowerAscii(rest.substr(0, 7)) == "mailto:") rest = rest.substr(7);
  const std::string marker = "?subject=";
  size_t at = rest.find(marker);
  if (at == std::string::npos) {
    mailTo = rest;
    subject.clear();
  } else {
    mailTo = rest.substr(0, at);
    subject = rest.substr(at + marker.size());
  }
}

void parseCommandLine(const std::vector<std::string>& args, StartupRequest& request,
                      ErrorReporter* reporter) {
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    try {
      std::string lower = settings::lowerAscii(arg);
      if (lower == "-newmail") {
        // Takes the next argument as the value whatever it is, and steps over it. At the end of
        // the line the value is empty.
        std::string value = (i + 1 < args.size()) ? args[++i] : std::string();
        parseMailTo(value, request.MailTo, request.Subject);
        request.NewMessageRequested = true;
      } else if (lower == "-checkmail") {
        request.CheckMailRequested = true;
      } else {
        request.NewMessageRequested = true;
        request.AttachedFile = arg;
      }
    } catch (const std::exception& e) {
      if (reporter)
        reporter->ShowError(shell::errorWhile(std::string(e.what()), "processing the line '" + arg + "'"));
      return;
    }
  }
}

bool startupPasswordMatches(const std::string& typed, const std::string& storedValue) {
  // The stored value is unscrambled and compared as plain text.
  return typed == UnscrambleText(storedValue);
}

int runStartup(StartupHost& host) {
  host.initApplication();
  StartupRequest req;
  if (!host.locationStep(req)) return 0;
  parseCommandLine(host.arguments(), req, host.reporter());
  // Comes before any window or password prompt, so a second start ends without showing them.
  if (host.handOver(req)) return 0;
  host.checkDefaultMailClient();
  const bool showMain = !host.startInTray();
  if (host.startupPasswordRequired() && !host.checkStartupPassword()) return 0;
  host.initDialUp();
  host.createMainObjects();
  host.loadContactGroups();
  host.showInbox();
  host.setMainWindowVisible(showMain);
  if (req.FirstRun) host.showNewAccountDialog();
  if (req.NewMessageRequested) host.composeNewMessage(req);
  // The progress is hidden when the program starts in the tray.
  if (req.CheckMailRequested || host.checkForMailOnStartup()) host.startMailCheck(!showMain);
  return host.runMessageLoop();
}

}  // namespace parlivo::shell
