// TfrmMain: the menu bar, the main toolbar, the popups and the tray menu,
// and the message, mail, configuration, contact pane, tray and help
// commands behind them.
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QStyle>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include "core/addressbook/contact_groups.h"
#include "core/mailops/send_mail_session.h"
#include "core/settings/desktop_utils.h"
#include "core/settings/ini_file.h"
#include "core/settings/options_catalogue.h"
#include "core/settings/setting_keys.h"
#include "core/shell/locations.h"
#include "core/shell/logs.h"
#include "core/store/data_main.h"
#include "core/store/pv3_message.h"
#include "core/store/qdb_engine.h"
#include "core/view/mailbox_commands.h"
#include "ui/addressbook/contact_dialogs.h"
#include "ui/addressbook/frm_address_book.h"
#include "ui/base/focus_marks.h"
#include "ui/base/folder_tree_model.h"
#include "ui/compose/compose_message.h"
#include "ui/compose/frm_signatures.h"
#include "ui/compose/frm_templates.h"
#include "ui/exchange/frm_exchange.h"
#include "ui/mailops/frm_accounts.h"
#include "ui/mailops/frm_preview_mail.h"
#include "ui/main/contact_pane_controller.h"
#include "ui/main/frm_main.h"
#include "ui/main/frm_main_dialogs.h"
#include "ui/main/frm_main_parts.h"
#include "ui/main/main_views.h"
#include "ui/main/message_list_model.h"
#include "ui/main/message_viewer.h"
#include "ui/rules/frm_browse_for_folder.h"
#include "ui/rules/rule_commands.h"
#include "ui/settings/frm_options.h"
#include "ui/settings/ui_utils.h"
#include "ui/shell/frm_about.h"

namespace keys = parlivo::settings::keys;

using namespace parlivo;
using parlivo::store::SpecialMailbox;
using parlivo::store::TFolderNode;
using namespace parlivo::ui::mainwnd;

// --------------------------------------------------------------------------
// building

void TfrmMain::ApplicationEventsException(const std::string& what) {
  shell::errorReporter().ShowError("The following unhandled exception has happened: '" + what + "'");
}

void TfrmMain::bindCommand(QAction* a, std::function<void(bool)> fn) {
  // Marks the action as one whose command is bound; buildExchangeMenu sets the same property on
  // the actions it connects itself.
  a->setProperty(kCommandProperty, true);
  // Exceptions stop here and are shown, because Qt does not support letting them pass out of a
  // slot into the event loop. The handler gets the checked state of the action, which command()
  // drops for plain commands.
  connect(a, &QAction::triggered, this, [fn = std::move(fn)](bool on) {
    try {
      fn(on);
    } catch (const std::exception& e) {
      ApplicationEventsException(e.what());
    } catch (...) {
      ApplicationEventsException("Unknown exception");
    }
  });
}

// Makes an action owned by the window and records it in m_actions. The menus, toolbar and tray ask
// for it through action() by caption, so a caption changed in buildCommands must be changed at
// those places too.
QAction* TfrmMain::command(const QString& caption, std::function<void()> fn, const QKeySequence& key) {
  auto* a = new QAction(caption, this);
  if (!key.isEmpty()) a->setShortcut(key);
  bindCommand(a, [fn = std::move(fn)](bool) { fn(); });
  m_actions.push_back(a);
  return a;
}

void TfrmMain::buildCommands() {
  // These must exist before buildMenus and buildTray run, as both only place actions and fetch
  // them by caption. Several entries share one handler under different captions, so that the tray
  // and the contact pane can have their own wording.
  command(
      "&New message", [this] { mnuMessage_NewClick(); }, QKeySequence("Ctrl+N"));
  command("New message from template...", [this] { mnuMessage_NewFromTemplateClick(); });
  command(
      "Check for new mail", [this] { tbCheckMailClick(); }, QKeySequence("Ctrl+M"));
  command(
      "Check mail using...", [this] { mnuTools_CheckMailUsingClick(); }, QKeySequence("Ctrl+Shift+M"));
  command("Fetch mail from default account", [this] { FetchMailFromDefaultAccountClick(); });
  command(
      "Send unsent messages", [this] { tbSendUnsentClick(); }, QKeySequence("Ctrl+E"));
  command(
      "Preview mail....", [this] { mnuTools_PreviewMailClick(); }, QKeySequence("Ctrl+V"));
  command(
      "Options", [this] { mnuConfigure_OptionsClick(); }, QKeySequence("Ctrl+O"));
  command(
      "Manage accounts", [this] { mnuConfigure_AccountsClick(); }, QKeySequence("Ctrl+L"));
  command("Manage &incoming rules", [this] { showIncomingRules(this); });
  command("Manage &outgoing rules", [this] { showOutgoingRules(this); });
  command("Message Templates", [this] { compose::ui::showTemplateManager(this); });
  command("Manage signatures", [this] { compose::ui::showSignatureManager(this); });
  command("Address Book", [this] { tbAddressBookClick(); });
  command("Empty Trash", [this] { tbEmptyTrashClick(); });
  command(
      "&Minimize to tray", [this] { mnuTools_MinimizeToTrayClick(); }, QKeySequence("Ctrl+Shift+Down"));
  command("&Launch Browser", [] { settings::LaunchDefaultBrowser(); });
  // This and the next two help items all open the manual.
  command("&Visit Home Page", [this] { mnuHelp_ManualClick(); });
  command("&Tech support list", [this] { mnuHelp_ManualClick(); });
  command("&Be notified of updates", [this] { mnuHelp_ManualClick(); });
  command("&About...", [this] { mnuHelp_AboutClick(); });
  // Tray items.
  command("&Show", [this] { trayShowClick(); });
  // Runs the toolbar's handler, so holding Shift leads to the account choice here as well.
  command("&Check on all accounts", [this] { tbCheckMailClick(); });
  command("&Open the address book", [this] { tbAddressBookClick(); });
  command("&Send unsent mail", [this] { tbSendUnsentClick(); });
  command("&Close", [this] { close(); });
  // Contact pane items.
  command("New Contact", [this] { popContacts_NewContactClick(); });
  command("Add contact", [this] { popContacts_NewContactClick(); });
  command("Send Mail", [this] { popContacts_SendMailClick(); });
  command("Visit Home Page", [this] { popContacts_VisitHomePageClick(); });
  command("Create an incoming rule...", [this] { popContacts_CreateRuleClick(); });
  command("Send mail to group", [this] { popContacts_SendMailToGroupClick(); });
  command("Properties", [this] { popContacts_PropertiesClick(); });
  command("Rename", [this] { popContacts_RenameClick(); });
  command("Delete", [this] { popContacts_DeleteClick(); });
  command("Hide Contact Pane", [this] { popContacts_HideClick(); });
  command("Open Address Book", [this] { tbAddressBookClick(); });
}

// Moving mail in and out: mbox files and single messages as .eml files,
// for the mailbox shown.
void TfrmMain::buildExchangeMenu(QMenu* file) {
  QMenu* menu = file->addMenu("&Import and export");
  menu->setObjectName("mnuFile_Exchange");
  // Asked anew at each use, so a handler works on the mailbox open when it is chosen, not on the
  // one open when the menu was built.
  auto current = [this] { return m_data.CurrentMailboxPath(); };
  auto refresh = [this] { lstFoldersChangeNode(); };
  auto add = [menu](const QString& caption, std::function<void()> fn) {
    QAction* a = menu->addAction(caption);
    // The menu is the context object of the connection, which therefore ends with the menu.
    QObject::connect(a, &QAction::triggered, menu, [fn] { fn(); });
    a->setProperty(kCommandProperty, true);
    return a;
  };
  // The list is loaded again only if messages came in. A cancelled or empty import keeps the
  // selection as it was.
  QAction* importMbox = add("Import mbox file...", [this, current, refresh] {
    if (!current().empty() && importMboxInteractive(this, current()).messages > 0) refresh();
  });
  QAction* importEml = add("Import .eml files into this mailbox...", [this, current, refresh] {
    if (!current().empty() && importEmlInteractive(this, current()).messages > 0) refresh();
  });
  menu->addSeparator();
  QAction* exportAll = add("Export mailbox to mbox file...", [this, current] {
    if (!current().empty()) exportMboxInteractive(this, current());
  });
  QAction* exportSel = add("Export selected messages to mbox file...", [this, current] {
    std::vector<std::string> keys;
    // Keys are taken instead of row numbers, since a key still names its message if the list
    // changes while the export dialog is open.
    for (int row : selectedRows()) keys.push_back(m_msgModel->rowAt(row).Key);
    // The whole-mailbox export above calls the same function without keys, so an empty selection
    // must stop here and not reach it.
    if (!current().empty() && !keys.empty()) exportMboxInteractive(this, current(), keys);
  });
  QAction* saveEml = add("Save message as .eml file...", [this, current] {
    const std::string key = focusedKey();
    if (!current().empty() && !key.empty()) saveMessageAsEmlInteractive(this, current(), key);
  });
  // The items are enabled as the menu opens, so nothing has to update them when the selection
  // moves. With a mailbox open and no row selected, both imports and the full export are available
  // and the export of the selection is not.
  QObject::connect(menu, &QMenu::aboutToShow, menu, [=, this] {
    const bool box = !current().empty();
    const bool rows = box && !selectedRows().empty();
    importMbox->setEnabled(box);
    importEml->setEnabled(box);
    exportAll->setEnabled(box);
    exportSel->setEnabled(rows);
    saveEml->setEnabled(box && !focusedKey().empty());
  });
}

void TfrmMain::buildMenus() {
  QMenu* file = menuBar()->addMenu("&File");
  QMenu* folders = file->addMenu("Folders");
  folders->addAction(action("&New folder"));
  // These are the same action objects as in the folder pane's popup, so enableFolderCommands
  // switches both places at once.
  folders->addAction(m_folderCmds[0]);
  folders->addAction(m_folderCmds[1]);
  QMenu* boxes = file->addMenu("&Mailboxes");
  boxes->addAction(action("&New mailbox"));
  boxes->addAction(m_mailboxCmds[0]);
  boxes->addAction(m_mailboxCmds[1]);
  boxes->addSeparator();
  boxes->addAction(m_mailboxCmds[2]);
  boxes->addAction(m_mailboxCmds[3]);
  boxes->addSeparator();
  boxes->addAction(m_mailboxCmds[4]);
  boxes->addAction(m_mailboxCmds[5]);
  // Fills a menu from captions in order; one that begins with a slash becomes a separator. The
  // others must name actions that already exist.
  auto addAll = [this](QMenu* menu, std::initializer_list<const char*> captions) {
    for (const char* c : captions) {
      if (*c == '/')
        menu->addSeparator();
      else
        menu->addAction(action(c));
    }
  };
  // The closing slash here and the opening one in the next list put the import and export submenu
  // between two separators.
  addAll(file, {"/", "&Copy message to...", "&Move message to...", "/", "&Save message as...", "Print", "/"});
  buildExchangeMenu(file);
  addAll(file, {"/", "&Work offline", "Exit"});
  QMenu* viewMenu = menuBar()->addMenu("&View");
  addAll(viewMenu, {"&Contact Pane", "Message headers", "&Status bar"});
  QMenu* msg = menuBar()->addMenu("&Message");
  addAll(msg, {"&New message", "/", "&Reply", "Reply &quoted", "Reply &all", "&Forward", "Redirect to...",
               "&Edit message as new", "&Copy selection", "&Select all", "/", "Mark as &read",
               "Mark as &unread", "/", "&Delete", "&Properties"});
  QMenu* tools = menuBar()->addMenu("&Tools");
  addAll(tools, {"&Minimize to tray", "&Open the attachment folder", "/", "&Create an incoming rule",
                 "Create an outgoing rule", "&Block sender", "&Add sender to address book", "/",
                 "&Launch Browser", "Check for new mail", "Check mail using...", "Send unsent messages",
                 "Preview mail....", "&Find message..."});
  QMenu* configure = menuBar()->addMenu("&Configure");
  addAll(configure, {"Manage &incoming rules", "Manage &outgoing rules", "Message Templates",
                     "Manage signatures", "Manage accounts", "Options"});
  QMenu* help = menuBar()->addMenu("&Help");
  addAll(help, {"&Visit Home Page", "&Tech support list", "&Be notified of updates", "&About..."});
  // Actions not on a menu still answer their shortcuts and the toolbar.
  addAction(action("Fetch mail from default account"));
  addAction(action("View full screen"));

  m_toolbar = addToolBar("Main toolbar");
  // Qt's saveState and restoreState recognise a toolbar by its object name.
  m_toolbar->setObjectName("MainToolbar");
  m_toolbar->setMovable(true);
  m_toolbar->setToolButtonStyle(Qt::ToolButtonIconOnly);
  m_toolbar->setIconSize(QSize(24, 24));
  // A button with a drop-down list. The list hangs on a toolbar-only copy
  // of the command: on the shared action it would turn the command into a
  // submenu that opens nothing wherever else the action is listed (the
  // Message menu, the popups, the tray).
  std::vector<std::pair<QAction*, QAction*>> barCopies;
  auto dropDown = [this, &barCopies](const char* caption, std::initializer_list<const char*> items) {
    auto* menu = new QMenu(this);
    for (const char* c : items) menu->addAction(action(c));
    QAction* shared = action(caption);
    auto* onBar = new QAction(shared->text(), m_toolbar);
    // The name is built from the caption without mnemonic and spaces: "&New message" gives
    // tbNewmessage and "&Reply" gives tbReply. Style rules or lookups by object name depend on
    // these captions.
    onBar->setObjectName(QString("tb") + ui::withoutMnemonic(shared->text()).remove(' '));
    onBar->setMenu(menu);
    // Takes over the state of this moment; the connection to enabledChanged below carries later
    // changes. Without both, the button could look usable while its command is disabled.
    onBar->setEnabled(shared->isEnabled());
    // The copy has no command of its own and only triggers the shared action, so there is one
    // handler to maintain.
    bindCommand(onBar, [shared](bool) { shared->trigger(); });
    connect(shared, &QAction::enabledChanged, onBar, &QAction::setEnabled);
    m_toolbar->addAction(onBar);
    barCopies.emplace_back(shared, onBar);
    // The button exists only after addAction, so its mode is set here. In this mode a click on the
    // button runs the command and the arrow beside it opens the list.
    if (auto* b = qobject_cast<QToolButton*>(m_toolbar->widgetForAction(onBar)))
      b->setPopupMode(QToolButton::MenuButtonPopup);
  };
  dropDown("&New message", {"New message from template..."});
  dropDown("&Reply", {"Reply &quoted", "Reply &all"});
  for (const char* c : {"&Forward", "&Delete", "Print"}) m_toolbar->addAction(action(c));
  m_toolbar->addSeparator();
  for (const char* c : {"Check for new mail", "Send unsent messages"}) m_toolbar->addAction(action(c));
  m_toolbar->addSeparator();
  for (const char* c : {"View full screen", "Options", "Manage accounts", "Address Book"})
    m_toolbar->addAction(action(c));
  m_toolbar->addSeparator();
  m_toolbar->addAction(action("Empty Trash"));
  // Named by hand, as this button does not come from dropDown. It must follow the loop that puts
  // "&Delete" on the bar, because widgetForAction has no widget to return before that.
  m_toolbar->widgetForAction(action("&Delete"))->setObjectName("tbDelete");
  // The desktop's icon theme names these; the style's pictures stand in
  // where the theme has none.
  struct BarIcon {
    const char* caption;
    const char* themeName;
    QStyle::StandardPixmap fallback;
  };
  // Each caption must belong to an existing action, as the result of the lookup is used at once in
  // the loop below.
  const BarIcon icons[] = {{"&New message", "mail-message-new", QStyle::SP_FileIcon},
                           {"&Reply", "mail-reply-sender", QStyle::SP_ArrowBack},
                           {"&Forward", "mail-forward", QStyle::SP_ArrowForward},
                           {"&Delete", "edit-delete", QStyle::SP_TrashIcon},
                           {"Print", "document-print", QStyle::SP_DialogSaveButton},
                           {"Check for new mail", "mail-receive", QStyle::SP_ArrowDown},
                           {"Send unsent messages", "mail-send", QStyle::SP_ArrowUp},
                           {"View full screen", "view-fullscreen", QStyle::SP_TitleBarMaxButton},
                           {"Options", "preferences-system", QStyle::SP_FileDialogDetailedView},
                           {"Manage accounts", "system-users", QStyle::SP_DirHomeIcon},
                           {"Address Book", "x-office-address-book", QStyle::SP_FileDialogContentsView},
                           {"Empty Trash", "user-trash-full", QStyle::SP_DialogDiscardButton}};
  // The icon is set on the shared action, so menus that list the command can show it too.
  for (const BarIcon& i : icons)
    action(i.caption)->setIcon(QIcon::fromTheme(i.themeName, style()->standardIcon(i.fallback)));
  // The copies were made before the shared actions had icons and do not follow later changes, so
  // the pictures are passed on here.
  for (auto& [shared, onBar] : barCopies) onBar->setIcon(shared->icon());

  m_msgPopup = new QMenu(this);
  // "Continue Editing" and "&Send now" are always in this menu; messagePopup shows or hides them
  // for the mailbox at hand.
  addAll(m_msgPopup, {"Continue Editing",
                      "&Send now",
                      "&Reply",
                      "&Forward",
                      "&Edit message as new",
                      "Redirect to...",
                      "/",
                      "&Add sender to address book",
                      "&Block sender",
                      "&Create an incoming rule",
                      "Create an outgoing rule",
                      "/",
                      "&Copy message to...",
                      "&Move message to...",
                      "/",
                      "Mark as &read",
                      "Mark as &unread",
                      "/",
                      "Print",
                      "&Delete",
                      "&Properties"});
  // With this policy the view emits customContextMenuRequested instead of handling the menu event
  // itself.
  m_msgs->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(m_msgs, &QWidget::customContextMenuRequested, this, &TfrmMain::lstMsgsContextMenu);
  connect(m_msgs, &QAbstractItemView::doubleClicked, this, [this] { lstMsgsDblClick(); });
  // The controller and the tray menu must be made before the mnemonics are assigned, because the
  // list there includes the menus of both.
  m_contactPane = new ui::TContactPaneController(*this, m_contactGroups, m_contacts);
  buildTray();
  // Every menu item can be reached with its letter.
  ui::assignMnemonics(menuBar());
  for (QMenu* m : {m_msgPopup, m_bodyPopup, m_attachPopup, m_contactPane->contactMenu(),
                   m_contactPane->paneMenu(), m_trayMenu})
    ui::assignMnemonics(m);
  // The panes show which of them has the keyboard.
  for (QWidget* w : std::initializer_list<QWidget*>{m_folders, m_contactGroups, m_contacts, m_msgs, m_viewer})
    ui::markFocus(w);

  // The mailbox chooser shows this window's tree; the compositions read
  // the focused message through this window.
  setFolderTreeModelProvider([this] { return m_folderModel; });
  compose::ui::setSourceMessageProvider([this](store::cPV3Message& m) { return readFocused(true, m); });
}

void TfrmMain::unregisterProviders() {
  // Has to run before the window is destroyed. The mailbox chooser or a composition asking
  // afterwards would otherwise call into a window that is gone.
  setFolderTreeModelProvider({});
  compose::ui::setSourceMessageProvider({});
}

void TfrmMain::buildTray() {
  m_trayMenu = new QMenu(this);
  m_trayMenu->setObjectName("TrayPopup");
  m_trayMenu->addAction(action("&Show"));
  m_trayMenu->setDefaultAction(action("&Show"));
  m_trayMenu->addSeparator();
  m_trayMenu->addAction(action("&New message"));
  m_trayMenu->addAction(action("New message from template..."));
  m_trayContacts = m_trayMenu->addMenu("Contacts");
  // This item and the separator after it are the two fixed entries that rebuildTrayContacts counts
  // on. The accounts submenu below is built the same way.
  m_trayContacts->addAction(action("&Open the address book"));
  m_trayContacts->addSeparator();
  m_trayMenu->addSeparator();
  m_trayAccounts = m_trayMenu->addMenu("&Receive new mail");
  m_trayAccounts->addAction(action("&Check on all accounts"));
  m_trayAccounts->addSeparator();
  m_trayMenu->addAction(action("&Send unsent mail"));
  m_trayMenu->addSeparator();
  m_trayMenu->addAction(action("&Close"));
  // Both submenus are filled each time they open, so contacts and accounts changed in the meantime
  // show up without a notification.
  connect(m_trayContacts, &QMenu::aboutToShow, this, &TfrmMain::rebuildTrayContacts);
  connect(m_trayAccounts, &QMenu::aboutToShow, this, &TfrmMain::rebuildTrayAccounts);
  // The tray icon object must exist before this method is called.
  m_tray->setContextMenu(m_trayMenu);
}

void TfrmMain::rebuildTrayContacts() {
  // The 2 stands for the entry and separator that buildTray puts at the top. Adding another fixed
  // entry there means raising this number.
  settings::FillMenuFromSections(
      *m_trayContacts, 2, m_ctx.paths->ContactsFile,
      [this](QAction* a) {
        // The menu text has to be turned back into the section name, which is the key for reading
        // the contact, so the mnemonic ampersand is taken out.
        const std::string name = settings::StripFirstAmpersand(a->text().toStdString());
        settings::TIniFile ini(m_ctx.paths->ContactsFile);
        // The address is read at the moment of the click. A contact without one opens a new
        // message with no recipient.
        compose(0, false, ini.readString(name, keys::kEmail, ""));
      },
      "No contacts present");
}

void TfrmMain::rebuildTrayAccounts() {
  // Also keeps the two fixed entries. The text of the chosen item, without its ampersand, is the
  // account name given to checkMail.
  settings::FillMenuFromSections(
      *m_trayAccounts, 2, m_ctx.paths->AccountsFile,
      [this](QAction* a) { checkMail(settings::StripFirstAmpersand(a->text().toStdString())); },
      "No accounts present");
}

QMenu* TfrmMain::messagePopup() {
  // The visibility is set on the shared actions on each call, so the popup has to be obtained
  // through this method and not from m_msgPopup directly.
  action("Continue Editing")->setVisible(currentIs(SpecialMailbox::Unfinished));
  action("&Send now")->setVisible(currentIs(SpecialMailbox::Unsent));
  return m_msgPopup;
}

QMenu* TfrmMain::contactPopup() { return m_contactPane->popup(); }

void TfrmMain::lstMsgsContextMenu(const QPoint& pos) {
  // With no focused row there is no message for the commands to work on, so no menu opens.
  if (focusedRow() < 0) return;
  messagePopup()->exec(m_msgs->viewport()->mapToGlobal(pos));
}

// --------------------------------------------------------------------------
// helpers

int TfrmMain::runDialog(QDialog& dialog) { return m_prompts->runDialog(dialog); }

bool TfrmMain::currentIs(SpecialMailbox which) const {
  const TFolderNode* n = currentNodeForPath();
  // The test for null comes first on purpose: with no mailbox open and the special mailbox missing
  // from the tree, both pointers would be null and compare equal.
  return n && n == specialNode(which);
}

void TfrmMain::compose(int kind, bool forceQuote, const std::string& to) {
  // In the calls here, kind is 0 for a new message, 1 for a reply and 2 for a forward. An empty
  // recipient means that the caller gives none.
  m_prompts->compose(kind, forceQuote, to);
}

// An empty account name asks for the general check behind "Check for new mail". Callers that mean
// one certain account therefore test for an empty name first.
void TfrmMain::checkMail(const std::string& account) { m_prompts->checkMail(account, m_afterCheck); }

// last is true for the final message of a batch, and for a message sent alone.
void TfrmMain::sendOne(const std::string& path, const std::string& key, store::TQDB& db, bool last) {
  m_prompts->sendOne(path, key, db, last);
}

// --------------------------------------------------------------------------
// message commands

void TfrmMain::mnuMessage_NewClick() { compose(0, false, ""); }
void TfrmMain::mnuMessage_NewFromTemplateClick() { compose::ui::newMessageFromTemplate(this); }
void TfrmMain::tbReplyClick() {
  // The message itself is not passed on. The composition reads the focused one through the
  // provider set in buildMenus, so without a focused row there is nothing to answer.
  if (focusedRow() >= 0) compose(1, false, "");
}
void TfrmMain::mnuMessage_ReplyQuotedClick() {
  if (focusedRow() >= 0) compose(1, true, "");
}
void TfrmMain::tbForwardClick() {
  if (focusedRow() >= 0) compose(2, false, "");
}

void TfrmMain::mnuMessage_ReplyAllClick() {
  if (focusedRow() < 0) return;
  store::cPV3Message msg;
  std::string to;
  // If the message cannot be read, the recipient text stays empty and a plain reply opens.
  // Otherwise it starts with the sender, and a Reply-To address follows after a comma.
  if (readFocused(false, msg)) {
    to = msg.FromAddress;
    if (!msg.ReplyTo.empty()) to += "," + msg.ReplyTo;
  }
  compose(1, false, to);
}

void TfrmMain::lstMsgsDblClick() {
  if (focusedRow() < 0) return;
  // Mail that has not gone out yet is opened for editing; in other mailboxes a double click
  // replies.
  if (currentIs(SpecialMailbox::Unfinished) || currentIs(SpecialMailbox::Unsent))
    popMessage_ContinueEditingClick();
  else
    tbReplyClick();
}

void TfrmMain::openStored(bool bind) {
  store::cPV3Message msg;
  if (!readFocused(true, msg)) return;
  // The mailbox path and key say where the message is stored. The bind flag is all that separates
  // "Continue Editing", which passes true, from "Edit message as new", which passes false.
  compose::ui::openStoredMessage(msg, m_data.CurrentMailboxPath(), focusedKey(), bind);
}

void TfrmMain::mnuMessage_EditAsNewClick() { openStored(false); }
void TfrmMain::popMessage_ContinueEditingClick() { openStored(true); }

void TfrmMain::popMessage_SendNowClick() {
  store::TQDB* db = m_data.currentMailbox();
  if (!db) return;
  const std::string path = m_data.CurrentMailboxPath();
  std::vector<std::string> keys;
  // All keys are collected before the first message is sent, because sending can change the list
  // and its selection, and row numbers would then point to other messages.
  for (int row : selectedRows()) keys.push_back(m_msgModel->rowAt(row).Key);
  // Only the final key is marked as last: with three keys that is the one at index 2.
  for (size_t i = 0; i < keys.size(); ++i) sendOne(path, keys[i], *db, i + 1 == keys.size());
}

void TfrmMain::tbSendUnsentClick() { mailops::SendUnsentMessages(); }

// --------------------------------------------------------------------------
// mail checks

void TfrmMain::tbCheckMailClick() {
  // Shift turns the general check into the choice of an account. The tray and menu items that
  // share this handler behave alike.
  if (m_prompts->shiftHeld()) {
    mnuTools_CheckMailUsingClick();
    return;
  }
  checkMail("");
}

void TfrmMain::mnuTools_CheckMailUsingClick() {
  const std::optional<std::string> account = m_prompts->selectAccount(this);
  // No value means that no account was chosen. An empty name is dropped too, since checkMail would
  // take it for the general check.
  if (account && !account->empty()) checkMail(*account);
}

void TfrmMain::FetchMailFromDefaultAccountClick() {
  const std::string account = options().readString(keys::kAccounts, keys::kDefaultAccount, "");
  // Without a default account in the options nothing happens, for the same reason: an empty name
  // would start the general check.
  if (!account.empty()) checkMail(account);
}

void TfrmMain::mnuTools_PreviewMailClick() { showPreviewMail(this, m_ctx); }

// --------------------------------------------------------------------------
// rules and senders, redirect

void TfrmMain::mnuTools_CreateIncomingRuleClick() {
  store::cPV3Message msg;
  // If no message can be read, the command ends without a word. The outgoing rule and the blocking
  // of a sender do the same.
  if (readFocused(false, msg)) createIncomingRuleFromMessage(msg, this);
}

void TfrmMain::mnuTools_CreateOutgoingRuleClick() {
  store::cPV3Message msg;
  if (readFocused(false, msg)) createOutgoingRuleFromMessage(msg, this);
}

void TfrmMain::mnuTools_BlockSenderClick() {
  store::cPV3Message msg;
  if (readFocused(false, msg)) blockSenderCommand(msg);
}

void TfrmMain::mnuTools_AddSenderClick() {
  store::TQDB* db = m_data.currentMailbox();
  const std::vector<int> rows = selectedRows();
  if (!db || rows.empty()) return;
  const std::string group = selectedContactGroup().toStdString();
  // A single sender goes through the contact dialog, where the entry can be edited. Several are
  // added directly, without a dialog for each.
  if (rows.size() == 1) {
    store::cPV3Message msg;
    if (!m_data.FetchMessage(*db, m_msgModel->rowAt(rows[0]).Key, -1, false, msg)) return;
    addressbook::ui::NewContactDialog(group, msg.FromAddress, msg.FromName, nullptr, nullptr, this);
    return;
  }
  for (int row : rows) {
    store::cPV3Message msg;
    // One unreadable message does not stop the rest: of three selected rows with a bad second one,
    // the first and third are still handled.
    if (!m_data.FetchMessage(*db, m_msgModel->rowAt(row).Key, -1, false, msg)) continue;
    // A sender without a display name is filed under the address, so the contact does not end up
    // nameless.
    const std::string name = msg.FromName.empty() ? msg.FromAddress : msg.FromName;
    addressbook::AddContact(name, msg.FromAddress, group);
  }
}

void TfrmMain::mnuMessage_RedirectClick() {
  if (focusedRow() < 0) return;
  TfrmRedirect dlg(this);
  const int result = runDialog(dlg);
  // "Send now" closes the dialog with a result code of its own, so both codes must be accepted
  // here; anything else cancels.
  if (result != QDialog::Accepted && result != TfrmRedirect::kSendNow) return;
  const std::string to = dlg.edtAddress()->text().trimmed().toStdString();
  if (to.empty()) return;
  store::cPV3Message msg;
  // Read before the Unsent mailbox is opened, so a failure can simply return with nothing to
  // release.
  if (!readFocused(true, msg)) return;
  const TFolderNode* unsentNode = specialNode(SpecialMailbox::Unsent);
  store::TQDB* unsent = nullptr;
  if (!unsentNode || !unsentNode->info() ||
      !m_data.OpenMailbox(unsentNode->info()->Path, "RedirectCommand", unsent))
    return;
  // Only the recipient is replaced; the rest of the message goes into the Unsent mailbox as it was
  // read.
  msg.To = to;
  std::string key;
  const bool added = m_data.AddMessage(*unsent, msg, "", &key);
  // The message is stored first and sent from there by its new key, so a failed store sends
  // nothing. The mailbox must stay open until sendOne returns, which is why it is released last.
  if (added && result == TfrmRedirect::kSendNow) sendOne(unsentNode->info()->Path, key, *unsent, true);
  m_data.ReleaseMailbox(unsent, false);
}

// --------------------------------------------------------------------------
// configuration and single-instance windows

void TfrmMain::mnuConfigure_OptionsClick() {
  TfrmOptions dlg(this);
  // The effects are applied whenever the dialog emits the signal, not by looking at its result
  // after it closes.
  connect(&dlg, &TfrmOptions::optionsApplied, this, &TfrmMain::applyOptionsEffects);
  runDialog(dlg);
}

void TfrmMain::applyOptionsEffects(const settings::MainWindowEffects& e) {
  m_markRead = e.markMsgRead;
  m_markReadTimer->setInterval(e.markReadIntervalMs);
  // Mail is checked at most once a minute: a setting of 10000 ms becomes 60000, while 300000 stays
  // as it is.
  m_checkMailTimer->setInterval(std::max(60000, e.checkMailIntervalMs));
  if (e.checkMailTimerEnabled)
    m_checkMailTimer->start();
  else
    m_checkMailTimer->stop();
  // If the icon is wanted but the desktop has no tray, neither branch runs and the icon is left as
  // it is.
  if (e.trayIconVisible && QSystemTrayIcon::isSystemTrayAvailable())
    m_tray->show();
  else if (!e.trayIconVisible)
    m_tray->hide();
  // Takes effect when a mailbox is next loaded, as LoadMailboxIntoList passes it on; the rows on
  // screen are not rebuilt here.
  m_fullFrom = e.showFullFrom;
  if (e.reapplyFonts) applyFonts();
}

void TfrmMain::mnuConfigure_AccountsClick() {
  TfrmAccounts dlg(this);
  runDialog(dlg);
}

void TfrmMain::tbAddressBookClick() { addressbook::ui::TfrmAddressBook::showAddressBook(); }

// --------------------------------------------------------------------------
// help

void TfrmMain::mnuHelp_ManualClick() {
  ui::openManual([this](const QUrl& url) { openUrl(url); });
}

void TfrmMain::mnuHelp_AboutClick() {
  TfrmAbout dlg(this);
  dlg.openUrl = [this](const QUrl& url) { openUrl(url); };
  dlg.compose = [this, &dlg](const std::string& address) {
    // The dialog is told to close before the composition opens. The reference to dlg stays valid,
    // since this callback runs while runDialog is still active below.
    dlg.accept();
    compose(0, false, address);
  };
  runDialog(dlg);
}

// --------------------------------------------------------------------------
// contact pane

QString TfrmMain::selectedContactGroup() const { return m_contactPane->selectedGroup(); }
// These slots only forward to the controller, which buildMenus creates, so none of them may be
// triggered before that. The rules for an empty or unsuitable selection belong to the controller.
void TfrmMain::popContacts_NewContactClick() { m_contactPane->newContact(); }
void TfrmMain::popContacts_SendMailClick() { m_contactPane->sendMail(); }
void TfrmMain::popContacts_VisitHomePageClick() { m_contactPane->visitHomePage(); }
void TfrmMain::popContacts_CreateRuleClick() { m_contactPane->createRule(); }
void TfrmMain::popContacts_SendMailToGroupClick() { m_contactPane->sendMailToGroup(); }
void TfrmMain::popContacts_PropertiesClick() { m_contactPane->properties(); }
void TfrmMain::popContacts_RenameClick() { m_contactPane->rename(); }
void TfrmMain::popContacts_DeleteClick() { m_contactPane->deleteSelected(); }
void TfrmMain::popContacts_HideClick() { m_contactPane->hide(); }
