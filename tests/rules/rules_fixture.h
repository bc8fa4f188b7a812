/*
 * Sets up a temporary profile for a rule test: the options file names the mail folder, the paths
 * are loaded from it, and recorders are installed as the rule prompts and the error reporter. A
 * test creates mailboxes, runs its rules, then reads what the recorders gathered. The recorders
 * must stay installed while rules run, so the fixture has to outlive that work.
 */
#pragma once
// A profile folder with a mail folder for rule tests, and recorders for the
// boxes, errors and filing the rules produce.
#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include "core/rules/rule_prompts.h"
#include "core/settings/ini_file.h"
#include "core/shell/locations.h"
#include "core/shell/logs.h"
#include "tests/support/recorded_errors.h"
#include "tests/support/temp_dir.h"

namespace parlivo::testing {

class RecordingPrompts : public rules::RulePrompts {
 public:
  std::vector<std::string> boxes;  // "<kind>|<title>|<text>"
  std::vector<std::string> sounds;
  void warningBox(const std::string& t, const std::string& x) override {
    boxes.push_back("warning|" + t + "|" + x);
  }
  // The title stays empty but both bars are kept, so an entry still has three fields.
  void messageBox(const std::string& x) override { boxes.push_back("message||" + x); }
  void informationBox(const std::string& t, const std::string& x) override {
    boxes.push_back("information|" + t + "|" + x);
  }
  void playSound(const std::string& p) override { sounds.push_back(p); }
};

class RulesFixture {
 public:
  RulesFixture() {
    std::filesystem::create_directories(mailFolder());
    {
      settings::TIniFile opt(dir.file("PV35_Options.ini"));
      opt.writeString("Locations", "Mail", mailFolder());
      opt.updateFile();
    }
    // Runs after the options file is written, so the Mail location is already on disk.
    shell::loadPaths(dir.path());
    rules::setRulePrompts(&prompts);
    shell::setErrorReporter(&errors);
  }
  // The hooks point at members, so they are cleared before those members are destroyed.
  ~RulesFixture() {
    rules::setRulePrompts(nullptr);
    shell::setErrorReporter(nullptr);
  }
  // A copy's destructor would clear the hooks the original still uses.
  RulesFixture(const RulesFixture&) = delete;
  RulesFixture& operator=(const RulesFixture&) = delete;

  std::string mailFolder() const { return dir.path() + "Mail/"; }
  // Creates an (empty) mailbox file in the mail folder.
  std::string makeMailbox(const std::string& relative) const {
    const std::string p = mailFolder() + relative;
    std::filesystem::create_directories(std::filesystem::path(p).parent_path());
    writeFile(p, "");
    return p;
  }

  TempDir dir;
  RecordingPrompts prompts;
  RecordedErrors errors{RecordedErrors::Path::ThroughErrorsLog};
};

}  // namespace parlivo::testing
