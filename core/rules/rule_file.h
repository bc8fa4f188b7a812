#pragma once
// The file layout both rule kinds share: one section per rule, named
// "Rule #" + 1-based position when saving; every section read in file order
// when loading, whatever its name. Section names are compared without
// regard to case, so two sections of the same name read as one rule (the
// first one's keys).
#include <string>
#include <utility>
#include <vector>

namespace parlivo::settings {
class TIniFile;
}

namespace parlivo::rules {

using RuleKeyValues = std::vector<std::pair<std::string, std::string>>;

// Section names in file order (an absent file gives none).
std::vector<std::string> ruleSections(const settings::TIniFile& ini);

// Replaces the file atomically by these rules, keys in the order given; an
// empty list removes the file. A crash leaves the old or the new file. On
// failure returns false with *error set and the old file kept.
bool writeRuleFile(const std::string& path, const std::vector<RuleKeyValues>& rules, std::string* error);

// A stored code as a 32-bit number, or def when missing, not a number or
// out of the 32-bit range.
int readRuleCode(const settings::TIniFile& ini, const std::string& section, const std::string& key, int def);

}  // namespace parlivo::rules
