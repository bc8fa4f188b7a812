/*
 * Turns program shortcuts into desktop entry text and back, and gathers small facts about the
 * desktop and the machine. Writing runs from CreateShellShortcut() through the folder, the file
 * name and the entry text to an atomic write, with the arguments quoted on the way. Reading runs
 * the other way: a desktop id is looked up in the application folders, its Exec value is split,
 * and the browser launch starts the resulting vector. Quoting and splitting have to stay mirror
 * images of each other.
 */
#include "core/settings/desktop_utils.h"

#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "core/settings/ini_file.h"
#include "core/settings/options_catalogue.h"
#include "core/settings/setting_keys.h"
#include "core/settings/text_utils.h"
#include "core/util/file_io.h"
#include "core/util/process.h"

namespace parlivo::settings {

namespace {

// A variable that is set but empty counts as unset; otherwise an empty XDG_DATA_HOME would turn
// the applications folder into "/applications/".
std::string envOr(const char* name, const std::string& def) {
  const char* v = std::getenv(name);
  return (v && *v) ? std::string(v) : def;
}

std::string home() { return envOr("HOME", "."); }

std::string dataHome() { return envOr("XDG_DATA_HOME", home() + "/.local/share"); }

std::string trimLine(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
  return s;
}

// Matches exactly two characters, so "%f" passes while "%%" and "100%" do not and get their
// percent signs doubled as literal text.
bool isFieldCode(const std::string& arg) {
  return arg.size() == 2 && arg[0] == '%' && std::string("fFuUick").find(arg[1]) != std::string::npos;
}

// Name values may not hold line breaks.
std::string oneLine(const std::string& s) {
  std::string out;
  for (char c : s) out += (c == '\n' || c == '\r') ? ' ' : c;
  return out;
}

}  // namespace

std::string StripFirstAmpersand(const std::string& caption) {
  std::string out = caption;
  size_t amp = out.find('&');
  if (amp != std::string::npos) out.erase(amp, 1);
  return out;
}

// Quotes only when some character asks for it. The four characters that get a backslash are also
// in the list that forces quotes, so an escape never ends up in a bare argument. For example, a$b
// becomes "a\$b" with its quotes, and 50% becomes 50%% without any.
std::string desktopExecArgument(const std::string& arg, bool allowFieldCode) {
  if (allowFieldCode && isFieldCode(arg)) return arg;
  std::string escaped;
  bool needQuotes = arg.empty();
  for (char c : arg) {
    if (c == '%') {
      escaped += "%%";
      continue;
    }
    if (std::string(" \t\n\r\"'\\><~|&;$*?#()`=").find(c) != std::string::npos) needQuotes = true;
    if (c == '"' || c == '`' || c == '$' || c == '\\') escaped += '\\';
    escaped += c;
  }
  return needQuotes ? "\"" + escaped + "\"" : escaped;
}

// Two layers of escaping apply, the quoting first and the file's own second: the argument a$b is
// quoted as "a\$b" and then stands in the file as "a\\$b".
std::string desktopExecLine(const std::string& target, const std::vector<std::string>& arguments) {
  // The program itself is never a field code.
  std::string line = desktopExecArgument(target, false);
  for (const auto& a : arguments) line += " " + desktopExecArgument(a);
  // The file's own string escapes: a backslash is written twice.
  return ReplaceAll(line, "\\", "\\\\");
}

// Undoes the two layers in the reverse order of desktopExecLine(): "a\\$b" in the file becomes
// "a\$b" after the first pass and a$b after the second. The passes run one after the other because
// a backslash left by the first still has a meaning for the second.
std::vector<std::string> parseDesktopExec(const std::string& rawValue) {
  // 1. String escapes of the file.
  std::string value;
  for (size_t i = 0; i < rawValue.size(); ++i) {
    char c = rawValue[i];
    if (c != '\\') {
      value += c;
      continue;
    }
    if (++i == rawValue.size()) return {};
    switch (rawValue[i]) {
      case 's':
        value += ' ';
        break;
      case 'n':
        value += '\n';
        break;
      case 't':
        value += '\t';
        break;
      case 'r':
        value += '\r';
        break;
      case '\\':
        value += '\\';
        break;
      default:
        value += '\\';
        value += rawValue[i];
        break;  // kept for the Exec quoting below
    }
  }
  // 2. Exec quoting and field codes.
  std::vector<std::string> out;
  std::string cur;
  // inArg tells an argument that has begun from mere blanks, and onlyFieldCodes tells a dropped %f
  // from a quoted empty argument: both leave cur empty, but only the second is pushed.
  bool inArg = false, quoted = false, onlyFieldCodes = true;
  auto finish = [&] {
    if (inArg && !(onlyFieldCodes && cur.empty())) out.push_back(cur);
    cur.clear();
    inArg = false;
    onlyFieldCodes = true;
  };
  for (size_t i = 0; i < value.size(); ++i) {
    char c = value[i];
    if (quoted) {
      if (c == '"') {
        quoted = false;
      } else if (c == '\\') {
        if (++i == value.size()) return {};
        cur += value[i];
      } else if (c == '%' && i + 1 < value.size() && value[i + 1] == '%') {
        cur += '%';  // field codes have no place inside quotes, a literal "%" is still doubled
        ++i;
      } else {
        cur += c;
      }
      continue;
    }
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
      finish();
      continue;
    }
    inArg = true;
    if (c == '"') {
      quoted = true;
      onlyFieldCodes = false;
    } else if (c == '%') {
      // The code letter is consumed with the sign. A bare %f therefore leaves no argument at all,
      // while --file=%f leaves --file= behind.
      if (++i == value.size()) return {};
      if (value[i] == '%') {
        cur += '%';
        onlyFieldCodes = false;
      }
      // any other field code stands for nothing here
    } else {
      cur += c;
      onlyFieldCodes = false;
    }
  }
  if (quoted) return {};
  finish();
  return out;
}

std::string shortcutFolder(ShortcutPlace place) {
  switch (place) {
    case ShortcutPlace::Desktop: {
      std::string out;
      if (util::programExists("xdg-user-dir") && util::runProgram({"xdg-user-dir", "DESKTOP"}, &out) == 0) {
        out = trimLine(out);
        if (!out.empty()) return IncludeTrailingBackslash(out);
      }
      return home() + "/Desktop/";
    }
    case ShortcutPlace::StartMenu:
    case ShortcutPlace::SendTo:
      return dataHome() + "/applications/";
    case ShortcutPlace::QuickLaunch:
      break;
  }
  return "";
}

// Separators are held back in dash until another letter or digit follows, so none opens or closes
// the name: "My Mail (2)" becomes my-mail-2.desktop. A name without an ASCII letter or digit falls
// back to shortcut.desktop.
std::string shortcutFileName(const std::string& linkName) {
  std::string out;
  bool dash = false;
  for (char c : linkName) {
    bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (alnum) {
      if (dash && !out.empty()) out += '-';
      dash = false;
      out += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    } else {
      dash = true;
    }
  }
  if (out.empty()) out = "shortcut";
  return out + ".desktop";
}

std::string shortcutEntryText(const std::string& target, const std::string& linkName,
                              const std::vector<std::string>& arguments, ShortcutPlace place) {
  std::string text = "[Desktop Entry]\nType=Application\nName=" + oneLine(linkName) +
                     "\nExec=" + desktopExecLine(target, arguments) + "\nIcon=parlivo\nTerminal=false\n";
  // A send-to entry claims no file type: it must not become a handler of
  // every binary file.
  if (place == ShortcutPlace::SendTo) text += "NoDisplay=true\n";
  return text;
}

std::string CreateShellShortcut(const std::string& target, const std::string& linkName,
                                const std::vector<std::string>& arguments, ShortcutPlace place) {
  const std::string folder = shortcutFolder(place);
  if (folder.empty()) return "";
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  const std::string path = folder + shortcutFileName(linkName);
  std::string err;
  // A launcher on the desktop must be executable to be trusted.
  unsigned mode = place == ShortcutPlace::Desktop ? 0755 : 0644;
  if (!util::writeFileAtomically(path, shortcutEntryText(target, linkName, arguments, place), &err, mode))
    return "";
  // chmod is not subject to the umask, so this sets the execute bits whatever mode the write ended
  // up with.
  if (place == ShortcutPlace::Desktop) ::chmod(path.c_str(), 0755);
  return path;
}

// The user's own folder comes first, so in desktopEntryCommand() an entry there hides one of the
// same name in the system folders.
std::vector<std::string> applicationFolders() {
  std::vector<std::string> out{dataHome() + "/applications/"};
  std::string dirs = envOr("XDG_DATA_DIRS", "/usr/local/share:/usr/share");
  size_t start = 0;
  while (start <= dirs.size()) {
    size_t colon = dirs.find(':', start);
    std::string d = dirs.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
    if (!d.empty()) out.push_back(IncludeTrailingBackslash(d) + "applications/");
    if (colon == std::string::npos) break;
    start = colon + 1;
  }
  return out;
}

std::vector<std::string> desktopEntryCommand(const std::string& desktopId) {
  if (desktopId.empty() || desktopId.find('/') != std::string::npos) return {};
  for (const auto& folder : applicationFolders()) {
    const std::string path = folder + desktopId;
    if (!std::filesystem::exists(path)) continue;
    TIniFile entry(path);
    // The first file found decides: if its Exec value is missing or malformed the result is empty,
    // and later folders are not tried.
    return parseDesktopExec(entry.readString(keys::kDesktopEntry, keys::kExec, ""));
  }
  return {};
}

std::vector<std::string> defaultBrowserCommand() {
  std::string id;
  if (!util::programExists("xdg-settings") ||
      util::runProgram({"xdg-settings", "get", "default-web-browser"}, &id) != 0)
    return {};
  return desktopEntryCommand(trimLine(id));
}

bool LaunchDefaultBrowser() {
  std::vector<std::string> argv = defaultBrowserCommand();
  return !argv.empty() && util::startDetached(argv);
}

bool isOpenableLink(const std::string& address) {
  size_t colon = address.find(':');
  if (colon == std::string::npos) return false;
  std::string scheme = lowerAscii(address.substr(0, colon));
  return scheme == "http" || scheme == "https" || scheme == "mailto";
}

std::string linkRefusedText(const std::string& address) {
  return "This link was not opened: only http, https and mailto links are opened.\r\n\r\n" + address;
}

std::string soundFilePath(const std::string& optionsFile, const std::string& nameOrPath, bool direct,
                          const std::string& appDir) {
  if (direct) return nameOrPath;
  TIniFile ini(optionsFile);
  // A missing key reads as empty and stays so. The trailing separator comes off appDir so that a
  // value such as $APPDIR/new.wav does not end up with two.
  return ReplaceAll(ini.readString(keys::kSounds, nameOrPath, ""), "$APPDIR",
                    ExcludeTrailingBackslash(appDir));
}

SystemFacts collectSystemFacts() {
  SystemFacts f;
  f.homeDir = home();
  std::error_code ec;
  f.tempDir = std::filesystem::temp_directory_path(ec).string();
  f.processors = ::sysconf(_SC_NPROCESSORS_ONLN);
  struct utsname u {};
  if (::uname(&u) == 0) {
    f.kernelName = u.sysname;
    f.kernelRelease = u.release;
    f.kernelVersion = u.version;
    f.machine = u.machine;
  }
  std::ifstream up("/proc/uptime");
  double secs = 0;
  if (up >> secs) f.uptimeSeconds = secs;
  return f;
}

std::string formatHours(double hours) {
  // Infinite, not-a-number and negative input all become 0, since llround has no meaningful result
  // for the first two.
  if (!std::isfinite(hours) || hours < 0) hours = 0;
  // Rounding to whole hundredths comes before the split, so a carry reaches the integer part:
  // 1.999 gives 200 and prints 2.00, while 1234.567 gives 123457 and prints 1,234.57.
  long long cents = std::llround(hours * 100.0);
  std::string whole = std::to_string(cents / 100);
  std::string grouped;
  for (size_t i = 0; i < whole.size(); ++i) {
    // A comma goes in wherever the count of digits still to come is a multiple of three; in 1234
    // that is before the 2, with three left.
    if (i > 0 && (whole.size() - i) % 3 == 0) grouped += ',';
    grouped += whole[i];
  }
  char frac[4];
  std::snprintf(frac, sizeof frac, "%02lld", cents % 100);
  return grouped + "." + frac;
}

std::string SystemInfoText(const SystemFacts& f) {
  // The empty first and last items make the text begin and end with a line break, and the breaks
  // inside some items add blank lines around the folder list.
  const std::vector<std::string> lines = {
      "",
      "Home Dir: " + f.homeDir,
      "Temp Dir: " + f.tempDir,
      "\r\nParlivo folder locations:",
      "App folder:\t" + f.appFolder,
      "Mail:      \t" + f.mailFolder,
      "Contacts:\t" + f.contactsFolder,
      "Signatures:\t" + f.signaturesFolder,
      "Attachments:\t" + f.attachmentsFolder + "\r\n",
      "Number of processors: " + std::to_string(f.processors),
      "Platform: " + f.kernelName,
      "Platform version: " + f.kernelRelease + " (build: " + f.kernelVersion + ")",
      "Additional info: " + f.machine,
      "Computer uptime: " + formatHours(f.uptimeSeconds / 3600.0) + " hours.",
      "",
  };
  std::string out;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i) out += "\r\n";
    out += lines[i];
  }
  return out;
}

}  // namespace parlivo::settings
