/*
 * Puts Qt dialogs behind the rule prompts and the main window's rule commands. The create commands
 * share one path: an editor is filled with suggestions, shown modally, and on OK its rule goes to
 * the append function, whose result is returned. installUiRulePrompts has to run before rule code
 * can reach these boxes and sounds.
 */
#include "ui/rules/rule_commands.h"

#include <QComboBox>

#include "core/rules/incoming_rules.h"
#include "core/rules/outgoing_rules.h"
#include "core/store/pv3_message.h"
#include "ui/base/modal.h"
#include "ui/rules/frm_rule_editor.h"
#include "ui/rules/frm_rules.h"

#ifdef PARLIVO_HAVE_MULTIMEDIA
#include <QSoundEffect>
#include <QUrl>
#endif

using namespace parlivo::rules;

void UiRulePrompts::warningBox(const std::string& title, const std::string& text) {
  showMessageBox(QMessageBox::Warning, QString::fromStdString(title), QString::fromStdString(text),
                 QMessageBox::Ok);
}

void UiRulePrompts::messageBox(const std::string& text) {
  showMessageBox(QMessageBox::NoIcon, "Parlivo", QString::fromStdString(text), QMessageBox::Ok);
}

void UiRulePrompts::informationBox(const std::string& title, const std::string& text) {
  showMessageBox(QMessageBox::Information, QString::fromStdString(title), QString::fromStdString(text),
                 QMessageBox::Ok);
}

void UiRulePrompts::playSound(const std::string& path) {
#ifdef PARLIVO_HAVE_MULTIMEDIA
  if (path.empty()) return;
  // One effect at a time; it plays on after this call returns.
  static QSoundEffect* effect = new QSoundEffect;
  // The shared effect is created at the first non-empty path and kept for the life of the process;
  // a new source replaces the previous one.
  effect->setSource(QUrl::fromLocalFile(QString::fromStdString(path)));
  effect->play();
#else
  (void)path;
#endif
}

void installUiRulePrompts() {
  // Static, because setRulePrompts gets a pointer that must stay valid after this function
  // returns.
  static UiRulePrompts prompts;
  setRulePrompts(&prompts);
}

void showIncomingRules(QWidget* parent) {
  TfrmIncomingRules w(parent);
  runModal(w);
}

void showOutgoingRules(QWidget* parent) {
  TfrmOutgoingRules w(parent);
  runModal(w);
}

bool blockSenderCommand(const parlivo::store::cPV3Message& msg) { return blockSender(msg.From); }

bool createIncomingRuleFromMessage(const parlivo::store::cPV3Message& msg, QWidget* parent) {
  TfrmIncomingRuleEditor ed(parent);
  ed.setSuggestions(suggestionsFromMessage(msg));
  // Cancelling returns before the append, so the rule list is not touched.
  if (runModal(ed) != QDialog::Accepted) return false;
  return appendIncomingRule(ed.rule());
}

bool createIncomingRuleFromContact(const QString& email, QWidget* parent) {
  TfrmIncomingRuleEditor ed(parent);
  RuleSuggestions s{};
  s[cfAuthor] = email.toStdString();
  ed.setSuggestions(s);
  // cfAuthor serves as suggestion index and as combo row, so the combo's items must keep the order
  // of the field constants.
  ed.cboField()->setCurrentIndex(cfAuthor);
  if (runModal(ed) != QDialog::Accepted) return false;
  return appendIncomingRule(ed.rule());
}

bool createOutgoingRuleFromMessage(const parlivo::store::cPV3Message& msg, QWidget* parent) {
  TfrmOutgoingRuleEditor ed(parent);
  ed.setSuggestions(suggestionsFromMessage(msg));
  if (runModal(ed) != QDialog::Accepted) return false;
  return appendOutgoingRule(ed.rule());
}
