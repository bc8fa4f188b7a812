#pragma once
// TfrmNewMessage: the composition window. A top-level, non-modal window
// with no owner; it deletes itself when closed (WA_DeleteOnClose), so
// whoever opens it keeps at most a QPointer. The window turns what the user
// typed into a stored record and keeps it in Unfinished or Unsent through
// its binding: the first save adds an item, every later save replaces it.
//
// Every save checkpoints its mailbox (a composed message exists nowhere
// else). Mailbox failures are reported by the data module; the window then
// stays open with its modified mark. Needs appDataModule() for saving.
#include <QMainWindow>
#include <memory>
#include <string>
#include <vector>

#include "core/compose/composed_message.h"

class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QPlainTextEdit;
class QToolButton;
class QWidget;

namespace parlivo::addressbook::ui {
class AddressCompleter;
}
namespace parlivo::store {
class cPV3Message;
}

namespace parlivo::compose::ui {

class TfrmNewMessage : public QMainWindow {
  Q_OBJECT
 public:
  enum class Target { Unsent, Unfinished };

  TfrmNewMessage();
  ~TfrmNewMessage() override;
  TfrmNewMessage(const TfrmNewMessage&) = delete;
  TfrmNewMessage& operator=(const TfrmNewMessage&) = delete;

  // --- operations -------------------------------------------------------
  store::cPV3Message BuildStoredMessage() const;
  std::string GetSelectedAccountName() const;
  void SelectAccountByName(const std::string& accountName);
  // "Edit message as new" (bind false) and "Continue Editing" (bind true).
  void LoadFromStoredMessage(const store::cPV3Message& msg, const std::string& mailboxPath,
                             const std::string& key, bool bind);
  void AddAttachment(const std::string& path);
  bool InsertSignature(const std::string& name);
  // Names the To, CC and BCC entries that are not addresses; false then.
  bool recipientsAreAddresses();
  bool SaveMessage(Target target);

  // --- the store commands ----------------------------------------------
  void mnuFile_SaveClick();
  void mnuFile_FinishLaterClick();
  void mnuFile_SendLaterClick();
  void mnuFile_SendNowClick();
  // --- other commands ----------------------------------------------------
  void mnuEdit_PasteQuotedClick();
  void mnuInsert_TextFileClick();
  void mnuInsert_AttachmentClick();
  void mnuInsert_DateClick();
  void mnuInsert_TimeClick();
  void mnuInsert_DateTimeClick();
  void mnuInsert_SystemInfoClick();
  void mnuInsert_SignatureClick();
  void mnuTools_EncodeROT13Click();
  void tbSignaturesClick();
  void popAttachments_RemoveClick();
  void popAttachments_OpenClick();
  void addressLabelClick(QLineEdit* edit);

  // --- state --------------------------------------------------------------
  bool modified() const;
  void setModified(bool value);
  const TComposeBinding& binding() const { return m_binding; }
  const std::vector<std::string>& attachmentPaths() const { return m_attachments; }
  std::vector<std::string> bodyLines() const;
  void setBodyLines(const std::vector<std::string>& lines);
  // A reply's or forward's In-Reply-To and References, kept with the message.
  void setThreadFields(const std::string& inReplyTo, const std::string& references) {
    m_inReplyTo = inReplyTo;
    m_references = references;
  }
  // Puts the caret at the start of a body line.
  void setCaretLine(int line);
  // Focuses the control of that name (keys.h kFocus*); false when there is
  // none or it cannot take the focus now.
  bool focusControl(const std::string& name);

  // --- parts (tests and the set-up routine) ---------------------------------
  QLineEdit* edtTo() const { return m_to; }
  QLineEdit* edtCC() const { return m_cc; }
  QLineEdit* edtBCC() const { return m_bcc; }
  QLineEdit* edtSubject() const { return m_subject; }
  QComboBox* cmbAccounts() const { return m_accounts; }
  QPlainTextEdit* RichEdit() const { return m_body; }
  QListWidget* lstAttachments() const { return m_attachList; }
  QWidget* attachmentPanel() const { return m_attachPanel; }
  QWidget* ccRow() const { return m_ccRow; }
  QWidget* bccRow() const { return m_bccRow; }
  QWidget* accountPane() const { return m_accountPane; }
  QLabel* insertPanel() const { return m_insPanel; }
  QMenu* signaturesMenu() const { return m_sigMenu; }
  QAction* action(const QString& caption) const;
  addressbook::ui::AddressCompleter* completer() const { return m_completer.get(); }

 protected:
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  void buildControls();
  void buildMenus();
  void fillAccounts();
  void readSettings();
  void updateTitle();
  void updateSignatureMenu();
  void setPartVisible(const char* key, QWidget* part, bool on, bool write);
  void insertAtCaret(const QStringList& lines);
  void editCommand(const char* slot);

  TComposeBinding m_binding;
  std::vector<std::string> m_attachments;
  std::string m_inReplyTo, m_references;
  std::vector<std::string> m_accountSections;
  std::unique_ptr<addressbook::ui::AddressCompleter> m_completer;
  QLineEdit* m_to = nullptr;
  QLineEdit* m_cc = nullptr;
  QLineEdit* m_bcc = nullptr;
  QLineEdit* m_subject = nullptr;
  QComboBox* m_accounts = nullptr;
  QPlainTextEdit* m_body = nullptr;
  QListWidget* m_attachList = nullptr;
  QWidget* m_attachPanel = nullptr;
  QWidget* m_ccRow = nullptr;
  QWidget* m_bccRow = nullptr;
  QWidget* m_accountPane = nullptr;
  QLabel* m_insPanel = nullptr;
  QMenu* m_sigMenu = nullptr;
  QList<QAction*> m_actions;
  bool m_closing = false;
};

}  // namespace parlivo::compose::ui
