#include "core/rules/rule_file.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <filesystem>

#include "core/settings/ini_file.h"
#include "core/util/file_io.h"

namespace parlivo::rules {

std::vector<std::string> ruleSections(const settings::TIniFile& ini) { return ini.readSections(); }

bool writeRuleFile(const std::string& path, const std::vector<RuleKeyValues>& rules, std::string* error) {
  if (rules.empty()) {
    if (std::remove(path.c_str()) != 0 && errno != ENOENT) {
      if (error) *error = "cannot remove " + path + ": " + util::errnoText(errno);
      return false;
    }
    return true;
  }
  // Built as text and swapped in whole: writing a section at a time into
  // the old file would leave a mix of old and new rules after a crash.
  std::string out;
  for (size_t i = 0; i < rules.size(); ++i) {
    if (i > 0) out += "\n";
    out += "[Rule #" + std::to_string(i + 1) + "]\n";
    for (const auto& [key, value] : rules[i]) {
      std::string clean;
      for (char c : value)
        if (c != '\r' && c != '\n') clean += c;
      out += key + "=" + clean + "\n";
    }
  }
  return util::writeFileAtomically(path, out, error);
}

int readRuleCode(const settings::TIniFile& ini, const std::string& section, const std::string& key, int def) {
  const long long v = ini.readInteger(section, key, def);
  if (v < INT_MIN || v > INT_MAX) return def;
  return static_cast<int>(v);
}

bool mailboxFileExists(const std::string& path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec);
}

}  // namespace parlivo::rules
