#pragma once
// The signature windows: the manager "Manage signatures" (TfrmSignatures,
// modal, a NamedListManager), its create/edit dialog (TfrmSignature) and the chooser "Insert
// signature" (TfrmInsertSignature). They read PV35_Signatures.ini fresh
// when they open and after every change; the storage rules are in
// core/compose/signatures.h. Each is created, run and destroyed per use.
#include <QDialog>
#include <string>

#include "ui/compose/named_list_manager.h"

class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QMenu;
class QPlainTextEdit;
class QPushButton;

namespace parlivo::compose::ui {

class TfrmSignature : public QDialog {
  Q_OBJECT
 public:
  // Create mode refuses a name the list already has.
  TfrmSignature(bool createMode, QWidget* parent = nullptr);
  QLineEdit* edtName() const { return m_name; }
  QPlainTextEdit* memSignature() const { return m_text; }
  QPushButton* btnOK() const { return m_ok; }
  QPushButton* btnCancel() const { return m_cancel; }
  void btnOKClick();

 private:
  void updateOK();
  bool m_create;
  QLineEdit* m_name;
  QPlainTextEdit* m_text;
  QPushButton* m_ok;
  QPushButton* m_cancel;
};

class TfrmSignatures : public NamedListManager {
  Q_OBJECT
 public:
  explicit TfrmSignatures(QWidget* parent = nullptr);
  QListWidget* SignaturesList() const { return list(); }
  QMenu* popup() const { return m_popup; }

  void popSetDefaultClick();
  // The end of an in-place edit of a row's caption.
  void captionEdited(QListWidgetItem* item);

 protected:
  void addRows() override;
  bool addEntry() override;
  bool editEntry(QListWidgetItem* item) override;
  void deleteEntry(QListWidgetItem* item) override;

 private:
  QMenu* m_popup;
};

class TfrmInsertSignature : public QDialog {
  Q_OBJECT
 public:
  explicit TfrmInsertSignature(QWidget* parent = nullptr);
  QListWidget* lstSignatures() const { return m_list; }
  QPlainTextEdit* memPreview() const { return m_preview; }
  QPushButton* btnOK() const { return m_ok; }
  std::string chosen() const;

 private:
  void focusChanged();
  QListWidget* m_list;
  QPlainTextEdit* m_preview;
  QPushButton* m_ok;
};

// "Insert signature": true on OK with *name set.
bool ChooseSignature(QWidget* parent, std::string* name);
// "Manage signatures", modal.
void showSignatureManager(QWidget* parent);

}  // namespace parlivo::compose::ui
