/*
 * Keeps each signature in two places: a section of the list file that records a file name, and a
 * text file of that name in the signatures folder. Saving writes the text first and the section
 * second, while loading and deleting go from the section to the file. The default is a separate
 * record in the options file that holds just a name, so creating, renaming and deleting each have
 * to keep it in step. The line splitting and joining helpers define the text format of the files.
 */
#include "core/compose/signatures.h"

#include <cerrno>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "core/compose/compose_keys.h"
#include "core/settings/ini_file.h"
#include "core/settings/options_catalogue.h"
#include "core/settings/setting_keys.h"
#include "core/settings/text_utils.h"
#include "core/shell/error_text.h"
#include "core/shell/locations.h"
#include "core/shell/logs.h"
#include "core/util/file_io.h"

namespace keys = parlivo::settings::keys;

namespace parlivo::compose {

namespace fs = std::filesystem;
using settings::TIniFile;

namespace {

ErrorReporter& use(ErrorReporter* r) { return r ? *r : shell::errorReporter(); }

// The trailing separator lets callers append a file name directly.
std::string folder() { return settings::IncludeTrailingBackslash(shell::paths().SignaturesFolder); }

std::string baseName(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The recorded file name, empty when there is none.
std::string recordedFileName(const std::string& name) {
  TIniFile ini(shell::paths().SignaturesFile);
  return ini.readString(name, keys::kFilename, "");
}

}  // namespace

std::vector<std::string> splitTextLines(const std::string& text) {
  std::vector<std::string> out;
  const char* p = text.data();
  const char* const end = p + text.size();
  // A line end closes a line and does not open another: "a\r\n" gives one line, "a\n\nb" gives
  // three with an empty one in the middle, and empty text gives none.
  while (p < end) {
    const char* e = p;
    while (e < end && *e != '\r' && *e != '\n') ++e;
    out.emplace_back(p, static_cast<size_t>(e - p));
    if (e == end) break;
    p = e + 1;
    // CR LF is one break; without this step its LF would add an empty line.
    if (*e == '\r' && p < end && *p == '\n') ++p;
  }
  return out;
}

std::string joinTextLines(const std::vector<std::string>& lines) {
  size_t total = 0;
  // Two more bytes per line for CR LF: "a" and "bc" reserve 3 + 4 = 7, the exact length of the
  // result.
  for (const auto& l : lines) total += l.size() + 2;
  std::string out;
  out.reserve(total);
  for (const auto& l : lines) {
    out += l;
    out += "\r\n";
  }
  return out;
}

std::vector<std::string> readTextFileLines(const std::string& path) {
  std::error_code ec;
  // With ec given, a failed check yields false instead of throwing, so a missing path goes on to
  // the read below, which supplies the reason.
  if (fs::is_directory(path, ec)) throw std::runtime_error(path + ": " + util::errnoText(EISDIR));
  std::string content;
  if (!util::readWholeFile(path, content)) throw std::runtime_error(path + ": " + util::errnoText(errno));
  return splitTextLines(content);
}

std::vector<std::string> signatureNames() {
  TIniFile ini(shell::paths().SignaturesFile);
  return ini.readSections();
}

bool signatureExists(const std::string& name) {
  TIniFile ini(shell::paths().SignaturesFile);
  return ini.sectionExists(name);
}

std::string GetSignatureFileName(const std::string& name) { return folder() + recordedFileName(name); }

// lines is assigned only once the whole file has been read, so the caller's value is unchanged
// when this returns false.
bool LoadSignatureText(const std::string& name, std::vector<std::string>& lines, ErrorReporter* reporter) {
  const std::string path = GetSignatureFileName(name);
  std::error_code ec;
  // The folder alone stands for "no file recorded": that is a missing file.
  if (recordedFileName(name).empty() || !fs::exists(path, ec)) return false;
  try {
    lines = readTextFileLines(path);
    return true;
  } catch (const std::exception& e) {
    use(reporter).ShowError(shell::errorWhile(e.what(), "loading the signature '" + name + "'"));
    return false;
  }
}

bool SaveSignatureText(const std::string& name, const std::vector<std::string>& lines,
                       const std::string& path, ErrorReporter* reporter) {
  std::string target = path;
  std::error_code ec;
  if (target.empty()) {
    // Comes before the name is chosen, since the new file is to be placed in this folder.
    util::createPrivateFolders(folder());
    target = settings::UniqueFileName(folder(), kSigFileBase, kSigFileExt);
  }
  std::string error;
  bool written = false;
  if (fs::is_directory(target, ec)) {
    error = target + ": " + util::errnoText(EISDIR);
  } else {
    written = util::writeFileAtomically(target, joinTextLines(lines), &error, 0600);
  }
  if (!written)
    use(reporter).ShowError(shell::errorWhile(error, "saving a signature to " + baseName(target)));
  TIniFile ini(shell::paths().SignaturesFile);
  // Only the bare name is stored, and GetSignatureFileName later puts the signatures folder in
  // front of it. A path given by the caller should therefore lie in that folder, or a later load
  // will not find the text.
  ini.writeString(name, keys::kFilename, baseName(target));
  if (!ini.updateFile()) {
    use(reporter).ShowError(shell::errorWhile(ini.lastError(), "saving a signature to " + baseName(target)));
    return false;
  }
  // True needs both steps: the text written and the list file updated.
  return written;
}

// The name is not looked up in the list, so it may belong to no existing signature.
std::string GetDefaultSignature() {
  TIniFile ini(shell::paths().OptionsFile);
  return settings::readOptionString(ini, keys::kSignatures, keys::kDefaultSig);
}

void SetDefaultSignature(const std::string& name) {
  TIniFile ini(shell::paths().OptionsFile);
  ini.writeString(keys::kSignatures, keys::kDefaultSig, name);
  if (!ini.updateFile()) shell::errorReporter().ShowError(ini.lastError());
}

bool createSignature(const std::string& name, const std::vector<std::string>& lines,
                     ErrorReporter* reporter) {
  // Asked before saving, which adds a section and would make the list look non-empty. When the
  // list was empty, a default name left over from earlier is replaced too.
  const bool wasEmpty = signatureNames().empty();
  const bool ok = SaveSignatureText(name, lines, "", reporter);
  if (wasEmpty || GetDefaultSignature().empty()) SetDefaultSignature(name);
  return ok;
}

bool updateSignature(int index, const std::string& oldName, const std::string& newName,
                     const std::vector<std::string>& lines, ErrorReporter* reporter) {
  // The rename comes first because the next line looks under newName. Before the rename it would
  // find no file name, and saving would start a second file and leave the old one behind. A failed
  // rename stops here with the text untouched.
  if (newName != oldName && !renameSignatureAt(index, oldName, newName)) return false;
  const std::string file = recordedFileName(newName);
  // Without a recorded file the text would go to the folder itself: give it
  // a file of its own instead.
  return SaveSignatureText(newName, lines, file.empty() ? std::string() : folder() + file, reporter);
}

// index picks the section to rename; oldName only serves to tell whether the default has to
// follow.
bool renameSignatureAt(int index, const std::string& oldName, const std::string& newName) {
  if (settings::sameText(GetDefaultSignature(), oldName)) SetDefaultSignature(newName);
  return settings::RenameIniSection(shell::paths().SignaturesFile, index, newName);
}

bool deleteSignature(const std::string& name) {
  // Read before the section is erased, as the section is the only record of the file's name.
  const std::string file = recordedFileName(name);
  std::error_code ec;
  // With an empty name the path would be the folder itself. A text file that is already gone does
  // not count as a failure.
  if (!file.empty() && fs::is_regular_file(folder() + file, ec)) fs::remove(folder() + file, ec);
  TIniFile ini(shell::paths().SignaturesFile);
  ini.eraseSection(name);
  const bool ok = ini.updateFile();
  if (settings::sameText(GetDefaultSignature(), name)) SetDefaultSignature("");
  return ok;
}

}  // namespace parlivo::compose
