/*
 * Works out where the profile and its data live and keeps the result in one process-wide record.
 * resolveProfileFolder picks the folder, and runLocationStep loads its paths, runs the wizard if
 * no mail folder is set, then loads them again. applyFirstRunFolder saves the chosen folders to
 * the options file named in that record, so loadPaths must have run before it. settingsFileDamage
 * stands apart and only inspects a file.
 */
#include "core/shell/locations.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "core/settings/ini_file.h"
#include "core/settings/setting_keys.h"
#include "core/settings/text_utils.h"
#include "core/shell/error_text.h"
#include "core/util/file_io.h"

namespace keys = parlivo::settings::keys;

namespace parlivo::shell {

namespace {

// All paths are empty until loadPaths runs. paths() returns a reference to this record, so a later
// load changes what its holders see, and no lock guards it.
Paths g_paths;

// stat follows symbolic links, so a link to a folder counts as a folder.
bool isDir(const std::string& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string envOr(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

}  // namespace

const Paths& paths() { return g_paths; }

std::string expandAppDir(const std::string& value, const std::string& appDir) {
  // The folder itself may contain "$APPDIR"; replacing then would never end.
  return settings::ReplaceAll(value, "$APPDIR", appDir);
}

std::string resolveProfileFolder(const std::string& executablePath) {
  std::string folder = envOr("PARLIVO_HOME");
  if (folder.empty() && !executablePath.empty()) {
    std::error_code ec;
    // Symbolic links are resolved, so a portable install started through a link is still looked up
    // in its real folder.
    auto dir = std::filesystem::weakly_canonical(executablePath, ec).parent_path().string();
    if (!ec && std::filesystem::exists(dir + "/PV35_Options.ini")) folder = dir;
  }
  if (folder.empty()) {
    std::string base = envOr("XDG_CONFIG_HOME");
    if (base.empty()) base = envOr("HOME") + "/.config";
    folder = base + "/parlivo";
  }
  // A folder that already exists is left as it is, mode included.
  if (!isDir(folder)) util::createPrivateFolders(folder);
  return settings::IncludeTrailingBackslash(folder);
}

// The result has no trailing "/": PARLIVO_HOME=/p gives "/p/Data".
std::string proposedDataFolder() {
  // A profile of its own (PARLIVO_HOME) keeps its mail inside it, so two
  // profiles never share mailboxes.
  const std::string profile = envOr("PARLIVO_HOME");
  if (!profile.empty()) return settings::IncludeTrailingBackslash(profile) + "Data";
  std::string base = envOr("XDG_DATA_HOME");
  if (base.empty()) base = envOr("HOME") + "/.local/share";
  return base + "/parlivo";
}

void loadPaths(const std::string& programFolder) { g_paths = profilePaths(programFolder); }

Paths profilePaths(const std::string& programFolder) {
  using namespace settings;
  Paths p;
  p.ProgramFolder = IncludeTrailingBackslash(programFolder);
  // Without the trailing "/", so that "$APPDIR/Mail" expands to "/p/Mail" and not "/p//Mail".
  p.AppDir = ExcludeTrailingBackslash(p.ProgramFolder);
  // Refers to a member of p, so ProgramFolder must be final before this line and not change below
  // it.
  const std::string& f = p.ProgramFolder;
  p.OptionsFile = f + "PV35_Options.ini";
  p.AccountsFile = f + "PV35_Accounts.ini";
  p.ContactsFile = f + "PV35_Contacts.ini";
  p.SignaturesFile = f + "PV35_Signatures.ini";
  p.IncomingRulesFile = f + "PV35_IncomingRules.ini";
  p.OutgoingRulesFile = f + "PV35_OutgoingRules.ini";
  p.TemplatesFile = f + "PV35_Templates.ini";
  p.PopUidlFile = f + "popUIDL.dat";
  p.MainWndToolbarFile = f + "MainWndToolbar.ini";
  p.CompWndToolbarFile = f + "CompWndToolbar.ini";
  p.AddrWndToolbarFile = f + "AddrWndToolbar.ini";
  p.PreviewWndToolbarFile = f + "PreviewWndToolbar.ini";
  p.ErrorsLog = f + "Errors.log";
  p.POP3Log = f + "POP3.log";
  p.SMTPLog = f + "SMTP.log";
  p.TempInfoFile = f + "PV35_TempInfo.ini";

  TIniFile ini(p.OptionsFile);
  // An empty value stays empty and gets no "/", because runLocationStep tells an unset mail folder
  // by empty(). With AppDir "/p", "$APPDIR/Mail" becomes "/p/Mail/".
  auto folderOf = [&](const char* key, const std::string& def) {
    std::string v = expandAppDir(ini.readString(keys::kLocations, key, def), p.AppDir);
    return v.empty() ? v : IncludeTrailingBackslash(v);
  };
  // The mail folder alone has no default: its absence is what marks a profile that still needs the
  // wizard.
  p.MailFolder = folderOf(keys::kMail, "");
  p.ContactsFolder = folderOf(keys::kContacts, f + "Contacts/");
  p.AttachmentsFolder = folderOf(keys::kAttachments, f + "Attachments/");
  p.SignaturesFolder = folderOf(keys::kSignatures, f + "Signatures/");
  return p;
}

// *firstRun is set even when the wizard is cancelled but is never cleared here, so the caller must
// initialise it. A null wizard counts as cancelled.
bool runLocationStep(const std::string& programFolder, FirstRunWizard* wizard, bool* firstRun) {
  loadPaths(programFolder);
  if (!g_paths.MailFolder.empty()) return true;
  if (firstRun) *firstRun = true;
  bool ok = wizard && wizard->run();
  // The wizard has changed the options file, not the loaded record, so the paths are derived
  // again.
  if (ok) loadPaths(programFolder);
  return ok;
}

bool applyFirstRunFolder(const std::string& chosenFolder, std::string* message) {
  using namespace settings;
  std::string bare = ExcludeTrailingBackslash(chosenFolder);
  // Missing parents are made too (~/.local/share need not exist yet);
  // whatever cannot be made shows as "not a folder" below.
  if (!bare.empty()) {
    // create_directories returns false without an error for a folder that already exists, which is
    // how the chmod is skipped for it. The error code keeps a failure from throwing.
    std::error_code ec;
    // Only a folder made here is closed to others; a chosen one keeps its mode.
    if (std::filesystem::create_directories(bare, ec) && !ec) ::chmod(bare.c_str(), 0700);
  }
  if (bare.empty() || !isDir(bare)) {
    if (message) *message = "The path does not lead to a valid folder!";
    return false;
  }
  std::string base = IncludeTrailingBackslash(chosenFolder);
  const std::string mail = base + "Mail/";
  const std::string att = base + "Attachments/";
  const std::string sig = base + "Signatures/";
  const std::string con = base + "Contacts/";
  {
    // The locations are saved before the four folders are made, so a failed save leaves no empty
    // subfolders behind.
    TIniFile ini(g_paths.OptionsFile);
    ini.writeString(keys::kLocations, keys::kMail, mail);
    ini.writeString(keys::kLocations, keys::kAttachments, att);
    ini.writeString(keys::kLocations, keys::kSignatures, sig);
    ini.writeString(keys::kLocations, keys::kContacts, con);
    if (!ini.updateFile()) {
      if (message) *message = shell::errorWhile(ini.lastError(), "saving the data locations.");
      return false;
    }
  }
  for (const auto& d : {mail, att, sig, con}) util::createPrivateFolders(d);
  return true;
}

// A file that cannot be opened gives an empty result, the same as a sound one.
std::string settingsFileDamage(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Tested on the whole text first, because the loop below returns at the first section line and
  // would miss NUL bytes after it.
  if (text.find('\0') != std::string::npos) return "it holds binary data";
  bool content = false;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    // The last line may lack a line end. pos then becomes size + 1 and the loop stops.
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(pos, end - pos);
    pos = end + 1;
    const size_t first = line.find_first_not_of(" \t\r");
    // Trims both ends, carriage return included, so " [Mail]\r" is seen as "[Mail]".
    line = first == std::string::npos ? std::string()
                                      : line.substr(first, line.find_last_not_of(" \t\r") - first + 1);
    if (line.empty() || line[0] == ';' || line[0] == '#') continue;
    // One section line is enough, even after stray text.
    if (line.front() == '[' && line.back() == ']') return {};
    content = true;
  }
  // An empty file, or one with comments only, is not damaged.
  return content ? "it holds no settings section" : "";
}

}  // namespace parlivo::shell
