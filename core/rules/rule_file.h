#pragma once
// The file layout both rule kinds share: one section per rule, named
// "Rule #" + 1-based position when saving; every section read in file order
// when loading, whatever its name. Section names are compared without
// regard to case, so two sections of the same name read as one rule (the
// first one's keys).
#include <algorithm>
#include <cstddef>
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

// Whether a rule's mailbox file exists.
bool mailboxFileExists(const std::string& path);

// The list edits both rule kinds share. Each returns false, changing
// nothing, for an index outside the list; the caller saves afterwards.
template <class Rule>
bool replaceRuleAt(std::vector<Rule>& rules, int index, const Rule& rule) {
  if (index < 0 || static_cast<size_t>(index) >= rules.size()) return false;
  rules[static_cast<size_t>(index)] = rule;
  return true;
}

// The last rule takes the deleted rule's place.
template <class Rule>
bool deleteRuleAt(std::vector<Rule>& rules, int index) {
  if (index < 0 || static_cast<size_t>(index) >= rules.size()) return false;
  const size_t last = rules.size() - 1;
  if (static_cast<size_t>(index) != last) std::swap(rules[static_cast<size_t>(index)], rules[last]);
  rules.pop_back();
  return true;
}

template <class Rule>
bool swapRulesAt(std::vector<Rule>& rules, int a, int b) {
  const auto valid = [&](int i) { return i >= 0 && static_cast<size_t>(i) < rules.size(); };
  if (!valid(a) || !valid(b)) return false;
  std::swap(rules[static_cast<size_t>(a)], rules[static_cast<size_t>(b)]);
  return true;
}

}  // namespace parlivo::rules
