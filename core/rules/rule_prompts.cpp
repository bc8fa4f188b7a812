/*
 * Hands out the prompts the rules talk to: one global pointer chooses between an installed object
 * and a static fallback.
 */
#include "core/rules/rule_prompts.h"

#include <iostream>

namespace parlivo::rules {

namespace {

class StderrPrompts final : public RulePrompts {
 public:
  void warningBox(const std::string& title, const std::string& text) override {
    std::cerr << title << ": " << text << '\n';
  }
  void messageBox(const std::string& text) override { std::cerr << text << '\n'; }
  void informationBox(const std::string& title, const std::string& text) override {
    std::cerr << title << ": " << text << '\n';
  }
  void playSound(const std::string&) override {}
};

StderrPrompts g_fallback;
RulePrompts* g_prompts = nullptr;

}  // namespace

// The choice is made on each call, so a reference kept from earlier still names the object of that
// time.
RulePrompts& rulePrompts() { return g_prompts ? *g_prompts : g_fallback; }
void setRulePrompts(RulePrompts* prompts) { g_prompts = prompts; }

}  // namespace parlivo::rules
