// Drives the main window's commands on a real profile folder: the menus,
// toolbar, popups and tray menu with their handlers and enabling, the
// shortcuts, Trash, copy/move, save as text, redirect, mail checks, the
// contact pane, tray and window state, the about window and the handler of
// exceptions that no command caught.
#include <QCheckBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>
#include <QTreeView>
#include <filesystem>
#include <fstream>
#include <memory>

#include "core/addressbook/contact_groups.h"
#include "core/settings/ini_file.h"
#include "core/shell/locations.h"
#include "core/store/data_main.h"
#include "core/store/pv3_message.h"
#include "core/store/qdb_engine.h"
#include "tests/support/recording_main_prompts.h"
#include "tests/ui/screenshot.h"
#include "ui/base/folder_tree_model.h"
#include "ui/mailops/frm_accounts.h"
#include "ui/main/frm_main.h"
#include "ui/main/frm_main_dialogs.h"
#include "ui/main/message_list_model.h"
#include "ui/rules/frm_browse_for_folder.h"
#include "ui/settings/frm_options.h"
#include "ui/shell/frm_about.h"
#include "ui/shell/frm_error_dialog.h"

using namespace parlivo;
using store::SpecialMailbox;
using store::TFolderNode;

namespace {

// Builds a message whose fields all derive from the subject and sender, so a test can tell
// messages apart by subject alone. To and CC are the same in each one, which lets the redirect and
// reply tests see whether they were changed or used.
store::cPV3Message record(const std::string& subject, const std::string& fromAddress, bool read,
                          const std::string& replyTo = "") {
  store::cPV3Message m;
  m.Subject = subject;
  m.From = "Sender <" + fromAddress + ">";
  m.FromName = "Sender " + subject;
  m.FromAddress = fromAddress;
  m.ReplyTo = replyTo;
  m.To = "Dest Person <dest@example.org>";
  m.CC = "cc@example.org";
  m.AccountName = "Work";
  // The date grows with the length of the subject: "Alpha" gets 45005.0 and "Beta" 45004.0.
  // Subjects of equal length, such as "One" and "Two", share a date, so a test must not rely on
  // their order.
  m.DateTime = 45000.0 + subject.size();
  m.IsRead = read;
  m.BodyLines = {"Body of " + subject};
  m.HeaderLines = {"Subject: " + subject};
  return m;
}

// Writes messages straight into a mailbox file, without the window. The path should be that of a
// new file, because the keys start from the same number on each call.
void writeMailbox(const std::string& path, const std::vector<store::cPV3Message>& msgs) {
  store::TQDB db;
  db.setFileName(path);
  int k = 100;
  // Keys count up from 100 in the order given, so three messages become PV35Msg_100, PV35Msg_101
  // and PV35Msg_102.
  for (const auto& m : msgs) db.Add(store::WriteMessageItem(m), "PV35Msg_" + std::to_string(k++));
  db.Close();
}

// Reads a mailbox back through its own database object, independent of the window. Where the
// window may have had the file open, the tests call CloseAllMailboxes() first, so that the check
// is made on what is on disk.
std::vector<store::cPV3Message> readMailbox(const std::string& path) {
  std::vector<store::cPV3Message> out;
  // A missing file counts as an empty mailbox. A check for size 0 therefore holds both when the
  // file was never made and when it has no messages.
  if (!std::filesystem::exists(path)) return out;
  store::TQDB db;
  db.setFileName(path);
  for (int i = 0; i < db.Count(); ++i) {
    // ReadMessageItem() takes no index; it reads the item that was made current here.
    db.setItemIndex(i);
    store::cPV3Message m;
    store::ReadMessageItem(db, true, m);
    out.push_back(m);
  }
  db.Close();
  return out;
}

// An action that never had the property set yields an invalid QVariant, which converts to false,
// so a forgotten command shows up as not bound.
bool bound(const QAction* a) { return a->property(TfrmMain::kCommandProperty).toBool(); }

// Flattens one menu level to captions, with "/" for a separator, so that a single comparison
// covers wording, order and grouping. A submenu appears only as its own caption and needs a call
// of its own.
QStringList layoutOf(const QMenu* menu) {
  QStringList out;
  for (QAction* a : menu->actions()) out << (a->isSeparator() ? QString("/") : a->text());
  return out;
}

// Every action reachable from a menu, its submenus included.
void collect(const QMenu* menu, QList<QAction*>& out) {
  for (QAction* a : menu->actions()) {
    if (a->isSeparator()) continue;
    // The entry that opens a submenu runs no command itself, so it is left out and the submenu's
    // items are taken in its place.
    if (a->menu())
      collect(a->menu(), out);
    else
      out << a;
  }
}

}  // namespace

// Each test, and each row of a data-driven test, runs between init() and cleanup() on a fresh
// profile. The test itself calls start(), after writing any files the window must find at startup.
// The window's questions, dialogs, mail checks and compose requests go to the recorder in
// m_prompts, whose handlers fill the lists below for the test to compare.
class TestMainCommands : public QObject {
  Q_OBJECT
  std::unique_ptr<QTemporaryDir> m_tmp;
  // Declared ahead of the data module and the window, both of which may report through it, so it
  // is destroyed after them.
  UiErrorReporter m_reporter;
  // Texts of the error dialogs, collected by the hook that init() installs.
  QStringList m_errors;
  // The window works on this object, so it has to be created before the window and destroyed after
  // it.
  std::unique_ptr<store::TDataMain> m_data;
  // Declared before the window, so it outlives it.
  std::unique_ptr<parlivo::testing::RecordingMainPrompts> m_prompts;
  std::unique_ptr<TfrmMain> m_main;
  // Both end with a slash, so file names can be appended directly.
  std::string m_profile, m_mail;
  // One recorded request to open the compose window. The tests expect kind 0 for a new message, 1
  // for a reply and 2 for a forward.
  struct Composed {
    int kind;
    bool quote;
    QString to;
  };
  QList<Composed> m_composed;
  // One entry for each mail check started, holding the account name. An empty string is a check
  // that names no account.
  QStringList m_checks;
  // Class names of the dialogs the window asked to run, in order.
  QStringList m_dialogs;
  // A test's own answer to a dialog. While it is empty, every dialog is rejected, which is how the
  // tests cancel one.
  std::function<int(QDialog&)> m_onDialog;

  TfrmMain& main() { return *m_main; }
  parlivo::testing::RecordingMainPrompts& prompts() { return *m_prompts; }
  std::string mailbox(const char* name) const { return m_mail + name + ".pvm"; }
  // Takes the path from the window's folder tree, so it works only after start(). Tests that need
  // a special mailbox filled before that spell out the file name, as in m_mail + "Trash.pvm".
  std::string special(SpecialMailbox s) { return main().specialNode(s)->info()->Path; }

  // Changes one option on disk. It can be called before start() for options the window needs from
  // the beginning, or later to see that a command picks up the new value.
  void setOption(const char* section, const char* key, const std::string& value) {
    settings::TIniFile ini(shell::paths().OptionsFile);
    ini.writeString(section, key, value);
    ini.updateFile();
  }

  // Creates the data module and the window, with default answers to every prompt a test is likely
  // to meet. Call it once per test and before changing any handler, because it installs a new
  // recorder. It also replaces m_data first, which an existing window would still be using.
  void start() {
    m_data = std::make_unique<store::TDataMain>(&m_reporter);
    auto prompts = std::make_unique<parlivo::testing::RecordingMainPrompts>();
    m_main = std::make_unique<TfrmMain>(*m_data, mailops::processSessionContext());
    // The recorder of the previous test lives until this line. By then cleanup() has destroyed the
    // window that pointed to it.
    m_prompts = std::move(prompts);
    m_main->setPrompts(m_prompts.get());
    // The default answer is yes, so a command that asks first goes through unless the test
    // replaces this handler.
    m_prompts->onQuestion = [](const QString&, const QString&) { return true; };
    m_prompts->onOpenUrl = [](const QUrl&) {};
    m_prompts->onCompose = [this](int kind, bool quote, const std::string& to) {
      m_composed.append({kind, quote, QString::fromStdString(to)});
    };
    m_prompts->onCheckMail = [this](const std::string& account) {
      m_checks << QString::fromStdString(account);
    };
    // The real keyboard state is kept out of the tests; a plain mail check then runs without
    // asking for an account.
    m_prompts->onShiftHeld = [] { return false; };
    m_prompts->onSelectAccount = [] { return std::optional<std::string>("Chosen"); };
    // m_onDialog is looked up when the dialog comes, not when this handler is made, so a test can
    // set it after start(). The name is recorded before the answer, so a rejected dialog still
    // counts.
    m_prompts->onDialog = [this](QDialog& d) {
      m_dialogs << d.metaObject()->className();
      return m_onDialog ? m_onDialog(d) : int(QDialog::Rejected);
    };
    m_main->show();
  }

  // Gives null for a path that is not in the tree, which lets a test check that a mailbox exists
  // or has gone.
  TFolderNode* node(const std::string& path) {
    TFolderNode* n = nullptr;
    return main().folderTree().FindMailboxNode(path, n) ? n : nullptr;
  }
  // The path must be in the tree; otherwise the window is handed a null node.
  void select(const std::string& path) { main().selectFolderNode(node(path)); }
  QModelIndex row(int r) { return main().messageModel()->index(r, 0); }
  // Searches the first column for the exact subject. Rows are found this way, not by number,
  // because the list need not show messages in the order they were written.
  int rowOfSubject(const QString& s) {
    for (int r = 0; r < main().messageModel()->rowCount(); ++r)
      if (main().messageModel()->data(row(r), Qt::DisplayRole).toString() == s) return r;
    return -1;
  }
  // Makes the row current and the only selected one, so commands that work on the focused row and
  // those that work on the selection see the same message.
  void focusSubject(const QString& s) {
    main().lstMsgs()->selectionModel()->setCurrentIndex(
        row(rowOfSubject(s)), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  }
  void selectAllRows() { main().lstMsgs()->selectAll(); }
  // Runs a command as its menu item would. The failed check on a missing caption leaves only this
  // helper, so the calling test goes on and fails at its own comparisons too.
  void trigger(const char* caption) {
    QAction* a = main().action(caption);
    // Passing the caption as the message shows which command was not found.
    QVERIFY2(a, caption);
    a->trigger();
  }

 private slots:
  // Qt Test calls this before each test and each data row. It builds a temporary profile, points
  // the program's paths to it, empties the records of the last test and writes the "Work" mailbox.
  // No window exists yet.
  void init() {
    m_tmp = std::make_unique<QTemporaryDir>();
    QVERIFY(m_tmp->isValid());
    m_profile = m_tmp->path().toStdString() + "/";
    m_mail = m_profile + "Mail/";
    std::filesystem::create_directories(m_mail);
    std::filesystem::create_directories(m_profile + "Contacts");
    {
      // The inner block ends the life of this ini object before loadPaths() runs, so the locations
      // are already on disk by then.
      settings::TIniFile ini(m_profile + "PV35_Options.ini");
      ini.writeString("Locations", "Mail", m_mail);
      ini.writeString("Locations", "Attachments", m_profile + "Attachments/");
      ini.writeString("Locations", "Contacts", m_profile + "Contacts/");
      ini.writeBool("Options", "VerifyMail", false);
      ini.updateFile();
    }
    shell::loadPaths(m_profile);
    shell::setErrorReporter(&m_reporter);
    m_errors.clear();
    m_composed.clear();
    m_checks.clear();
    m_dialogs.clear();
    // The last test's handler may refer to that test's local variables, which no longer exist, so
    // it must not be kept.
    m_onDialog = {};
    // Error dialogs would otherwise wait for a click; the hook takes their text instead.
    UiErrorReporter::setDialogHook([this](TfrmErrorDialog& d) { m_errors << d.memMessage()->toPlainText(); });
    // Two of the three are unread, Alpha and Gamma. Alpha alone has a Reply-To, and the third
    // subject holds characters that many file systems refuse, for the test that proposes a file
    // name.
    writeMailbox(mailbox("Work"),
                 {record("Alpha", "ann@x.org", false, "list@x.org"), record("Beta", "bob@x.org", true),
                  record("Gamma/What? <now>", "cy@x.org", false)});
  }

  // Runs after failed tests as well. The window goes first, then the data it uses, then the error
  // hook, so an error during closing is still recorded. The profile folder is deleted last,
  // because closing may still write to it.
  void cleanup() {
    // There is no window if the test never called start(), as in the system information test.
    if (m_main) m_main->close();
    m_main.reset();
    m_data.reset();
    UiErrorReporter::setDialogHook({});
    m_tmp.reset();
  }

  // --- menus, toolbar, popups -------------------------------------------

  void menuBarHasTheItemsInOrder() {
    start();
    QStringList bar;
    for (QAction* a : main().menuBar()->actions()) bar << a->text();
    QCOMPARE(bar, (QStringList{"&File", "&View", "&Message", "&Tools", "&Configure", "&Help"}));
    // Finds a menu by its place in the bar, which the comparison above has just confirmed.
    auto menuOf = [&](int i) { return main().menuBar()->actions()[i]->menu(); };
    QCOMPARE(layoutOf(menuOf(0)), (QStringList{"&Folders", "&Mailboxes", "/", "&Copy message to...",
                                               "&Move message to...", "/", "&Save message as...", "&Print",
                                               "/", "&Import and export", "/", "&Work offline", "&Exit"}));
    // Separators count in the index: "&Import and export" is entry 9 of the File menu, after seven
    // other entries and the first three... separators.
    QCOMPARE(layoutOf(menuOf(0)->actions()[9]->menu()),
             (QStringList{"&Import mbox file...", "Import .&eml files into this mailbox...", "/",
                          "Export &mailbox to mbox file...", "Export &selected messages to mbox file...",
                          "Save message &as .eml file..."}));
    QCOMPARE(layoutOf(menuOf(0)->actions()[0]->menu()), (QStringList{"&New folder", "&Rename", "&Delete"}));
    QCOMPARE(layoutOf(menuOf(0)->actions()[1]->menu()),
             (QStringList{"&New mailbox", "&Rename", "&Delete", "/", "&Empty", "&Compress mailbox", "/",
                          "&Password-protect this mailbox", "&Remove password protection"}));
    QCOMPARE(layoutOf(menuOf(1)), (QStringList{"&Contact Pane", "&Message headers", "&Status bar"}));
    QCOMPARE(layoutOf(menuOf(2)),
             (QStringList{"&New message", "/", "&Reply", "Reply &quoted", "Reply &all", "&Forward",
                          "Redirect &to...", "&Edit message as new", "&Copy selection", "&Select all", "/",
                          "Mark as &read", "Mark as &unread", "/", "&Delete", "&Properties"}));
    QCOMPARE(layoutOf(menuOf(3)),
             (QStringList{"&Minimize to tray", "&Open the attachment folder", "/", "&Create an incoming rule",
                          "Create an outgoing &rule", "&Block sender", "&Add sender to address book", "/",
                          "&Launch Browser", "Check for &new mail", "Check mail &using...",
                          "&Send unsent messages", "&Preview mail....", "&Find message..."}));
    QCOMPARE(layoutOf(menuOf(4)),
             (QStringList{"Manage &incoming rules", "Manage &outgoing rules", "&Message Templates",
                          "Manage &signatures", "Manage &accounts", "O&ptions"}));
    QCOMPARE(layoutOf(menuOf(5)),
             (QStringList{"&Visit Home Page", "&Tech support list", "&Be notified of updates", "&About..."}));
    QStringList bar2;
    for (QAction* a : main().mainToolbar()->actions()) bar2 << (a->isSeparator() ? QString("/") : a->text());
    QCOMPARE(bar2, (QStringList{"&New message", "&Reply", "&Forward", "&Delete", "&Print", "/",
                                "Check for &new mail", "&Send unsent messages", "/", "View full screen",
                                "O&ptions", "Manage &accounts", "Address Book", "/", "Empty Trash"}));
    // The drop-down lists hang on the toolbar's buttons only: in the menus
    // and the popups "New message" and "Reply" are commands, not submenus.
    QCOMPARE(layoutOf(main().mainToolbar()->actions()[0]->menu()),
             (QStringList{"New &message from template..."}));
    QCOMPARE(layoutOf(main().mainToolbar()->actions()[1]->menu()),
             (QStringList{"Reply &quoted", "Reply &all"}));
    // The toolbar's button and the command with the same caption are therefore two different
    // actions: the first has a drop-down list, the second has none.
    QVERIFY(!main().action("&New message")->menu());
    QVERIFY(!main().action("&Reply")->menu());
    QCOMPARE(layoutOf(main().trayMenu()),
             (QStringList{"&Show", "/", "&New message", "New &message from template...", "C&ontacts", "/",
                          "&Receive new mail", "&Send unsent mail", "/", "&Close"}));
    QCOMPARE(main().trayMenu()->defaultAction(), main().action("&Show"));
    // The tray's "New message" is a command, not a submenu: a click opens a
    // new message.
    QAction* trayNew = main().trayMenu()->actions().at(2);
    QVERIFY(!trayNew->menu());
    m_composed.clear();
    // A real click is used instead of trigger(), because trigger() would run the action even if a
    // click on it only opened a submenu.
    main().trayMenu()->popup(QPoint(10, 10));
    QVERIFY(QTest::qWaitForWindowExposed(main().trayMenu()));
    maybeScreenshot(*main().trayMenu(), "tray_menu");
    QTest::mouseClick(main().trayMenu(), Qt::LeftButton, {},
                      main().trayMenu()->actionGeometry(trayNew).center());
    // Retries for a while, so it does not matter if the menu delivers the command only after the
    // click has been handled.
    QTRY_COMPARE(m_composed.size(), 1);
    QCOMPARE(m_composed[0].kind, 0);
  }

  // Checks three things in turn: that every item collected has a command behind it, that message
  // commands follow the focused row, and that the two popups change their items with the state of
  // the window.
  void everyItemIsConnectedAndEnabledByTheRules() {
    start();
    QList<QAction*> all;
    for (QAction* m : main().menuBar()->actions()) collect(m->menu(), all);
    for (QAction* a : main().mainToolbar()->actions())
      if (!a->isSeparator()) all << a;
    collect(main().messagePopup(), all);
    collect(main().trayMenu(), all);
    // The popup has two forms. Without a current contact it gives the pane form; the commands of
    // the contact form are added by caption below.
    main().lstContacts()->setCurrentItem(nullptr);
    collect(main().contactPopup(), all);
    for (const char* c : {"New Contact", "Send Mail", "Visit Home Page", "Create an incoming rule...",
                          "Send mail to group", "Properties", "Rename", "Delete"})
      all << main().action(c);
    for (QAction* a : all) {
      // Names the action in the failure message, since the loop would otherwise not show which
      // item lacks a handler.
      QVERIFY2(bound(a), qPrintable(a->text()));
    }
    // Message commands need a focused row; the rest are always there.
    const QStringList rowCommands{"&Reply",
                                  "Reply &quoted",
                                  "Reply &all",
                                  "&Forward",
                                  "Redirect to...",
                                  "&Edit message as new",
                                  "&Copy message to...",
                                  "&Move message to...",
                                  "&Save message as...",
                                  "&Create an incoming rule",
                                  "Create an outgoing rule",
                                  "&Block sender",
                                  "&Add sender to address book",
                                  "Print",
                                  "&Delete",
                                  "&Properties"};
    // The Inbox of a new profile has no messages, so no row can be focused.
    select(special(SpecialMailbox::Inbox));
    for (const QString& c : rowCommands) QVERIFY2(!main().action(c)->isEnabled(), qPrintable(c));
    for (const char* c :
         {"&New message", "Check for new mail", "Options", "Address Book", "Empty Trash", "&About...",
          "Manage accounts", "Send unsent messages", "Check mail using...", "&Minimize to tray"})
      QVERIFY2(main().action(c)->isEnabled(), c);
    // No row is focused by hand here. The commands still have to be enabled, so opening a mailbox
    // that has messages must focus one by itself.
    select(mailbox("Work"));
    for (const QString& c : rowCommands) QVERIFY2(main().action(c)->isEnabled(), qPrintable(c));
    // The popup's state-dependent items.
    main().messagePopup();
    // messagePopup() is called for its effect: it sets which of these items are visible for the
    // mailbox shown. It has to be called again after each change of mailbox, before the visibility
    // is checked.
    QVERIFY(!main().action("Continue Editing")->isVisible());
    QVERIFY(!main().action("&Send now")->isVisible());
    // Both files are written after the window has started but before either mailbox is first
    // selected, so the window reads them with their message in place.
    writeMailbox(special(SpecialMailbox::Unsent), {record("Queued", "me@x.org", true)});
    writeMailbox(special(SpecialMailbox::Unfinished), {record("Draft", "me@x.org", true)});
    select(special(SpecialMailbox::Unsent));
    main().messagePopup();
    QVERIFY(main().action("&Send now")->isVisible());
    QVERIFY(!main().action("Continue Editing")->isVisible());
    select(special(SpecialMailbox::Unfinished));
    main().messagePopup();
    QVERIFY(main().action("Continue Editing")->isVisible());
    QVERIFY(!main().action("&Send now")->isVisible());
    // The contact popup: contact form with a focused contact, pane form without.
    main().lstContacts()->setCurrentItem(nullptr);
    QCOMPARE(layoutOf(main().contactPopup()),
             (QStringList{"&Add contact", "/", "&Hide Contact Pane", "&Open Address Book"}));
    // An item with no stored contact behind it is enough, because only the layout of the popup is
    // compared and no command is run.
    main().lstContacts()->addItem("Someone");
    main().lstContacts()->setCurrentRow(0);
    QCOMPARE(layoutOf(main().contactPopup()),
             (QStringList{"&New Contact", "/", "&Send Mail", "&Visit Home Page",
                          "&Create an incoming rule...", "Send &mail to group", "/", "&Properties", "&Rename",
                          "&Delete", "/", "&Hide Contact Pane", "&Open Address Book"}));
  }

  void shortcutsReachTheirCommands_data() {
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QString>("caption");
    // Each row pairs a key sequence with the caption under which the window finds the command.
    // That caption need not match the menu's ampersands: "Options" is drawn as "O&ptions".
    const std::pair<const char*, const char*> table[] = {{"Ctrl+N", "&New message"},
                                                         {"Ctrl+R", "&Reply"},
                                                         {"Ctrl+Q", "Reply &quoted"},
                                                         {"Ctrl+F", "&Forward"},
                                                         {"Ctrl+Shift+R", "Redirect to..."},
                                                         {"Ctrl+S", "&Edit message as new"},
                                                         {"Del", "&Delete"},
                                                         {"Ctrl+P", "Print"},
                                                         {"Ctrl+M", "Check for new mail"},
                                                         {"Ctrl+Shift+M", "Check mail using..."},
                                                         {"Ctrl+E", "Send unsent messages"},
                                                         {"Ctrl+O", "Options"},
                                                         {"Ctrl+L", "Manage accounts"},
                                                         {"Ctrl+C", "&Copy selection"},
                                                         {"Ctrl+A", "&Select all"},
                                                         {"Ctrl+K", "&Create an incoming rule"},
                                                         {"Ctrl+W", "&Work offline"},
                                                         {"Ctrl+Shift+Down", "&Minimize to tray"},
                                                         {"Ctrl+B", "&Add sender to address book"},
                                                         {"Ctrl+G", "&Open the attachment folder"},
                                                         {"Ctrl+V", "Preview mail...."},
                                                         {"Ctrl+Shift+F", "&Find message..."},
                                                         {"Alt+R", "Mark as &read"},
                                                         {"Alt+U", "Mark as &unread"},
                                                         {"Alt+Return", "&Properties"}};
    for (const auto& [k, c] : table) QTest::newRow(k) << QString(k) << QString(c);
  }

  void shortcutsReachTheirCommands() {
    QFETCH(QString, keys);
    QFETCH(QString, caption);
    start();
    select(mailbox("Work"));
    QAction* a = main().action(caption);
    QVERIFY(a);
    QCOMPARE(a->shortcut(), QKeySequence(keys));
    // The shortcut is the window's and unique to the command.
    int owners = 0;
    // Searches all actions below the window, at any depth. The count must be exactly one, because
    // Qt runs neither action when two enabled ones share a shortcut in the same context.
    for (QAction* other : main().findChildren<QAction*>())
      if (other->shortcut() == QKeySequence(keys)) ++owners;
    QCOMPARE(owners, 1);
    // With this context the keys work whichever control of the window has the focus.
    QCOMPARE(a->shortcutContext(), Qt::WindowShortcut);
  }

  // Sends real key presses, where the test above only compares settings. It covers a selection of
  // the commands, including each kind of record: compose, mail check and dialog.
  void shortcutKeysRunTheCommands() {
    start();
    select(mailbox("Work"));
    focusSubject("Alpha");
    main().activateWindow();
    // Qt matches window shortcuts only in the active window, so keys sent earlier could be lost.
    QVERIFY(QTest::qWaitForWindowActive(&main()));
    main().lstMsgs()->setFocus();
    QTest::keySequence(&main(), QKeySequence("Ctrl+N"));
    QTest::keySequence(&main(), QKeySequence("Ctrl+Q"));
    QTest::keySequence(&main(), QKeySequence("Ctrl+F"));
    QCOMPARE(m_composed.size(), 3);
    QCOMPARE(m_composed[0].kind, 0);
    QCOMPARE(m_composed[1].kind, 1);
    QVERIFY(m_composed[1].quote);
    QCOMPARE(m_composed[2].kind, 2);
    QTest::keySequence(&main(), QKeySequence("Ctrl+M"));
    QTest::keySequence(&main(), QKeySequence("Ctrl+Shift+M"));
    // The first check comes from Ctrl+M and names no account. The second comes from Ctrl+Shift+M,
    // which asks for an account and gets the default answer "Chosen".
    QCOMPARE(m_checks, (QStringList{"", "Chosen"}));
    QTest::keySequence(&main(), QKeySequence("Ctrl+O"));
    QTest::keySequence(&main(), QKeySequence("Ctrl+L"));
    QTest::keySequence(&main(), QKeySequence("Ctrl+Shift+R"));
    // All three dialogs are rejected by default, so they leave options, accounts and mailboxes
    // alone.
    QCOMPARE(m_dialogs, (QStringList{"TfrmOptions", "TfrmAccounts", "TfrmRedirect"}));
    QTest::keySequence(&main(), QKeySequence("Ctrl+W"));
    QVERIFY(main().offline());
  }

  // --- message commands --------------------------------------------------

  void replyAllAddressesSenderAndReplyTo_data() {
    QTest::addColumn<QString>("subject");
    QTest::addColumn<QString>("to");
    // The sender comes first, then the Reply-To address, joined by a comma without a space. The
    // message's own To and CC are not expected in the list, although record() fills both.
    QTest::newRow("with Reply-To") << "Alpha"
                                   << "ann@x.org,list@x.org";
    QTest::newRow("without Reply-To") << "Beta"
                                      << "bob@x.org";
  }

  void replyAllAddressesSenderAndReplyTo() {
    QFETCH(QString, subject);
    QFETCH(QString, to);
    start();
    select(mailbox("Work"));
    focusSubject(subject);
    trigger("Reply &all");
    QCOMPARE(m_composed.size(), 1);
    QCOMPARE(m_composed[0].kind, 1);
    // Kind 1 alone does not tell a plain reply from a quoted one, so the flag is checked too.
    QVERIFY(!m_composed[0].quote);
    QCOMPARE(m_composed[0].to, to);
  }

  void doubleClickRepliesOrContinuesEditing() {
    start();
    select(mailbox("Work"));
    focusSubject("Beta");
    // visualRect() is in viewport coordinates, which is why the clicks go to viewport() and not to
    // the list itself. Focusing the row beforehand scrolls it into view.
    const QPoint at = main().lstMsgs()->visualRect(row(rowOfSubject("Beta"))).center();
    QTest::mouseClick(main().lstMsgs()->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(main().lstMsgs()->viewport(), Qt::LeftButton, {}, at);
    // Exactly one request proves both halves: the single click opened nothing, and the double
    // click replied once.
    QCOMPARE(m_composed.size(), 1);
    QCOMPARE(m_composed[0].kind, 1);
  }

  void sendNowSendsEverySelectedRowLastOnlyAtTheEnd() {
    // Written before start(), so the path is spelled out; special() needs the window.
    writeMailbox(m_mail + "Unsent.pvm", {record("One", "me@x.org", true), record("Two", "me@x.org", true)});
    start();
    QList<QPair<QString, bool>> sent;
    // Stands in for sending and only records the key and the flag, so the messages stay in the
    // mailbox.
    prompts().onSendOne = [&](const std::string& path, const std::string& key, store::TQDB&, bool last) {
      QCOMPARE(path, special(SpecialMailbox::Unsent));
      sent.append({QString::fromStdString(key), last});
    };
    select(special(SpecialMailbox::Unsent));
    selectAllRows();
    trigger("&Send now");
    // With two rows the flag must be false and then true. The keys must differ, or the same
    // message would have been sent twice.
    QCOMPARE(sent.size(), 2);
    QVERIFY(!sent[0].second);
    QVERIFY(sent[1].second);
    QVERIFY(sent[0].first != sent[1].first);
  }

  // --- Trash -------------------------------------------------------------

  void emptyTrashAsksAndRemembersTheAnswer_data() {
    // All four combinations are needed, because the answer and the check box are independent: the
    // box is remembered even when the answer is no.
    QTest::addColumn<bool>("yes");
    QTest::addColumn<bool>("dontAsk");
    QTest::newRow("yes, ask again") << true << false;
    QTest::newRow("yes, don't ask") << true << true;
    QTest::newRow("no, ask again") << false << false;
    QTest::newRow("no, don't ask") << false << true;
  }

  void emptyTrashAsksAndRemembersTheAnswer() {
    QFETCH(bool, yes);
    QFETCH(bool, dontAsk);
    writeMailbox(m_mail + "Trash.pvm", {record("Old", "a@x.org", true), record("Older", "b@x.org", false)});
    start();
    QString title, question;
    // The dialog is filled in like a user would do it, then the click on a button closes it and
    // sets result(), which is passed on to the command.
    m_onDialog = [&](QDialog& d) {
      auto& dlg = static_cast<TfrmEmptyTrash&>(d);
      title = dlg.findChild<QLabel*>("lblTitle")->text();
      question = dlg.findChild<QLabel*>("lblQuestion")->text();
      dlg.chkDontAsk()->setChecked(dontAsk);
      (yes ? dlg.btnYes() : dlg.btnNo())->click();
      return dlg.result();
    };
    trigger("Empty Trash");
    // Also confirms the cast made in the handler, which relies on this being the dialog that was
    // opened.
    QCOMPARE(m_dialogs, (QStringList{"TfrmEmptyTrash"}));
    QCOMPARE(title, QString("Empty Trash folder"));
    QCOMPARE(question,
             QString("Are you sure you want to empty the trash folder, deleting all messages in it?"));
    QCOMPARE(settings::TIniFile(shell::paths().OptionsFile).readBool("Options", "TrashPrompt", !dontAsk),
             !dontAsk);
    main().data().CloseAllMailboxes();
    // Only the button decides here: yes leaves 0 messages and no leaves 2, whatever the check box
    // says.
    QCOMPARE(readMailbox(special(SpecialMailbox::Trash)).size(), size_t(yes ? 0 : 2));
    // The next time: asked again only when the box was left unchecked.
    std::filesystem::remove(special(SpecialMailbox::Trash));
    // The old file was removed first, so the mailbox holds exactly this one message before the
    // second run.
    writeMailbox(special(SpecialMailbox::Trash), {record("Again", "c@x.org", true)});
    m_dialogs.clear();
    // The second time any question is refused, so the mailbox can only be emptied if the command
    // does not ask.
    m_onDialog = [](QDialog&) { return int(QDialog::Rejected); };
    trigger("Empty Trash");
    QCOMPARE(m_dialogs.size(), dontAsk ? 0 : 1);
    main().data().CloseAllMailboxes();
    // For "no, don't ask" the first run kept both messages, yet this one empties the mailbox
    // without a question: what is remembered is not to ask, not the answer no. With the box
    // unchecked, the refusal keeps the 1 message.
    QCOMPARE(readMailbox(special(SpecialMailbox::Trash)).size(), size_t(dontAsk ? 0 : 1));
  }

  void emptyTrashWhileShowingTrashClearsTheList() {
    writeMailbox(m_mail + "Trash.pvm", {record("Old", "a@x.org", true)});
    // Turns the question off. With it on, the default rejection would leave the mailbox full.
    setOption("Options", "TrashPrompt", "0");
    start();
    select(special(SpecialMailbox::Trash));
    QCOMPARE(main().messageModel()->rowCount(), 1);
    trigger("Empty Trash");
    QCOMPARE(main().messageModel()->rowCount(), 0);
    // The panel's text starts with a space, which belongs to the expected value.
    QCOMPARE(main().statusPanel(3)->text(), QString(" A total of 0 messages, 0 unread."));
  }

  // --- copy, move, save as text -----------------------------------------

  void copyOrMoveToAChosenMailbox_data() {
    QTest::addColumn<bool>("move");
    QTest::newRow("copy") << false;
    QTest::newRow("move") << true;
  }

  void copyOrMoveToAChosenMailbox() {
    QFETCH(bool, move);
    // The empty mailbox is made before start(), so the folder tree already has a node for it when
    // the chooser opens.
    writeMailbox(mailbox("Archive"), {});
    start();
    select(mailbox("Work"));
    QString startPath;
    // Plays the user in the folder chooser. Problems are answered with Rejected because the Qt
    // Test macros return without a value and cannot be used in a function that returns int; the
    // comparisons below then fail.
    m_onDialog = [&](QDialog& d) {
      auto& dlg = static_cast<TfrmBrowseForFolder&>(d);
      // Has to be read before the selection changes, as it is the mailbox the chooser proposed.
      startPath = dlg.selectedPath();
      auto* model = qobject_cast<parlivo::ui::TFolderTreeModel*>(dlg.lstFolders()->model());
      if (!model) return int(QDialog::Rejected);
      dlg.lstFolders()->setCurrentIndex(model->indexOf(node(mailbox("Archive"))));
      if (dlg.selectedPath() != QString::fromStdString(mailbox("Archive"))) return int(QDialog::Rejected);
      return int(QDialog::Accepted);
    };
    // Drops the selection left by opening the mailbox, so that exactly the two rows added below
    // are affected.
    main().lstMsgs()->selectionModel()->clearSelection();
    for (const char* s : {"Alpha", "Gamma/What? <now>"})
      main().lstMsgs()->selectionModel()->select(row(rowOfSubject(s)),
                                                 QItemSelectionModel::Select | QItemSelectionModel::Rows);
    trigger(move ? "&Move message to..." : "&Copy message to...");
    QCOMPARE(startPath, QString::fromStdString(mailbox("Work")));  // starts at the current mailbox
    // A move of two out of three leaves only Beta; a copy leaves all three.
    QCOMPARE(main().messageModel()->rowCount(), move ? 1 : 3);
    // Both chosen messages are unread and Beta is read, so a move takes the count from 2 to 0 and
    // a copy leaves it at 2.
    QCOMPARE(node(mailbox("Work"))->info()->UnreadCount, move ? 0 : 2);
    main().data().CloseAllMailboxes();
    QStringList subjects;
    for (const auto& m : readMailbox(mailbox("Archive"))) subjects << QString::fromStdString(m.Subject);
    // The order in which the messages arrive is not part of the check.
    subjects.sort();
    QCOMPARE(subjects, (QStringList{"Alpha", "Gamma/What? <now>"}));
    QCOMPARE(readMailbox(mailbox("Work")).size(), size_t(move ? 1 : 3));
  }

  void cancelledChooserChangesNothing() {
    writeMailbox(mailbox("Archive"), {});
    start();
    select(mailbox("Work"));
    // No answer is set for the dialog, so the chooser is cancelled by default.
    trigger("&Move message to...");
    QCOMPARE(main().messageModel()->rowCount(), 3);
    main().data().CloseAllMailboxes();
    QCOMPARE(readMailbox(mailbox("Archive")).size(), size_t(0));
  }

  // The mailbox commands ask through the window's prompts, with the literal
  // question, and a No leaves the mailbox as it was.
  void mailboxCommandsAskFirstAndANoChangesNothing_data() {
    QTest::addColumn<int>("command");
    QTest::addColumn<QString>("asked");
    // The expected text has the recorder's form: kind of prompt, title and question, separated by
    // bars.
    QTest::newRow("empty")
        << 0 << "question|Empty Mailbox confirmation|Are you certain you wish to empty this mailbox?";
    QTest::newRow("delete")
        << 1 << "question|Delete confirmation|Are you certain you wish to permanently erase 'Work'?";
  }

  void mailboxCommandsAskFirstAndANoChangesNothing() {
    QFETCH(int, command);
    QFETCH(QString, asked);
    start();
    select(mailbox("Work"));
    // Both commands are called without an argument, so the right mailbox must be the focused one
    // beforehand.
    QCOMPARE(main().focusedFolderNode(), node(mailbox("Work")));
    // Removes anything recorded during startup, so that the command's own question is the only
    // entry left to compare.
    prompts().calls.clear();
    prompts().onQuestion = [](const QString&, const QString&) { return false; };
    if (command == 0)
      main().mnuFile_MailBoxes_EmptyClick();
    else
      main().popMailbox_DeleteClick();
    QCOMPARE(prompts().calls, QStringList{asked});
    QCOMPARE(main().messageModel()->rowCount(), 3);
    QVERIFY(node(mailbox("Work")));
    main().data().CloseAllMailboxes();
    QCOMPARE(readMailbox(mailbox("Work")).size(), size_t(3));
  }

  void saveAsTextProposesACleanNameAndWritesTheSummary() {
    start();
    select(mailbox("Work"));
    focusSubject("Gamma/What? <now>");
    QString proposed;
    const QString file = m_tmp->filePath("saved.txt");
    // Keeps the name the window proposes and answers with a path in the temporary folder.
    prompts().onSaveFileName = [&](const QString& p) {
      proposed = p;
      return file;
    };
    trigger("&Save message as...");
    // The slash, the question mark and both angle brackets are dropped without a replacement,
    // while the space stays.
    QCOMPARE(proposed, QString("GammaWhat now"));
    QFile f(file);
    // Opened without the Text flag, which would turn "\r\n" into "\n" and hide the line ends
    // checked below.
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(f.readAll());
    QVERIFY2(text.contains("Gamma/What? <now>"), qPrintable(text));
    QVERIFY2(text.contains("Body of Gamma/What? <now>"), qPrintable(text));
    QVERIFY(text.contains("\r\n"));
    QVERIFY(m_errors.isEmpty());
  }

  void saveAsTextReportsAWriteFailure() {
    start();
    select(mailbox("Work"));
    focusSubject("Beta");
    // The parent folders do not exist, so the file cannot be created.
    prompts().onSaveFileName = [&](const QString&) { return m_tmp->filePath("no/such/folder/x.txt"); };
    trigger("&Save message as...");
    QCOMPARE(m_errors.size(), 1);
    // Only the fixed start and end are compared; the reason between the quotes comes from the
    // failure itself. The wording must match the program's text letter for letter.
    QVERIFY2(
        m_errors[0].startsWith("'") && m_errors[0].endsWith("' has occured while saving message to disk."),
        qPrintable(m_errors[0]));
  }

  // --- redirect -------------------------------------------------------------

  void redirectPutsACopyWithTheNewRecipientInUnsent_data() {
    QTest::addColumn<bool>("sendNow");
    QTest::newRow("Put in Unsent") << false;
    QTest::newRow("Send Now") << true;
  }

  // Both buttons must put the same copy in Unsent; they differ only in whether sending starts at
  // once.
  void redirectPutsACopyWithTheNewRecipientInUnsent() {
    QFETCH(bool, sendNow);
    start();
    select(mailbox("Work"));
    focusSubject("Alpha");
    bool buttonsOffWhenEmpty = false;
    m_onDialog = [&](QDialog& d) {
      auto& dlg = static_cast<TfrmRedirect&>(d);
      // Read before the address is typed, while the field is still empty.
      buttonsOffWhenEmpty = !dlg.btnSendNow()->isEnabled() && !dlg.btnPutInUnsent()->isEnabled();
      dlg.edtAddress()->setText("new@example.org");
      (sendNow ? dlg.btnSendNow() : dlg.btnPutInUnsent())->click();
      return dlg.result();
    };
    QList<bool> sent;
    prompts().onSendOne = [&](const std::string& path, const std::string& key, store::TQDB&, bool last) {
      QCOMPARE(path, special(SpecialMailbox::Unsent));
      // Searching backwards from position 0 can only match at the start, so this tests the prefix
      // of the key.
      QVERIFY(key.rfind("PV35Msg_", 0) == 0);
      sent << last;
    };
    trigger("Redirect to...");
    QVERIFY(buttonsOffWhenEmpty);
    // A single message is also the last one, so Send Now gives one entry with true, and Put in
    // Unsent gives none.
    QCOMPARE(sent, sendNow ? QList<bool>{true} : QList<bool>{});
    main().data().CloseAllMailboxes();
    const auto unsent = readMailbox(special(SpecialMailbox::Unsent));
    // Holds for Send Now as well, because the handler above records the call and leaves the
    // message where it is.
    QCOMPARE(unsent.size(), size_t(1));
    QCOMPARE(QString::fromStdString(unsent[0].To), QString("new@example.org"));
    QCOMPARE(QString::fromStdString(unsent[0].Subject), QString("Alpha"));
    QCOMPARE(QString::fromStdString(unsent[0].CC), QString("cc@example.org"));
    // Only the recipient is replaced. The sender stays the original one, as do the subject, CC and
    // body.
    QCOMPARE(QString::fromStdString(unsent[0].FromAddress), QString("ann@x.org"));
    QCOMPARE(unsent[0].BodyLines, (std::vector<std::string>{"Body of Alpha"}));
    const auto work = readMailbox(mailbox("Work"));
    QCOMPARE(work.size(), size_t(3));
    // The copy must not share its change with the original: every message in Work keeps its old
    // recipient.
    for (const auto& m : work) QVERIFY(m.To == "Dest Person <dest@example.org>");
  }

  void redirectCancelledAddsNothing() {
    start();
    select(mailbox("Work"));
    trigger("Redirect to...");
    main().data().CloseAllMailboxes();
    // The count is also 0 if the mailbox file was never created.
    QCOMPARE(readMailbox(special(SpecialMailbox::Unsent)).size(), size_t(0));
  }

  // --- mail checks ------------------------------------------------------------

  void checkMailWithShiftChoosesTheAccount() {
    start();
    trigger("Check for new mail");
    // From here on Shift counts as held, so the next check asks for an account and gets the
    // default "Chosen".
    prompts().onShiftHeld = [] { return true; };
    trigger("Check for new mail");
    prompts().onSelectAccount = [] { return std::optional<std::string>(); };
    trigger("Check for new mail");  // cancelled selection: nothing starts
    // Three commands give two checks: without Shift no account is named, with Shift the chosen one
    // is, and the cancelled choice adds nothing.
    QCOMPARE(m_checks, (QStringList{"", "Chosen"}));
  }

  void fetchFromDefaultAccountOnlyWhenOneIsSet() {
    start();
    trigger("Fetch mail from default account");
    QVERIFY(m_checks.isEmpty());
    // Written while the window is running. The second try must find it, so the command has to look
    // the option up each time it runs.
    setOption("Accounts", "DefaultAccount", "Home");
    trigger("Fetch mail from default account");
    QCOMPARE(m_checks, (QStringList{"Home"}));
  }

  void trayReceiveMenuListsTheAccounts() {
    start();
    main().rebuildTrayAccounts();
    QCOMPARE(layoutOf(main().trayAccountsMenu()),
             (QStringList{"&Check on all accounts", "/", "No accounts present"}));
    // The placeholder is there to be read, not clicked.
    QVERIFY(!main().trayAccountsMenu()->actions()[2]->isEnabled());
    {
      settings::TIniFile ini(shell::paths().AccountsFile);
      ini.writeString("Home", "Email", "me@home.org");
      // The ampersand matters: in a menu caption it marks a shortcut letter, but the check must
      // receive the account name unchanged.
      ini.writeString("R&D", "Email", "me@rd.org");
      ini.updateFile();
    }
    main().rebuildTrayAccounts();
    const QList<QAction*> items = main().trayAccountsMenu()->actions();
    // The four entries are the command for all accounts, the separator, Home and R&D; the
    // placeholder is gone.
    QCOMPARE(items.size(), 4);
    QCOMPARE(items[2]->text(), QString("Home"));
    items[3]->trigger();
    items[0]->trigger();
    // The entries were triggered from the bottom up, so R&D comes first. The empty name stands for
    // all accounts.
    QCOMPARE(m_checks, (QStringList{"R&D", ""}));
  }

  void trayContactsMenuComposesToTheContact() {
    start();
    main().rebuildTrayContacts();
    QCOMPARE(layoutOf(main().trayContactsMenu()),
             (QStringList{"&Open the address book", "/", "No contacts present"}));
    {
      settings::TIniFile ini(shell::paths().ContactsFile);
      ini.writeString("Ann", "email", "ann@x.org");
      ini.updateFile();
    }
    main().rebuildTrayContacts();
    // Still three entries, but the third is now Ann in place of the placeholder.
    QCOMPARE(main().trayContactsMenu()->actions().size(), 3);
    main().trayContactsMenu()->actions()[2]->trigger();
    QCOMPARE(m_composed.size(), 1);
    QCOMPARE(m_composed[0].kind, 0);
    QCOMPARE(m_composed[0].to, QString("ann@x.org"));
  }

  // --- contact pane -----------------------------------------------------------

  void contactPaneDeletesContactsNotMessages() {
    {
      // Written before start(), so the contacts exist when the window is built.
      settings::TIniFile ini(m_profile + "PV35_Contacts.ini");
      ini.writeString("Ann", "email", "ann@x.org");
      ini.writeString("Bob", "email", "bob@x.org");
      ini.updateFile();
    }
    start();
    addressbook::LoadContactGroups();
    select(mailbox("Work"));
    QCOMPARE(main().lstContacts()->count(), 2);
    QString asked;
    prompts().onQuestion = [&](const QString& title, const QString& text) {
      asked = title + "|" + text;
      return true;
    };
    main().activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&main()));
    main().lstContacts()->setCurrentRow(0);
    main().lstContacts()->setFocus();
    // Del is also the window's shortcut for deleting messages. With the focus in the contact list
    // it must act on the contacts instead, hence the check below that all three messages are still
    // there.
    QTest::keyClick(main().lstContacts(), Qt::Key_Delete);
    QCOMPARE(asked,
             QString("Delete confirmation|Are you certain you wish to delete the selected contact(s)?"));
    QCOMPARE(main().lstContacts()->count(), 1);
    QCOMPARE(main().messageModel()->rowCount(), 3);
    // A new ini object reads the file again, so this checks what was saved and not only what the
    // pane shows.
    settings::TIniFile ini(m_profile + "PV35_Contacts.ini");
    QVERIFY(!ini.sectionExists("Ann"));
    QVERIFY(ini.sectionExists("Bob"));
  }

  void contactPaneSendMailToSeveralJoinsTheAddresses() {
    {
      settings::TIniFile ini(m_profile + "PV35_Contacts.ini");
      ini.writeString("Ann", "email", "ann@x.org");
      ini.writeString("Bob", "email", "bob@x.org");
      ini.updateFile();
    }
    start();
    addressbook::LoadContactGroups();
    main().lstContacts()->selectAll();
    trigger("Send Mail");
    QCOMPARE(m_composed.size(), 1);
    // One compose request with both addresses in list order, joined by a comma without a space,
    // not one request for each contact.
    QCOMPARE(m_composed[0].to, QString("ann@x.org,bob@x.org"));
  }

  void hideContactPaneUnchecksAndSaves() {
    start();
    trigger("Hide Contact Pane");
    QVERIFY(!main().action("&Contact Pane")->isChecked());
    QVERIFY(!main().ContactPanePanel()->isVisible());
    // The default is true, so a value that was never saved would fail the comparison.
    QCOMPARE(
        settings::TIniFile(shell::paths().OptionsFile).readBool("MainWndVisibility", "ContactPane", true),
        false);
  }

  // --- tray and window state -------------------------------------------------

  void minimizeToTrayNeedsTheTrayIcon() {
    start();
    // Without the icon a hidden window could not be brought back from the tray, so the command
    // must refuse and leave the window visible.
    main().trayIcon()->hide();
    trigger("&Minimize to tray");
    QCOMPARE(m_errors, (QStringList{"The tray icon is disabled, enable it first!"}));
    QVERIFY(main().isVisible());
    main().trayIcon()->show();
    trigger("&Minimize to tray");
    QVERIFY(!main().isVisible());
    // The command of the tray menu brings the hidden window back.
    trigger("&Show");
    QVERIFY(main().isVisible());
  }

  void minimizingHidesOnlyWithMinToTrayAndTheTrayIcon_data() {
    QTest::addColumn<bool>("minToTray");
    QTest::addColumn<bool>("trayIcon");
    QTest::addColumn<bool>("hidden");
    QTest::newRow("on, icon on") << true << true << true;
    QTest::newRow("on, icon off") << true << false << false;
    QTest::newRow("off, icon on") << false << true << false;
  }

  void minimizingHidesOnlyWithMinToTrayAndTheTrayIcon() {
    QFETCH(bool, minToTray);
    QFETCH(bool, trayIcon);
    QFETCH(bool, hidden);
    // Set before start(), so the window has the option from the beginning.
    setOption("Options", "MinToTray", minToTray ? "1" : "0");
    start();
    // Set explicitly, so the result does not depend on whether the icon was shown at startup.
    main().trayIcon()->setVisible(trayIcon);
    main().showMinimized();
    // Gives the event loop time to handle the change of window state, which is when the window may
    // hide itself.
    QTest::qWait(20);
    // A window that is merely minimized still counts as visible in Qt, so this tells hiding from
    // minimizing.
    QCOMPARE(!main().isVisible(), hidden);
  }

  void newMailIsNotified() {
    start();
    QStringList shown;
    prompts().onNotify = [&](const QString& title, const QString& text) { shown << title + "|" + text; };
    main().notifyNewMail(0);
    main().notifyNewMail(1);
    main().notifyNewMail(3);
    const QString t = main().appTitle();
    // Three calls give two messages: a count of 0 is passed over in silence, 1 uses the singular
    // and 3 the plural.
    QCOMPARE(shown, (QStringList{t + "|You have 1 new message.", t + "|You have 3 new messages."}));
  }

  // --- exceptions, about -------------------------------------------------------

  void uncaughtExceptionIsReportedAndTheProgramGoesOn() {
    start();
    // Makes an ordinary command fail with an exception that its handler does not catch.
    prompts().onCompose = [](int, bool, const std::string&) { throw std::runtime_error("disk on fire"); };
    trigger("&New message");
    QCOMPARE(m_errors, (QStringList{"The following unhandled exception has happened: 'disk on fire'"}));
    // A second command shows that the window still works after the report.
    trigger("Check for new mail");
    QCOMPARE(m_checks.size(), 1);
  }

  void aboutWindowShowsVersionAndLinks() {
    start();
    QString version, product;
    QList<QUrl> opened;
    prompts().onOpenUrl = [&](const QUrl& u) { opened << u; };
    // Runs while the about window is open: it reads the labels, follows two links and then closes
    // the window.
    m_onDialog = [&](QDialog& d) {
      auto& about = static_cast<TfrmAbout&>(d);
      version = about.lblVersion()->text();
      product = about.lblProduct()->text();
      maybeScreenshot(about, "about_window");
      // The two links take different ways: the first leads to the manual, the second to a new
      // message addressed to the contact address.
      about.linkActivated("manual:home");
      about.linkActivated(QString("mailto:") + parlivo::ui::kContactAddress);
      return int(QDialog::Accepted);
    };
    trigger("&About...");
    QCOMPARE(version, QString("v3.56"));
    QVERIFY(product.contains("Parlivo"));
    QCOMPARE(m_composed.size(), 1);
    QCOMPARE(m_composed[0].to, QString(parlivo::ui::kContactAddress));
    // The test binary has no manual installed beside it.
    if (parlivo::ui::manualPath().isEmpty()) {
      // Without a manual its link must give the error text and open nothing. If one is found, the
      // link must open it as a local file instead.
      QCOMPARE(m_errors, (QStringList{parlivo::ui::kManualMissing}));
      QVERIFY(opened.isEmpty());
    } else {
      QCOMPARE(opened.size(), 1);
      QVERIFY(opened[0].isLocalFile());
    }
  }

  // Needs no main window, so start() is not called and the dialog is used alone.
  void systemInfoShowsTheSystemText() {
    TfrmAbout about;
    QString text;
    // Replaces the step that would show the text, so that nothing waits for a click.
    about.showSystemInfo = [&](const QString& t) { text = t; };
    about.btnSystemInfo()->click();
    // The length is the alternative for systems whose description does not contain "Linux"; either
    // condition is enough.
    QVERIFY2(text.contains("Linux") || text.size() > 20, qPrintable(text));
  }

  // Every menu, the message popup and the tray menu open with their items
  // and draw something; with PARLIVO_SCREENSHOT_DIR set, each is saved too.
  void menusAndPopupsOpenAndDraw() {
    start();
    main().resize(900, 600);
    select(mailbox("Work"));
    maybeScreenshot(main(), "main_window");
    // Returns nothing, so the Qt Test macros can be used inside. A failure leaves only this
    // function, and the remaining menus are still tried.
    auto openAndDraw = [](QMenu& menu, QPoint at, const QString& name) {
      menu.popup(at);
      // Showing a popup may take a moment, so the check is retried.
      QTRY_VERIFY2(menu.isVisible(), qPrintable(name));
      QVERIFY2(!menu.actions().isEmpty(), qPrintable(name));
      // Renders the menu itself into an image, so the result does not depend on other windows that
      // cover it.
      const QImage shot = menu.grab().toImage();
      QVERIFY2(!shot.isNull() && shot.width() > 20 && shot.height() > 10, qPrintable(name));
      // Drawn, not blank: a menu with items has more than one colour.
      const QRgb first = shot.pixel(0, 0);
      // Compares every second pixel in both directions with the top left one and stops at the
      // first that differs. That is enough to tell a drawn menu from a blank one.
      bool varied = false;
      for (int y = 0; y < shot.height() && !varied; y += 2)
        for (int x = 0; x < shot.width() && !varied; x += 2) varied = shot.pixel(x, y) != first;
      QVERIFY2(varied, qPrintable(name));
      maybeScreenshot(menu, name);
      // Closed before the next one opens, so two popups are never up together.
      menu.hide();
    };
    // Numbers the image names from left to right, from menu_0 to menu_5.
    int i = 0;
    for (QAction* m : main().menuBar()->actions()) {
      QVERIFY2(m->menu(), qPrintable(m->text()));
      openAndDraw(*m->menu(), main().mapToGlobal(QPoint(10, 30)), QString("menu_%1").arg(i++));
    }
    openAndDraw(*main().messagePopup(), QPoint(50, 50), "message_popup");
    openAndDraw(*main().trayMenu(), QPoint(50, 50), "tray_menu");
  }
};

QTEST_MAIN(TestMainCommands)
#include "tst_main_commands.moc"
