#pragma once
// The two rule editors ("Incoming rule properties", "Outgoing rule
// properties"): fixed-size modal dialogs over one rule record, with no
// validation. The editor keeps the destination mailbox as a path relative
// to the mail folder and shows its mailbox name.
//
// Suggestions: one criteria text per field. When the dialog is shown and
// whenever the field list is clicked, the criteria edit takes the selected
// field's suggestion unless the user has typed in it (its modified mark);
// after filling, the mark is cleared. Opening an existing rule sets the mark
// so its criteria is kept.
#include <QDialog>
#include <functional>

#include "core/rules/incoming_rules.h"
#include "core/rules/outgoing_rules.h"
#include "core/rules/rule_criteria.h"

class QComboBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

class TfrmRuleEditor : public QDialog {
  Q_OBJECT
 public:
  QComboBox* cboField() const { return m_field; }
  QComboBox* cboOperator() const { return m_operator; }
  QLineEdit* edtCriteria() const { return m_criteria; }
  QLineEdit* edtDestination() const { return m_destEdit; }
  QPushButton* btnDestination() const { return m_destButton; }
  QLineEdit* edtSound() const { return m_soundEdit; }
  QPushButton* btnSound() const { return m_soundButton; }
  QPushButton* btnOK() const { return m_ok; }
  QPushButton* btnCancel() const { return m_cancel; }

  void setSuggestions(const parlivo::rules::RuleSuggestions& s) { m_suggestions = s; }
  // The kept destination, relative to the mail folder.
  const std::string& destination() const { return m_destination; }

  // Replace the folder picker and the sound file dialog (tests): return the
  // chosen path, or empty for a cancel.
  std::function<QString()> folderBrowseHook;
  std::function<QString()> soundBrowseHook;

 public slots:
  void cboFieldClick();
  void btnDestinationClick();
  void btnSoundClick();

 protected:
  TfrmRuleEditor(const QString& caption, const QString& accountItem, QWidget* parent);
  void showEvent(QShowEvent* e) override;
  void setDestination(const std::string& relative);
  void fillCriteria(const std::string& criteria, int type, int field);
  // Called when a sound file was chosen: selects the sound option.
  virtual void soundChosen() = 0;
  QRadioButton* addOption(const QString& caption);
  // The option rows go between "Then:" and the buttons.
  void addOptionRow(QRadioButton* option, QWidget* edit = nullptr, QPushButton* button = nullptr);
  void finishLayout();

  QComboBox* m_field;
  QComboBox* m_operator;
  QLineEdit* m_criteria;
  QLineEdit* m_destEdit;
  QPushButton* m_destButton;
  QLineEdit* m_soundEdit;
  QPushButton* m_soundButton;
  QPushButton* m_ok;
  QPushButton* m_cancel;

 private:
  void applySuggestion();
  class QGridLayout* m_options;
  int m_optionRows = 0;
  parlivo::rules::RuleSuggestions m_suggestions;
  std::string m_destination;
};

class TfrmIncomingRuleEditor : public TfrmRuleEditor {
  Q_OBJECT
 public:
  // A new rule: "Subject", "Contains", "Download it to" the Inbox.
  explicit TfrmIncomingRuleEditor(QWidget* parent = nullptr);
  void setRule(const parlivo::rules::cIncomingRule& rule);
  parlivo::rules::cIncomingRule rule() const;
  QRadioButton* optAction(int code) const { return m_actions[code]; }
  QLineEdit* edtForward() const { return m_forward; }
  // Opens the contact picker; hidden until the address book supplies one.
  QPushButton* btnForward() const { return m_forwardButton; }
  // The address book installs the contact picker: returns an address or empty.
  static void setContactPicker(std::function<QString(QWidget*)> picker);

 protected:
  void soundChosen() override;

 private:
  QRadioButton* m_actions[6];
  QLineEdit* m_forward;
  QPushButton* m_forwardButton;
};

class TfrmOutgoingRuleEditor : public TfrmRuleEditor {
  Q_OBJECT
 public:
  // A new rule: "Subject", "Contains", "Move it to..." Sent Items.
  explicit TfrmOutgoingRuleEditor(QWidget* parent = nullptr);
  void setRule(const parlivo::rules::cOutgoingRule& rule);
  parlivo::rules::cOutgoingRule rule() const;
  // Options by action code: 0 move, 1 copy, 3 sound (2 has none).
  QRadioButton* optAction(int code) const;

 protected:
  void soundChosen() override;

 private:
  QRadioButton* m_copy;
  QRadioButton* m_move;
  QRadioButton* m_sound;
};
