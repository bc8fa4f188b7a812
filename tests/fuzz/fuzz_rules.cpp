// Rule files are edited by hand: any bytes must load into both rule lists,
// describe and match without fault, and survive a save and a load.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/rules/incoming_rules.h"
#include "core/rules/outgoing_rules.h"
#include "core/rules/rule_prompts.h"
#include "core/settings/ini_file.h"
#include "core/shell/locations.h"
#include "core/util/file_io.h"

namespace {

// Every override is empty, so rule code that wants to warn, inform or play a sound returns at once
// and the run needs no user.
class QuietPrompts : public parlivo::rules::RulePrompts {
 public:
  void warningBox(const std::string&, const std::string&) override {}
  void messageBox(const std::string&) override {}
  void informationBox(const std::string&, const std::string&) override {}
  void playSound(const std::string&) override {}
};

void setUp() {
  // mkdtemp writes the final name over the six X characters, so this has to be a writable string.
  std::string tmpl = (std::filesystem::temp_directory_path() / "parlivo-fuzz-rules-XXXXXX").string();
  const char* made = ::mkdtemp(tmpl.data());
  if (!made) std::abort();
  const std::string dir = std::string(made) + "/";
  std::filesystem::create_directories(dir + "Mail");
  {
    parlivo::settings::TIniFile opt(dir + "PV35_Options.ini");
    // The Mail location has to be on disk before loadPaths reads this folder below.
    opt.writeString("Locations", "Mail", dir + "Mail/");
    opt.updateFile();
  }
  parlivo::shell::loadPaths(dir);
  // Static, because its address is handed over and must outlive this function.
  static QuietPrompts prompts;
  parlivo::rules::setRulePrompts(&prompts);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace parlivo::rules;
  // The static initialiser runs setUp on the first input and not again; the comma expression turns
  // the void call into a bool.
  static const bool ready = (setUp(), true);
  (void)ready;
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const auto& p = parlivo::shell::paths();
  std::string err;
  parlivo::util::writeFileAtomically(p.IncomingRulesFile, bytes, &err);
  parlivo::util::writeFileAtomically(p.OutgoingRulesFile, bytes, &err);
  LoadIncomingRules();
  LoadOutgoingRules();

  RuleSubject msg;
  msg.From = bytes.substr(0, 16);
  // The start is within range for any size: 5 bytes start at index 2, and an empty input gives
  // substr(0), which is allowed.
  msg.Subject = bytes.substr(size / 2);
  msg.Body = bytes;
  for (const auto& r : incomingRules()) GetIncomingRuleDescription(r);
  for (const auto& r : outgoingRules()) GetOutgoingRuleDescription(r);
  FindIncomingRule(msg);
  FindOutgoingRule(msg);

  // Saved once, the lists must read back exactly as they are.
  SaveIncomingRules();
  SaveOutgoingRules();
  LoadIncomingRules();
  LoadOutgoingRules();
  // Taken after a save and a load, not from the raw input, whose first load may differ in form
  // from what a save writes.
  const auto in = incomingRules();
  const auto out = outgoingRules();
  SaveIncomingRules();
  SaveOutgoingRules();
  LoadIncomingRules();
  LoadOutgoingRules();
  if (incomingRules() != in || outgoingRules() != out) __builtin_trap();
  return 0;
}
