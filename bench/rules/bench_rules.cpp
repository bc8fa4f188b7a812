// Runs the incoming-rule lookup over N generated messages whose bodies
// hold no match, so every rule reads every body to its end (the worst case
// of a fetch), and reports the time. The bodies are also written to
// <dir>/bodies.txt so run.sh can time grep over the same bytes.
//   bench_rules DIR [N]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "core/rules/incoming_rules.h"
#include "core/settings/ini_file.h"
#include "core/shell/locations.h"

namespace {

using Clock = std::chrono::steady_clock;

parlivo::rules::RuleSubject message(int i) {
  parlivo::rules::RuleSubject m;
  m.From = "Ann Example <ann" + std::to_string(i % 97) + "@example.org>";
  m.Subject = "Quarterly figures, part " + std::to_string(i);
  m.To = "bob@example.org";
  m.AccountName = "Work";
  for (int l = 0; l < 40; ++l)
    m.Body += "Body line " + std::to_string(l) + " of message " + std::to_string(i) +
              ", with Some Mixed Case text to fold.\r\n";
  return m;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace parlivo::rules;
  if (argc < 2) return 2;
  const std::string dir = std::string(argv[1]) + "/";
  const int n = argc > 2 ? std::atoi(argv[2]) : 20000;
  {
    parlivo::settings::TIniFile opt(dir + "PV35_Options.ini");
    opt.writeString("Locations", "Mail", dir);
    opt.updateFile();
  }
  parlivo::shell::loadPaths(dir);
  LoadIncomingRules();
  // The one rule a grep of the same bytes mirrors: body contains a word found nowhere.
  AddIncomingRule({"unsubscribe now", 2, 6, 0, "", "", ""});

  std::vector<RuleSubject> msgs;
  msgs.reserve(static_cast<size_t>(n));
  std::ofstream bodies(dir + "bodies.txt", std::ios::binary);
  for (int i = 0; i < n; ++i) {
    msgs.push_back(message(i));
    bodies << msgs.back().Body;
  }
  bodies.close();

  const auto t0 = Clock::now();
  int matched = 0;
  for (const auto& m : msgs) matched += FindIncomingRule(m).ActionType == 0;
  const double s = std::chrono::duration<double>(Clock::now() - t0).count();
  std::printf("RAW body_rule_seconds %.6f\n", s);
  std::printf("BENCH rules_body_contains_per_message %.2f us\n", s * 1e6 / n);
  return matched == 0 ? 0 : 1;
}
