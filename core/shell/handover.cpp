/*
 * Prepares and reads the data a second start passes to the running instance, and registers the
 * program as the mailto: handler. The second start finds the socket by instanceSocketName and
 * sends the lines from prepareHandOver. The receiver runs each line through parseRequestLine and,
 * for a new message, fetches the details with takeHandOverFile. Registration writes two desktop
 * entries, makes one the default and reads the setting back through currentMailtoHandler.
 */
#include "core/shell/handover.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "core/settings/desktop_utils.h"
#include "core/settings/ini_file.h"
#include "core/settings/setting_keys.h"
#include "core/util/file_io.h"
#include "core/util/process.h"

namespace keys = parlivo::settings::keys;

namespace parlivo::shell {

namespace {

// A variable that is set but empty counts as unset, as the XDG base directory rules ask.
std::string envOr(const char* name, const std::string& def) {
  const char* v = std::getenv(name);
  return (v && *v) ? std::string(v) : def;
}

// 64-bit FNV-1a: a stable name for the socket, not a security measure.
uint64_t fnv1a(const std::string& s) {
  uint64_t h = 1469598103934665603ull;
  // The bytes must be unsigned: a signed char above 127 would be sign-extended and change the high
  // bits of the hash.
  for (unsigned char c : s) {
    h ^= c;
    h *= 1099511628211ull;
  }
  return h;
}

// The Exec value of our entries. Arguments are quoted only where the Desktop
// Entry Specification needs it: xdg-mime takes the first word of Exec as the
// program, so a needlessly quoted path makes it ignore the entry.
std::string execLine(const std::string& executable, const std::vector<std::string>& arguments) {
  return settings::desktopExecLine(executable, arguments);
}

std::string mimeappsPath() {
  return envOr("XDG_CONFIG_HOME", envOr("HOME", ".") + "/.config") + "/mimeapps.list";
}

}  // namespace

// The folder text is hashed as given, so "/a/p" and "/a/p/" yield different names. Both starts
// must pass the same spelling or they will not meet.
std::string instanceSocketName(const std::string& profileFolder) {
  // Sixteen hex digits and the closing NUL.
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(fnv1a(profileFolder)));
  return "parlivo-" + std::to_string(::getuid()) + "-" + hex;
}

// The file is saved before its request line is added, so a receiver that reads 3017 finds the
// details waiting. When saving fails the line is left out.
std::string prepareHandOver(const StartupRequest& req, const std::string& tempInfoFile) {
  std::string lines;
  if (req.CheckMailRequested) lines += std::to_string(kRequestCheckMail) + "\n";
  if (!req.MailTo.empty() || !req.Subject.empty() || !req.AttachedFile.empty()) {
    settings::TIniFile ini(tempInfoFile);
    // All three keys are written, even when empty, so that no value of an earlier hand-over stays
    // in the file.
    ini.writeString(keys::kInfo, keys::kMailTo, req.MailTo);
    ini.writeString(keys::kInfo, keys::kSubject, req.Subject);
    ini.writeString(keys::kInfo, keys::kAttachedFile, req.AttachedFile);
    if (ini.updateFile()) lines += std::to_string(kRequestNewMessage) + "\n";
  }
  return lines;
}

HandOverMessage takeHandOverFile(const std::string& tempInfoFile) {
  HandOverMessage m;
  {
    settings::TIniFile ini(tempInfoFile);
    m.AttachedFile = ini.readString(keys::kInfo, keys::kAttachedFile, "");
    m.Subject = ini.readString(keys::kInfo, keys::kSubject, "");
    m.MailTo = ini.readString(keys::kInfo, keys::kMailTo, "");
  }
  ::unlink(tempInfoFile.c_str());
  return m;
}

// Only trailing blanks and line ends are dropped, then the text must match exactly: "3017\r" is a
// request, " 3017" and "03017" give 0.
int parseRequestLine(const std::string& line) {
  std::string t = line;
  while (!t.empty() && (t.back() == '\r' || t.back() == '\n' || t.back() == ' ')) t.pop_back();
  // These texts must stay equal to the constants, since prepareHandOver sends the constants as
  // decimal numbers.
  if (t == "3017") return kRequestNewMessage;
  if (t == "3022") return kRequestCheckMail;
  return 0;
}

std::string applicationsFolder() {
  return envOr("XDG_DATA_HOME", envOr("HOME", ".") + "/.local/share") + "/applications/";
}

// The desktop replaces %u with the clicked link, which parseCommandLine takes as the value after
// "-newmail".
std::string mailtoDesktopEntry(const std::string& executable) {
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=Parlivo\n"
         "GenericName=Mail Client\n"
         "Comment=Read and write e-mail\n"
         "Exec=" +
         execLine(executable, {"-newmail", "%u"}) +
         "\n"
         "Icon=parlivo\n"
         "Terminal=false\n"
         "Categories=Network;Email;\n"
         "MimeType=x-scheme-handler/mailto;\n";
}

std::string attachDesktopEntry(const std::string& executable) {
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=Parlivo (attach file)\n"
         "Comment=Start a new message with this file attached\n"
         "Exec=" +
         execLine(executable, {"-AttachFile", "%F"}) +
         "\n"
         "Icon=parlivo\n"
         "Terminal=false\n"
         "NoDisplay=true\n";
}

// Asks xdg-mime first. When it is missing, fails or prints nothing, the user's mimeapps.list is
// read instead.
std::string currentMailtoHandler() {
  std::string out;
  if (util::programExists("xdg-mime") &&
      util::runProgram({"xdg-mime", "query", "default", "x-scheme-handler/mailto"}, &out) == 0) {
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == ' ')) out.pop_back();
    if (!out.empty()) return out;
  }
  settings::TIniFile list(mimeappsPath());
  std::string v = list.readString(keys::kDefaultApplications, keys::kMailtoHandler, "");
  // The value may be a list in order of preference: "a.desktop;b.desktop;" gives "a.desktop".
  size_t semi = v.find(';');
  return semi == std::string::npos ? v : v.substr(0, semi);
}

// The entry name alone is not enough, because an entry of the same name may start a copy of the
// program in another folder.
bool isRegisteredMailClient(const std::string& executable) {
  if (currentMailtoHandler() != kDesktopEntryName) return false;
  settings::TIniFile entry(applicationsFolder() + kDesktopEntryName);
  std::string exec = entry.readString(keys::kDesktopEntry, keys::kExec, "");
  // The added space ends the program word, so "/opt/parlivo" does not match an entry that starts
  // "/opt/parlivo-cli".
  return exec.rfind(execLine(executable, {}) + " ", 0) == 0;
}

bool registerMailClient(const std::string& executable, std::string* error) {
  std::string err;
  util::createPrivateFolders(applicationsFolder());
  // The attach-file entry first, as the send-to shortcut came first.
  if (!util::writeFileAtomically(applicationsFolder() + kAttachEntryName, attachDesktopEntry(executable),
                                 &err) ||
      !util::writeFileAtomically(applicationsFolder() + kDesktopEntryName, mailtoDesktopEntry(executable),
                                 &err)) {
    if (error) *error = err;
    return false;
  }
  // An exit code of 0 is not taken as proof: the handler is read back, and if it is not ours the
  // default is written to mimeapps.list directly.
  if (util::programExists("xdg-mime") &&
      util::runProgram({"xdg-mime", "default", kDesktopEntryName, "x-scheme-handler/mailto"}) == 0 &&
      currentMailtoHandler() == kDesktopEntryName) {
    return true;
  }
  settings::TIniFile list(mimeappsPath());
  list.writeString(keys::kDefaultApplications, keys::kMailtoHandler, kDesktopEntryName);
  if (!list.updateFile()) {
    if (error) *error = list.lastError();
    return false;
  }
  return true;
}

}  // namespace parlivo::shell
