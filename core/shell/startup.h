#pragma once
// The start-up request record, the command line and the start-up sequence.
// The sequence's order is fixed; each step is carried out by a StartupHost
// (the GUI program implements it with the real windows, tests record it).
#include <string>
#include <vector>

#include "core/shell/error_reporter.h"

namespace parlivo::shell {

struct StartupRequest {
  std::string MailTo;
  std::string Subject;
  std::string AttachedFile;
  bool NewMessageRequested = false;
  bool CheckMailRequested = false;
  bool FirstRun = false;
};

// Reads the arguments after the program name. "-newmail" VALUE (mailto
// form), "-checkmail", anything else becomes the attachment path (the last
// one wins). Options compare in any case. A failure on one argument is
// reported as "'<text>' has occured while processing the line '<arg>'" and
// the remaining arguments are ignored.
void parseCommandLine(const std::vector<std::string>& args, StartupRequest& request, ErrorReporter* reporter);

// Splits a mailto value: a "mailto:" prefix in any case is removed; the rest
// is cut at the first "?subject=" (case as written). Nothing is decoded.
void parseMailTo(const std::string& value, std::string& mailTo, std::string& subject);

// The steps of the start-up sequence, in the order RunStartup calls them.
class StartupHost {
 public:
  virtual ~StartupHost() = default;
  virtual void initApplication() = 0;                  // title "Parlivo"
  virtual bool locationStep(StartupRequest& req) = 0;  // false: wizard cancelled
  virtual std::vector<std::string> arguments() = 0;
  virtual bool handOver(const StartupRequest& req) = 0;  // true: another instance took it
  virtual void checkDefaultMailClient() = 0;
  virtual bool startInTray() = 0;              // reads "StartInTray"
  virtual bool startupPasswordRequired() = 0;  // reads "PromptStartupPwd"
  virtual bool checkStartupPassword() = 0;     // the prompt; false: quit
  virtual void initDialUp() = 0;
  virtual void createMainObjects() = 0;  // data module, main window, identification window
  virtual void loadContactGroups() = 0;
  virtual void showInbox() = 0;
  virtual void setMainWindowVisible(bool visible) = 0;
  virtual void showNewAccountDialog() = 0;
  virtual void composeNewMessage(const StartupRequest& req) = 0;
  virtual bool checkForMailOnStartup() = 0;  // reads "CheckForMailOnStartup"
  virtual void startMailCheck(bool hiddenProgress) = 0;
  virtual int runMessageLoop() = 0;
  virtual ErrorReporter* reporter() = 0;
};

// Runs the sequence. Returns the process exit code.
int runStartup(StartupHost& host);

// Compares the typed start-up password with the stored protected value,
// exactly, case included.
bool startupPasswordMatches(const std::string& typed, const std::string& storedValue);

}  // namespace parlivo::shell
