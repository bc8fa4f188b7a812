#pragma once
// Where every file of the program lives. The "program folder" is the
// profile folder: $PARLIVO_HOME when set; else the executable's folder when
// it holds PV35_Options.ini (a portable install); else
// $XDG_CONFIG_HOME/parlivo/ (default ~/.config/parlivo/). It holds the
// settings files, the logs and popUIDL.dat. The four data folders are kept
// in section "Locations" of the options file. Every folder path here ends
// with "/".
//
// The location step runs once at start-up; afterwards paths() is read-only.
#include <string>

namespace parlivo::shell {

struct Paths {
  std::string ProgramFolder;  // with trailing "/"
  std::string AppDir;         // ProgramFolder without it, what "$APPDIR" stands for

  std::string OptionsFile;
  std::string AccountsFile;
  std::string ContactsFile;
  std::string SignaturesFile;
  std::string IncomingRulesFile;
  std::string OutgoingRulesFile;
  std::string TemplatesFile;
  std::string PopUidlFile;
  std::string MainWndToolbarFile;
  std::string CompWndToolbarFile;
  std::string AddrWndToolbarFile;
  std::string PreviewWndToolbarFile;
  std::string ErrorsLog;
  std::string POP3Log;
  std::string SMTPLog;
  std::string TempInfoFile;

  std::string MailFolder;  // empty until chosen
  std::string ContactsFolder;
  std::string AttachmentsFolder;
  std::string SignaturesFolder;
};

// The paths of this process.
const Paths& paths();

// Chooses the profile folder by the rule above and creates it (mode 0700)
// when missing. executablePath may be empty (then the portable rule is skipped).
std::string resolveProfileFolder(const std::string& executablePath);

// Every "$APPDIR" replaced by appDir, repeated until none is left.
std::string expandAppDir(const std::string& value, const std::string& appDir);

// The folder the first-run wizard proposes: $XDG_DATA_HOME/parlivo.
std::string proposedDataFolder();

// Asked by the location step when no mail folder is configured. Returns true
// when the user completed it (it has written the "Locations" section).
class FirstRunWizard {
 public:
  virtual ~FirstRunWizard() = default;
  virtual bool run() = 0;
};

// The location step: derives every path from programFolder and the options
// file. Runs the wizard when the mail folder is empty and sets *firstRun
// then. Returns false exactly when the wizard was cancelled.
bool runLocationStep(const std::string& programFolder, FirstRunWizard* wizard, bool* firstRun);

// The paths of the profile at programFolder, derived from its options file,
// leaving the process's alone.
Paths profilePaths(const std::string& programFolder);
// Makes profilePaths(programFolder) the process's, without any wizard (used
// by the location step and by parlivo-cli).
void loadPaths(const std::string& programFolder);

// The "&Next" step of the first-run wizard, without the window: creates the
// chosen folder (one level), checks that it exists, writes the four data
// folders to "Locations" and creates them. On failure returns false with
// *message set to the text to show.
bool applyFirstRunFolder(const std::string& chosenFolder, std::string* message);

// Why the settings file at path cannot be one (it holds NUL bytes, or text
// but no section at all), or empty when it can be or does not exist. The
// reader skips lines it cannot read, so without this a damaged options
// file would look like a profile that was never set up.
std::string settingsFileDamage(const std::string& path);

}  // namespace parlivo::shell
