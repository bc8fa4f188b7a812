#pragma once
// TfrmMain: the program's main window, from start-up to shutdown. It places
// four panes and wires the commands to them:
//   folder pane   TFolderPane (folder_pane.h): the tree view over the store's
//                 TFolderTree and the drag state; node changes, drops and the
//                 folder commands in frm_main_folders.cpp;
//   message list  TMessageListPane (message_list_pane.h) over
//                 TMessageListModel; rows, marks, delete, move/copy in
//                 frm_main_messages.cpp;
//   viewer        TViewerPane (viewer_pane.h): header panel, viewer,
//                 attachments; reading and printing in frm_main_viewing.cpp;
//   contact pane  TContactPaneController (contact_pane_controller.h).
// The menus, toolbar, tray and the command bindings are in
// frm_main_menus.cpp, the status bar, tray state and hideable panels in
// frm_main_status.cpp. What the commands do to mailboxes is decided in
// core/view/mailbox_commands.h.
//
// Ownership: the window owns the folder tree and its path index; the data
// module is the caller's and must outlive the window. The window registers
// itself as the data module's observer and folder tree and unregisters in
// its destructor. Constructing the window runs FormCreate on the profile of
// the context it is given; closing it runs FormCloseQuery (which closes
// every mailbox).
//
// Every command catches its failures and reports them through the
// context's reporter; none throws. Questions, name prompts, file dialogs,
// the commands' modal dialogs and the windows they start go through one
// MainWindowPrompts (setPrompts), real dialogs unless a test gives a script.
#include <QMainWindow>
#include <QPointer>
#include <QSystemTrayIcon>
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/settings/options_catalogue.h"
#include "core/store/data_observer.h"
#include "core/store/folder_tree.h"
#include "ui/main/frm_find_message.h"
#include "ui/main/main_prompts.h"

class QAction;
class QColor;
class QComboBox;
class QDialog;
class QListWidgetItem;
class QToolBar;
class QLabel;
class QListWidget;
class QMenu;
class QMimeData;
class QPrinter;
class QSplitter;
class QStackedWidget;
class QTimer;
class QTreeView;
class QTreeWidget;

namespace parlivo::mailops {
class AfterCheckActions;
}
namespace parlivo::settings {
class TIniFile;
}

namespace parlivo::store {
class TDataMain;
class TQDB;
class cPV3Message;
}  // namespace parlivo::store

namespace parlivo::ui {
class TFolderTreeModel;
class TMessageListModel;
class TMessageViewer;
class TMessageListView;
class TFolderTreeView;
class TContactPaneController;
class TViewerPane;
class TFolderPane;
class TMessageListPane;
class MailboxPackProgress;
}  // namespace parlivo::ui

class TfrmFindMessage;

class TfrmMain : public QMainWindow, public parlivo::store::DataObserver {
  Q_OBJECT
 public:
  // context: the paths and reporter of the sessions the window starts.
  TfrmMain(parlivo::store::TDataMain& data, const parlivo::mailops::SessionContext& context,
           QWidget* parent = nullptr);
  ~TfrmMain() override;
  TfrmMain(const TfrmMain&) = delete;
  TfrmMain& operator=(const TfrmMain&) = delete;

  // --- operations other parts call --------------------------------------
  void AddMessageRow(const parlivo::store::cPV3Message& msg, const std::string& key) override;
  void UpdateMessageTotals() override;
  void ClearMessageView() override { ClearMessageView(false); }
  void refreshFocusedFolder() override { lstFoldersChangeNode(); }
  void ClearMessageView(bool resetTitle);
  void SetTrayState(int icon, const QString& tooltip);
  bool LoadMailboxIntoList(const std::string& path);
  void SetOfflineMode(bool value, bool save, bool updateMenu);
  bool ConfirmGoOnline();
  void SetContactPaneVisible(bool value, bool save, bool updateMenu);
  void SetHeaderPanelVisible(bool value, bool save, bool updateMenu);
  void SetStatusBarVisible(bool value, bool save, bool updateMenu);
  void MarkSelectedMessages(bool read);
  void TransferSelectedMessages(parlivo::store::TQDB& target, bool move);
  void RefreshColumnIndexes();
  // Selects and focuses a node and shows it (the shell shows the Inbox so).
  void selectFolderNode(parlivo::store::TFolderNode* node);
  // Selects the mailbox of path and focuses the row of key (search results).
  bool showMessage(const std::string& mailboxPath, const std::string& key);

  // --- message viewing ----------------------------------------------------
  void BringMessageToScreen(const std::string& key);
  void ScanForLinks();
  std::optional<std::vector<std::string>> BuildMessageSummary();
  void ShowMessageProperties();
  void PrintFocusedMessage();
  // The printing itself, on a printer the caller set up.
  void printFocusedMessageTo(QPrinter& printer);
  void addWrapToFocusedMessage();
  void tbViewFullScreenClick();
  bool viewerFullScreen() const;

  // --- commands of the menus ---------------------------------------------
  void tbDeleteClick();
  void popMailbox_NewMailboxClick();
  void popFolder_NewClick();
  void popFolder_RenameClick();
  void lstFoldersEdited(parlivo::store::TFolderNode* node, const QString& caption);
  void popMailbox_DeleteClick();
  void popFolder_DeleteClick();
  void mnuFile_MailBoxes_EmptyClick();
  void mnuFile_MailBox_CompressClick();
  void mnuFile_MailBox_PassWordProtectClick();
  void mnuFile_MailBox_RemoveProtectionClick();
  void mnuTools_FindMessageClick();
  // Drops as the folder tree's model receives them.
  bool lstFoldersDragOver(const QMimeData* data, parlivo::store::TFolderNode* target) const;
  bool lstFoldersDragDrop(const QMimeData* data, parlivo::store::TFolderNode* target);
  void lstMsgsStartDrag();
  void lstMsgsEndDrag();
  // A qualifying mouse move over the folder tree: the sixth starts a drag.
  void lstFoldersMouseMove(bool leftButton);
  void StatusBarDblClick(int x);
  void MarkReadTimerTimer();
  void CheckMailTimerTimer();

  // --- message, mail and configuration commands ---------------------------
  void mnuMessage_NewClick();
  void mnuMessage_NewFromTemplateClick();
  void tbReplyClick();
  void mnuMessage_ReplyQuotedClick();
  void mnuMessage_ReplyAllClick();
  void tbForwardClick();
  void lstMsgsDblClick();
  void mnuMessage_EditAsNewClick();
  void popMessage_ContinueEditingClick();
  void popMessage_SendNowClick();
  void tbSendUnsentClick();
  // Empties Trash without asking; false when Trash cannot be opened.
  bool EmptyTrash();
  // The Empty-trash question ("TrashPrompt"); true to go on.
  bool ConfirmEmptyTrash();
  void tbEmptyTrashClick();
  void CopyOrMoveSelected(bool move);
  void mnuFile_SaveAsClick();
  void tbCheckMailClick();
  void mnuTools_CheckMailUsingClick();
  void FetchMailFromDefaultAccountClick();
  void mnuTools_PreviewMailClick();
  void mnuTools_CreateIncomingRuleClick();
  void mnuTools_CreateOutgoingRuleClick();
  void mnuTools_BlockSenderClick();
  void mnuTools_AddSenderClick();
  void mnuMessage_RedirectClick();
  void mnuConfigure_OptionsClick();
  void mnuConfigure_AccountsClick();
  void tbAddressBookClick();
  void mnuTools_MinimizeToTrayClick();
  void trayShowClick();
  void mnuHelp_AboutClick();
  void mnuHelp_ManualClick();
  // What a saved Options window changes in this window now.
  void applyOptionsEffects(const parlivo::settings::MainWindowEffects& effects);
  // The desktop notification of new mail (in addition to the tray state).
  void notifyNewMail(int count);
  // The desktop notification of a mail operation that ended with errors.
  void notifyMailErrors(const QString& text);
  // Any exception that no command caught ends here: it is reported and
  // the program goes on.
  static void ApplicationEventsException(const std::string& what);
  // The retrieval sessions' follow-up (send unsent mail, hang up); not owned.
  void setAfterCheckActions(parlivo::mailops::AfterCheckActions* after) { m_afterCheck = after; }

  // --- contact pane -------------------------------------------------------
  QString selectedContactGroup() const;
  void popContacts_NewContactClick();
  void popContacts_SendMailClick();
  void popContacts_VisitHomePageClick();
  void popContacts_CreateRuleClick();
  void popContacts_SendMailToGroupClick();
  void popContacts_PropertiesClick();
  void popContacts_RenameClick();
  void popContacts_DeleteClick();
  void popContacts_HideClick();
  QListWidget* lstContacts() const { return m_contacts; }

  // --- menus --------------------------------------------------------------
  QToolBar* mainToolbar() const { return m_toolbar; }
  // The message list popup, filled for the current state; the caller shows it.
  QMenu* messagePopup();
  // The contact list popup: the contact form when a contact is focused.
  QMenu* contactPopup();
  QMenu* trayMenu() const { return m_trayMenu; }
  QMenu* trayContactsMenu() const { return m_trayContacts; }
  QMenu* trayAccountsMenu() const { return m_trayAccounts; }
  // Rebuild the tray submenus (as when they open).
  void rebuildTrayContacts();
  void rebuildTrayAccounts();

  // --- state and parts ---------------------------------------------------
  parlivo::store::TFolderTree& folderTree() { return m_tree; }
  parlivo::store::TFolderNode* rootNode() const { return m_tree.root(); }
  parlivo::store::TFolderNode* specialNode(parlivo::store::SpecialMailbox which) const {
    return m_tree.specialNode(which);
  }
  parlivo::store::TFolderNode* focusedFolderNode() const;
  parlivo::store::TDataMain& data() { return m_data; }
  bool offline() const { return m_offline; }
  bool markRead() const { return m_markRead; }
  bool recipientsColumn() const;
  QString appTitle() const;

  QTreeView* lstFolders() const;
  QTreeView* lstMsgs() const;
  parlivo::ui::TMessageListModel* messageModel() const { return m_msgModel; }
  parlivo::ui::TFolderTreeModel* folderModel() const { return m_folderModel; }
  parlivo::ui::TMessageViewer* HTMLViewer() const { return m_viewer; }
  QLabel* lblSubject() const;
  QLabel* lblFrom() const;
  QLabel* lblTo() const;
  QWidget* AttachmentsPanel() const;
  QListWidget* lstAttachments() const;
  QWidget* MessageHeadersPanel() const;
  QWidget* ContactPanePanel() const { return m_contactPanel; }
  QLabel* statusPanel(int i) const { return m_panels[i]; }
  QTimer* MarkReadTimer() const { return m_markReadTimer; }
  QTimer* CheckMailTimer() const { return m_checkMailTimer; }
  QSystemTrayIcon* trayIcon() const { return m_tray; }
  int trayIconIndex() const { return m_trayIcon; }
  // Disables the panes, menus and toolbars while another window works on
  // the mailboxes (a search), leaving the window's own child windows usable.
  void setCommandsEnabled(bool on);
  // Set on every action that has a command handler bound (so a walk over
  // the menus can tell a live item from a dead one).
  static constexpr const char* kCommandProperty = "parlivoCommand";
  // A command by its caption ("&Delete", "Print", ...); null when absent.
  QAction* action(const QString& caption) const;
  TfrmFindMessage* findWindow() const { return m_findWindow; }
  // Status panel 0 and 1 texts (retrieval progress, sending state).
  void setRetrievalText(const QString& text);
  void setSendingText(const QString& text);

  // --- prompts ------------------------------------------------------------
  // Questions, dialogs and the windows the commands start go through this;
  // the window's own dialogs until set. Not owned; null restores the dialogs.
  void setPrompts(parlivo::ui::MainWindowPrompts* prompts) {
    m_prompts = prompts ? prompts : &m_dialogPrompts;
  }
  parlivo::ui::MainWindowPrompts& prompts() const { return *m_prompts; }

  // Provided by the mail sessions: start an automatic check, show the
  // retrieval window, clear the new-mail indication.
  std::function<void()> onCheckMail;
  std::function<void()> onShowRetrievalWindow;
  std::function<void()> onAcknowledgeNewMail;

  // The progress shown while a mailbox is packed (frm_main_store.cpp).
  parlivo::ui::MailboxPackProgress& packProgress() const { return *m_packProgress; }

 protected:
  void closeEvent(QCloseEvent* event) override;
  void changeEvent(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  friend class parlivo::ui::TMessageListView;
  friend class parlivo::ui::TFolderTreeView;

  void buildCommands();
  void unregisterProviders();
  void bindCommand(QAction* a, std::function<void(bool)> fn);
  QAction* command(const QString& caption, std::function<void()> fn, const QKeySequence& key = {});
  void buildTray();
  void lstMsgsContextMenu(const QPoint& pos);
  void compose(int kind, bool forceQuote, const std::string& to);
  void checkMail(const std::string& account);
  void sendOne(const std::string& path, const std::string& key, parlivo::store::TQDB& db, bool last);
  int runDialog(QDialog& dialog);
  void openStored(bool bind);
  bool currentIs(parlivo::store::SpecialMailbox which) const;
  void FormCreate();
  bool FormCloseQuery();
  void buildLayout();
  void buildActions();
  void buildMenus();
  void buildExchangeMenu(QMenu* file);
  void applyFonts();
  void readPositions();
  void writePositions();
  void lstFoldersChangeNode();
  void lstMsgsChangeNode();
  // Header label colours that keep their contrast under any palette.
  void applyHeaderColours();

 public:
  static double contrastRatio(const QColor& a, const QColor& b);

 private:
  // Reads the real unread counts of the mailboxes the saved state marks.
  void countFlaggedMailboxes();
  void countNextFlaggedMailbox();
  void enableFolderCommands(const parlivo::store::TFolderNode* node);
  void enableMessageCommands(bool haveRow);
  int focusedRow() const;
  // frm_main_store.cpp: how the store's writes meet the window.
  void installStorePumps();
  void removeStorePumps();
  bool closeWaitsForMailboxes();
  // A timer that fires while a mailbox is being written (inside its pump)
  // runs `again` a little later instead; true when it did so.
  bool deferWhileMailboxWritten(std::function<void()> again);
  void compressMailbox(parlivo::store::TQDB& db);
  std::unique_ptr<parlivo::ui::MailboxPackProgress> m_packProgress;
  std::string focusedKey() const;
  std::vector<int> selectedRows() const;
  bool readFocused(bool withLists, parlivo::store::cPV3Message& msg);
  void leaveFullScreen();
  bool ask(const QString& title, const QString& text, bool warning);
  QString askName(const QString& caption, const QString& title, const QString& text);
  void openUrl(const QUrl& url);
  void HTMLViewerHotSpotClick(const QUrl& url);
  void HTMLViewerMouseDown(const QPoint& pos);
  void lstAttachmentsMouseDown(const QPoint& pos);
  void popAttachPane_LaunchClick();
  void popAttachments_SaveAsClick();
  void mnuTools_OpenAttachFolderClick();
  void popMessage_SelectAllClick();
  void lstFoldersContextMenu(const QPoint& pos);
  void newNode(bool folder);
  bool refuseName(parlivo::store::TFolderNode* parent, const std::string& name,
                  parlivo::store::TFolderNode* self);
  void renameMailbox(parlivo::store::TFolderNode* node, const std::string& caption);
  void renameFolder(parlivo::store::TFolderNode* node, const std::string& caption);
  bool dropMailbox(parlivo::store::TFolderNode* dragged, parlivo::store::TFolderNode* target);
  parlivo::store::TFolderNode* currentNodeForPath() const;
  // "'<what>' has occured while <activity>".
  void reportException(const std::string& what, const char* activity);

  // The profile's options file (of the window's context).
  parlivo::settings::TIniFile options() const;

  parlivo::store::TDataMain& m_data;
  parlivo::mailops::SessionContext m_ctx;
  parlivo::store::TFolderTree m_tree;
  parlivo::ui::DialogMainPrompts m_dialogPrompts;
  parlivo::ui::MainWindowPrompts* m_prompts = &m_dialogPrompts;
  // Mailboxes whose unread count is still to be read after start-up.
  std::vector<std::string> m_uncountedMailboxes;
  parlivo::ui::TFolderPane* m_folderPane = nullptr;        // a child QObject; owns the drag state
  parlivo::ui::TFolderTreeModel* m_folderModel = nullptr;  // the pane's
  parlivo::ui::TMessageListPane* m_msgPane = nullptr;      // a child QObject
  parlivo::ui::TMessageListModel* m_msgModel = nullptr;    // the pane's
  parlivo::ui::TFolderTreeView* m_folders = nullptr;       // the pane's
  parlivo::ui::TMessageListView* m_msgs = nullptr;         // the pane's
  parlivo::ui::TViewerPane* m_viewerPane = nullptr;
  parlivo::ui::TMessageViewer* m_viewer = nullptr;  // the pane's
  QStackedWidget* m_stack = nullptr;
  QWidget* m_fullScreenPage = nullptr;
  QSplitter* m_mainSplitter = nullptr;   // Splitter2
  QSplitter* m_leftSplitter = nullptr;   // ContactPaneSplitter
  QSplitter* m_rightSplitter = nullptr;  // RightPaneSplitter
  // The pane sizes read at start (contact pane, left pane, message list,
  // attachments pane) and whether the user has dragged a splitter since.
  std::array<long long, 4> m_restoredPanes{146, 181, 171, 72};
  bool m_panesMoved = false;
  QWidget* m_contactPanel = nullptr;
  QComboBox* m_contactGroups = nullptr;
  QListWidget* m_contacts = nullptr;
  parlivo::ui::TContactPaneController* m_contactPane = nullptr;  // a child QObject
  QWidget* m_hangUpPanel = nullptr;
  QLabel* m_panels[4] = {};
  QLabel* m_activityIcon = nullptr;
  QSystemTrayIcon* m_tray = nullptr;
  int m_trayIcon = -1;
  QTimer* m_markReadTimer = nullptr;
  QTimer* m_checkMailTimer = nullptr;
  QMenu* m_bodyPopup = nullptr;
  QMenu* m_attachPopup = nullptr;
  QToolBar* m_toolbar = nullptr;
  QMenu* m_msgPopup = nullptr;
  QMenu* m_trayMenu = nullptr;
  QMenu* m_trayContacts = nullptr;
  QMenu* m_trayAccounts = nullptr;
  parlivo::mailops::AfterCheckActions* m_afterCheck = nullptr;
  std::vector<QAction*> m_actions;
  std::vector<QAction*> m_messageActions;
  std::vector<QAction*> m_folderCmds;   // folder Rename/Delete
  std::vector<QAction*> m_mailboxCmds;  // mailbox Rename/Delete/Empty/Compress/Protect/Unprotect
  QPointer<TfrmFindMessage> m_findWindow;
  bool m_offline = false;
  bool m_markRead = true;
  bool m_fullFrom = false;
  bool m_closing = false;
  std::vector<std::pair<QPointer<QAction>, bool>> m_savedActionStates;
};
