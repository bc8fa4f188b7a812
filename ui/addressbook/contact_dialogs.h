#pragma once
// The "New contact" and "Contact properties" dialogs, the "Add contact
// group" dialog, and the operations that run them. Modal; created and
// destroyed on each use. When a test installs dialogHook, the hook gets the
// dialog instead of the modal loop and its return value is the result.
#include <QDialog>
#include <functional>
#include <string>

#include "core/addressbook/contact.h"

class QCheckBox;
class QComboBox;
class QFormLayout;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;

namespace parlivo::addressbook::ui {

// Runs dlg modally, or through the test hook when one is set.
using DialogHook = std::function<int(QDialog&)>;
void setDialogHook(DialogHook hook);
int runDialog(QDialog& dlg);

// Opens http/https addresses (an address without a scheme is taken as
// http) with the desktop's browser; other schemes are refused, so a home
// page can never start a program or open a local file.
void openWebAddress(const std::string& url);
// Registers openWebAddress as the address book's link opener.
void installLinkOpener();

class TfrmNewContact : public QDialog {
  Q_OBJECT
 public:
  TfrmNewContact(const QString& defaultGroup, const QString& email, const QString& name,
                 QWidget* parent = nullptr);
  QLineEdit* edtName() const { return m_name; }
  QLineEdit* edtEmail() const { return m_email; }
  QListWidget* lstGroups() const { return m_groups; }
  QPushButton* btnOK() const { return m_ok; }
  QPushButton* btnCancel() const { return m_cancel; }

 private:
  QLineEdit* m_name;
  QLineEdit* m_email;
  QListWidget* m_groups;
  QPushButton* m_ok;
  QPushButton* m_cancel;
};

class TfrmContactProperties : public QDialog {
  Q_OBJECT
 public:
  TfrmContactProperties(const cContact& contact, const QString& group, QWidget* parent = nullptr);
  // The record as the controls hold it.
  cContact contact() const;
  QTabWidget* pages() const { return m_pages; }
  QLineEdit* edit(const char* key) const;  // by the contact key ("NickName", "Email", ...)
  QCheckBox* chkShowOnContactPane() const { return m_show; }
  QComboBox* cmbGender() const { return m_gender; }
  QComboBox* cmbAccount() const { return m_account; }
  QComboBox* cmbSignature() const { return m_signature; }
  QPlainTextEdit* memNotes() const { return m_notes; }
  QPushButton* btnSendMail() const { return m_sendMail; }
  QPushButton* btnSendMail2() const { return m_sendMail2; }
  QPushButton* btnVisitHomePage() const { return m_visit; }
  QPushButton* btnOK() const { return m_ok; }

 private:
  QLineEdit* addEdit(QWidget* page, QFormLayout* form, const char* key, const QString& label,
                     const std::string& value);
  cContact m_original;
  QString m_group;
  std::vector<std::pair<const char*, QLineEdit*>> m_edits;
  QTabWidget* m_pages;
  QCheckBox* m_show;
  QComboBox* m_gender;
  QComboBox* m_account;
  QComboBox* m_signature;
  QPlainTextEdit* m_notes;
  QPushButton* m_sendMail;
  QPushButton* m_sendMail2;
  QPushButton* m_visit;
  QPushButton* m_ok;
};

class TfrmAddGroup : public QDialog {
  Q_OBJECT
 public:
  explicit TfrmAddGroup(QWidget* parent = nullptr);
  QLineEdit* edtName() const { return m_name; }
  QPushButton* btnOK() const { return m_ok; }

 private:
  QLineEdit* m_name;
  QPushButton* m_ok;
};

// Runs "New contact"; on OK adds the contact. Returns whether the user
// confirmed and the contact was added; *contact and *group get the choice.
bool NewContactDialog(const std::string& defaultGroup, const std::string& email, const std::string& name,
                      cContact* contact = nullptr, std::string* group = nullptr, QWidget* parent = nullptr);
// Runs "Contact properties" for the contact; on OK saves every field.
bool EditContactProperties(QWidget* owner, const std::string& name, const std::string& group);
// Runs "Add contact group"; on OK AddGroup. True when a group was added.
bool newGroupDialog(QWidget* parent);

}  // namespace parlivo::addressbook::ui
