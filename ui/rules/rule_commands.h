#pragma once
// Rule commands the main window calls, and the UI's answer to the rules'
// boxes and sounds.
#include <QWidget>

#include "core/rules/rule_prompts.h"

namespace parlivo::store {
class cPV3Message;
}

// Message boxes through runModal (so tests can see them) and sounds
// through the multimedia module when it is there.
class UiRulePrompts : public parlivo::rules::RulePrompts {
 public:
  void warningBox(const std::string& title, const std::string& text) override;
  void messageBox(const std::string& text) override;
  void informationBox(const std::string& title, const std::string& text) override;
  void playSound(const std::string& path) override;
};
// Installs one UiRulePrompts as the process-wide rule prompts.
void installUiRulePrompts();

// "Manage incoming rules" / "Manage outgoing rules".
void showIncomingRules(QWidget* parent);
void showOutgoingRules(QWidget* parent);

// "Block sender" on a message of the list.
bool blockSenderCommand(const parlivo::store::cPV3Message& msg);
// "Create an incoming rule" from a message: the editor with the message's
// suggestions; OK reloads the list and appends the rule. True when added.
bool createIncomingRuleFromMessage(const parlivo::store::cPV3Message& msg, QWidget* parent);
// "Create an incoming rule" from a contact: field Author, the contact's
// address as its suggestion.
bool createIncomingRuleFromContact(const QString& email, QWidget* parent);
// "Create an outgoing rule" from a message.
bool createOutgoingRuleFromMessage(const parlivo::store::cPV3Message& msg, QWidget* parent);
