#pragma once
// The template windows: "Message templates" (TfrmTemplates, modal, a
// NamedListManager), the
// editor "Message template properties" (TfrmTemplate) and "Template
// Selection" (TfrmTemplateSelection). They read PV35_Templates.ini fresh
// when they open and after every change (core/compose/templates.h).
#include <QDialog>
#include <string>

#include "ui/compose/named_list_manager.h"

class QComboBox;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace parlivo::compose::ui {

class TfrmTemplate : public QDialog {
  Q_OBJECT
 public:
  explicit TfrmTemplate(QWidget* parent = nullptr);
  // Fills every field from the template's section; the description
  // becomes read-only.
  void loadFrom(const std::string& name);
  // Writes all eight keys into the section named by the description.
  bool save() const;

  QLineEdit* edtDescription() const { return m_description; }
  QLineEdit* edtSubject() const { return m_subject; }
  QLineEdit* edtTo() const { return m_to; }
  QLineEdit* edtCC() const { return m_cc; }
  QLineEdit* edtBCC() const { return m_bcc; }
  QComboBox* cmbSignature() const { return m_signature; }
  QComboBox* cmbAccount() const { return m_account; }
  QComboBox* cmbFocus() const { return m_focus; }
  QLineEdit* edtTextFile() const { return m_textFile; }
  QPushButton* btnOK() const { return m_ok; }
  void btnTextFileClick();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  QLineEdit* m_description;
  QLineEdit* m_subject;
  QLineEdit* m_to;
  QLineEdit* m_cc;
  QLineEdit* m_bcc;
  QComboBox* m_signature;
  QComboBox* m_account;
  QComboBox* m_focus;
  QLineEdit* m_textFile;
  QPushButton* m_ok;
};

class TfrmTemplates : public NamedListManager {
  Q_OBJECT
 public:
  explicit TfrmTemplates(QWidget* parent = nullptr);
  QListWidget* lstTemplates() const { return list(); }

 protected:
  void addRows() override;
  bool addEntry() override;
  bool editEntry(QListWidgetItem* item) override;
  void deleteEntry(QListWidgetItem* item) override;
};

class TfrmTemplateSelection : public QDialog {
  Q_OBJECT
 public:
  explicit TfrmTemplateSelection(QWidget* parent = nullptr);
  QListWidget* lstTemplates() const { return m_list; }
  QPushButton* btnOK() const { return m_ok; }
  std::string chosen() const;

 private:
  QListWidget* m_list;
  QPushButton* m_ok;
};

// "Template Selection": true on OK with *name set.
bool SelectTemplate(QWidget* parent, std::string* name);
// "New message from template...": the selection, then the launch.
void newMessageFromTemplate(QWidget* parent);
// "Message Templates", modal.
void showTemplateManager(QWidget* parent);

}  // namespace parlivo::compose::ui
