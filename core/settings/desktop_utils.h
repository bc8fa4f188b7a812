#pragma once
// Desktop routines without a window: shortcuts as desktop entries, the
// default web browser, which links may be opened, where a sound lives, the
// system-information text and menu captions.
//
// Programs are always started with an argument vector (never a shell).
// Shortcut, browser and sound routines report nothing when the desktop
// refuses: they return false or an empty value.
#include <string>
#include <vector>

namespace parlivo::settings {

// The menu caption without its first "&".
std::string StripFirstAmpersand(const std::string& caption);

// --- desktop entries ---

// One argument of an Exec line: bare when it needs no quoting, otherwise in
// double quotes with "\"", "`", "$" and "\\" escaped; a literal "%" is
// doubled. With allowFieldCode, a field code given as an argument ("%f",
// "%u", ...) stays bare.
std::string desktopExecArgument(const std::string& arg, bool allowFieldCode = true);
// target and arguments as an Exec value.
std::string desktopExecLine(const std::string& target, const std::vector<std::string>& arguments);

// Splits the raw value of an Exec key (as it stands in the file) into an
// argument vector: the string escapes of the file (\s \n \t \r \\) first,
// then the quoting rules of Exec; field codes (%f %F %u %U %i %c %k and the
// deprecated ones) are dropped, "%%" becomes "%". Empty on a malformed line
// (an unterminated quote, a dangling escape).
std::vector<std::string> parseDesktopExec(const std::string& rawValue);

enum class ShortcutPlace { Desktop = 0, StartMenu = 1, SendTo = 2, QuickLaunch = 3 };

// The folder a shortcut of that place goes to, with a trailing "/": the
// desktop folder (xdg-user-dir DESKTOP, else ~/Desktop), the applications
// folder for the start menu and for send-to (file managers offer entries
// there in "Open with"); none (empty) for quick launch.
std::string shortcutFolder(ShortcutPlace place);

// The file name of a shortcut: ASCII letters and digits of the link name,
// lower-cased, every other run of characters one "-", plus ".desktop".
std::string shortcutFileName(const std::string& linkName);

// The desktop entry text for a shortcut.
std::string shortcutEntryText(const std::string& target, const std::string& linkName,
                              const std::vector<std::string>& arguments, ShortcutPlace place);

// Writes a desktop entry for target with arguments into the place's folder
// (creating the folder). Nothing is created for a place without a folder.
// Returns the written file's path, empty when nothing was written.
std::string CreateShellShortcut(const std::string& target, const std::string& linkName,
                                const std::vector<std::string>& arguments, ShortcutPlace place);

// Where desktop entries are looked for: $XDG_DATA_HOME/applications, then
// each of $XDG_DATA_DIRS (default /usr/local/share:/usr/share)/applications.
std::vector<std::string> applicationFolders();
// The Exec argument vector of an installed desktop entry (by its file name),
// empty when it is not found or has no usable Exec line.
std::vector<std::string> desktopEntryCommand(const std::string& desktopId);

// The default browser's argument vector (xdg-settings get
// default-web-browser, then its desktop entry), empty when there is none.
std::vector<std::string> defaultBrowserCommand();
// Starts the default browser without parameters. False when there is none
// or it could not be started.
bool LaunchDefaultBrowser();

// --- links ---

// Links from messages and the address book are opened only when their
// scheme (letters compared without regard to case) is http, https or mailto.
bool isOpenableLink(const std::string& address);
// The message shown when a link is refused.
std::string linkRefusedText(const std::string& address);

// --- sounds ---

// The file to play: with direct, nameOrPath itself; otherwise the value of
// "Sounds"/nameOrPath in the options file with every "$APPDIR" replaced by
// appDir. Empty plays nothing.
std::string soundFilePath(const std::string& optionsFile, const std::string& nameOrPath, bool direct,
                          const std::string& appDir);

// --- system information ---

struct SystemFacts {
  std::string homeDir, tempDir;
  std::string appFolder, mailFolder, contactsFolder, signaturesFolder, attachmentsFolder;
  long processors = 0;
  std::string kernelName, kernelRelease, kernelVersion, machine;
  double uptimeSeconds = 0;
};
// What this machine and process report (uname, the processor count,
// /proc/uptime, home and temp folders). The profile's folders are left empty:
// they belong to the shell, whose SystemInfoText() fills them in.
SystemFacts collectSystemFacts();
// The text, lines joined by CR LF, in the layout of the system-information
// block of a message.
std::string SystemInfoText(const SystemFacts& facts);
// hours with thousands separators and two decimals: "1,234.57".
std::string formatHours(double hours);

}  // namespace parlivo::settings
