// Drives the real main window on a real profile folder: folder tree, message
// list, viewer, printing, search and the mailbox commands.
#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QHeaderView>
#include <QHelpEvent>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPageLayout>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPrinter>
#include <QPushButton>
#include <QRegularExpression>
#include <QSplitter>
#include <QStatusBar>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <QTextTable>
#include <QTimer>
#include <QTreeView>
#include <QTreeWidget>
#include <filesystem>
#include <memory>

#include "core/settings/ini_file.h"
#include "core/shell/locations.h"
#include "core/store/data_main.h"
#include "core/store/pv3_message.h"
#include "core/store/qdb_engine.h"
#include "tests/support/recording_main_prompts.h"
#include "tests/ui/screenshot.h"
#include "ui/base/elided_label.h"
#include "ui/base/focus_marks.h"
#include "ui/base/folder_tree_model.h"
#include "ui/main/frm_find_message.h"
#include "ui/main/frm_main.h"
#include "ui/main/frm_message_properties.h"
#include "ui/main/message_list_model.h"
#include "ui/main/message_viewer.h"
#include "ui/main/print_layout.h"
#include "ui/settings/frm_options.h"
#include "ui/shell/frm_error_dialog.h"
#include "ui/shell/frm_new_password.h"

using namespace parlivo;
using store::SpecialMailbox;
using store::TFolderNode;

namespace {

// Drives the main window against real mailbox files in a temporary profile, while passwords,
// questions, links and error dialogs are answered by scripted objects and hooks. Before a test,
// init() writes the options and a "Work" mailbox of five messages; start() then builds the data
// module and the window, so options and files a test needs at startup must be written before it.
// Tests act through the window's own handlers and models and compare rows, counters, captions and
// collected errors. What was stored is checked by opening the files separately, after the window
// has written the mailbox back.
class ScriptedPasswords : public store::MailboxPasswordPrompt {
 public:
  std::string answer;
  QStringList asked;
  // Records the caption before it answers, so a test can check both that a question was asked and
  // how often. No dialog opens and the call returns at once.
  std::string askPassword(const std::string& caption) override {
    asked << QString::fromStdString(caption);
    return answer;
  }
};

// Builds a message with fixed recipient and account. `when` is a day number with a fraction, and
// larger means newer: 45000.5 is later than 45000.1. HeaderLines repeat subject and sender because
// the properties test compares them word for word.
store::cPV3Message record(const std::string& subject, const std::string& from, double when, bool read,
                          std::vector<std::string> body = {"Hello"}) {
  store::cPV3Message m;
  m.Subject = subject;
  m.From = from;
  m.To = "Dest Person <dest@example.org>";
  m.AccountName = "Work";
  m.DateTime = when;
  m.IsRead = read;
  m.BodyLines = std::move(body);
  m.HeaderLines = {"Subject: " + subject, "From: " + from};
  return m;
}

// Writes a mailbox file through the storage engine alone, without the data module or a window.
// Keys count up from 100, so two messages become PV35Msg_100 and PV35Msg_101; a test that adds a
// message of its own needs a key outside that run, such as PV35Msg_900.
void writeMailbox(const std::string& path, const std::vector<store::cPV3Message>& msgs) {
  store::TQDB db;
  db.setFileName(path);
  int k = 100;
  for (const auto& m : msgs) db.Add(store::WriteMessageItem(m), "PV35Msg_" + std::to_string(k++));
  db.Close();
}

// Opens the file with an engine of its own, so it sees what has been written to disk and not what
// the window still holds in memory. Tests select another node first, which writes the shown
// mailbox back. Unread messages are counted only if the caller passes a pointer.
int countMessages(const std::string& path, int* unread = nullptr) {
  store::TQDB db;
  db.setFileName(path);
  std::vector<std::string> keys;
  db.GetKeys(keys);
  if (unread) {
    *unread = 0;
    for (int i = 0; i < db.Count(); ++i) {
      // The item index must be set first, since ReadMessageItem takes the engine and no index of
      // its own.
      db.setItemIndex(i);
      store::cPV3Message m;
      store::ReadMessageItem(db, false, m);
      if (!m.IsRead) ++*unread;
    }
  }
  db.Close();
  return static_cast<int>(keys.size());
}

// Counts page objects in the raw PDF text. The trailing [^s] keeps "/Type /Pages", the node of the
// page tree, out of the count. Latin-1 turns each byte into one character, so compressed parts of
// the file do no harm to the search. Returns -1 if the file cannot be opened, which matches no
// expected page count.
int pdfPages(const QString& file) {
  QFile f(file);
  if (!f.open(QIODevice::ReadOnly)) return -1;
  const QByteArray pdf = f.readAll();
  return static_cast<int>(QString::fromLatin1(pdf).count(QRegularExpression("/Type\\s*/Page[^s]")));
}

}  // namespace

// Holds one profile, one data module and one window per test. Members are destroyed in reverse
// order of declaration, so the reporter and the password script, to which the data module has
// pointers, must stay declared above it, and the window below everything it uses.
class TestMainWindow : public QObject {
  Q_OBJECT
  std::unique_ptr<QTemporaryDir> m_tmp;
  UiErrorReporter m_reporter;
  QStringList m_errors;
  ScriptedPasswords m_passwords;
  std::unique_ptr<store::TDataMain> m_data;
  // Declared before the window, so it outlives it.
  std::unique_ptr<parlivo::testing::RecordingMainPrompts> m_prompts;
  std::unique_ptr<TfrmMain> m_main;
  std::string m_mail;

  TfrmMain& main() { return *m_main; }
  parlivo::testing::RecordingMainPrompts& prompts() { return *m_prompts; }
  // Gives the full path of a mailbox at the top level, so "Work" becomes the profile's
  // Mail/Work.pvm. Mailboxes inside .FLD folders need their path spelled out.
  std::string mailbox(const char* name) const { return m_mail + name + ".pvm"; }

  // Changes the options file directly, past the window. updateFile() is what writes it to disk.
  // Called before start() it sets the startup state; called later, it takes effect when the window
  // next reads that option.
  void setOption(const char* section, const char* key, const std::string& value) {
    settings::TIniFile ini(shell::paths().OptionsFile);
    ini.writeString(section, key, value);
    ini.updateFile();
  }

  // Builds data module, window and prompts. A test that calls this twice must destroy the old
  // window first, because replacing m_data would otherwise pull the data module from under it.
  void start() {
    m_data = std::make_unique<store::TDataMain>(&m_reporter);
    m_data->setPasswordPrompt(&m_passwords);
    // The new prompts stay in a local until the window has been replaced. Assigning them to
    // m_prompts earlier would destroy the old prompts while an existing window could still point
    // to them.
    auto prompts = std::make_unique<parlivo::testing::RecordingMainPrompts>();
    m_main = std::make_unique<TfrmMain>(*m_data, mailops::processSessionContext());
    m_prompts = std::move(prompts);
    m_main->setPrompts(m_prompts.get());
    // Default answers: yes to every question, and links go nowhere, so no test opens a browser by
    // accident. Tests that care replace these callbacks after start().
    m_prompts->onQuestion = [](const QString&, const QString&) { return true; };
    m_prompts->onOpenUrl = [](const QUrl&) {};
    m_main->show();
  }

  // Finds the tree node by its file path and returns null if the tree has none. Some tests rely on
  // the null to show that a mailbox is gone, but unreadOf() uses the result unchecked and so needs
  // a path that is in the tree.
  TFolderNode* node(const std::string& path) {
    TFolderNode* n = nullptr;
    return main().folderTree().FindMailboxNode(path, n) ? n : nullptr;
  }
  QModelIndex m_folderModelIndex(const char* name) {
    return main().folderModel()->indexOf(node(mailbox(name)));
  }
  // Reads the counter kept in the tree's node, not the file. Comparing it with countMessages()
  // shows whether memory and disk agree.
  int unreadOf(const std::string& path) { return node(path)->info()->UnreadCount; }
  void select(const std::string& path) { main().selectFolderNode(node(path)); }
  QModelIndex row(int r) { return main().messageModel()->index(r, 0); }
  // Makes the row current, as a click or an arrow key does. This shows the message in the viewer
  // and, for an unread one, starts the mark-read countdown; selectRows() selects without moving
  // the current row.
  void focusRow(int r) {
    main().lstMsgs()->selectionModel()->setCurrentIndex(
        row(r), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  }
  // Adds the rows one by one with Select, because ClearAndSelect would leave only the last of them
  // selected. The numbers must be looked up after the latest sort, move or deletion.
  void selectRows(const QList<int>& rows) {
    auto* sm = main().lstMsgs()->selectionModel();
    sm->clearSelection();
    for (int r : rows) sm->select(row(r), QItemSelectionModel::Select | QItemSelectionModel::Rows);
  }
  // Looks a message up by the text in the subject column and returns the first match. Row numbers
  // change with sorting, deleting and moving, so tests ask again instead of keeping them. The -1
  // for a missing subject also serves to show that a message has left the list.
  int rowOfSubject(const QString& s) {
    for (int r = 0; r < main().messageModel()->rowCount(); ++r)
      if (main().messageModel()->data(row(r), Qt::DisplayRole).toString() == s) return r;
    return -1;
  }
  // The list marks unread messages by a bold font, so this is the visible form of the read state,
  // as distinct from the stored flag.
  bool rowBold(int r) { return main().messageModel()->data(row(r), Qt::FontRole).value<QFont>().bold(); }

 private slots:
  // Runs before each test function and again for each data row, so no test sees files or options
  // of another. The options are written before loadPaths() is called on the profile.
  void init() {
    m_tmp = std::make_unique<QTemporaryDir>();
    QVERIFY(m_tmp->isValid());
    const std::string profile = m_tmp->path().toStdString() + "/";
    m_mail = profile + "Mail/";
    std::filesystem::create_directories(m_mail);
    {
      settings::TIniFile ini(profile + "PV35_Options.ini");
      ini.writeString("Locations", "Mail", m_mail);
      ini.writeString("Locations", "Attachments", profile + "Attachments/");
      // One second, which keeps the mark-read test short and still leaves time to see that the
      // message is not marked at once.
      ini.writeInteger("Options", "MarkMsgReadTimeout", 1);
      ini.updateFile();
    }
    shell::loadPaths(profile);
    shell::setErrorReporter(&m_reporter);
    m_errors.clear();
    // Passes the text of each error dialog to m_errors. Tests compare that list with the exact
    // messages they expect, or check that it is empty.
    UiErrorReporter::setDialogHook([this](TfrmErrorDialog& d) { m_errors << d.memMessage()->toPlainText(); });
    m_passwords.answer.clear();
    m_passwords.asked.clear();
    // Work: three unread and two read messages; dates 1..5 (5 the newest).
    writeMailbox(mailbox("Work"), {record("Alpha", "Ann Lee <ann@x.org>", 45000.1, false),
                                   record("Beta", "Bob <bob@x.org>", 45000.5, true),
                                   record("Gamma", "Cy <cy@x.org>", 45001.0, false),
                                   record("Delta", "Dee <dee@x.org>", 45002.25, true),
                                   record("Epsilon", "Eve <eve@x.org>", 45003.75, false)});
  }

  // The order matters: closing the window writes its layout into the profile, the window must be
  // gone before the data module it refers to, and the temporary folder goes last. The hook is
  // removed because it captures this object.
  void cleanup() {
    if (m_main) m_main->close();
    m_main.reset();
    m_data.reset();
    UiErrorReporter::setDialogHook({});
    m_tmp.reset();
  }

  // Only Work exists on disk when the window starts; the five special mailboxes must appear by
  // themselves, ahead of it in the tree.
  void startupShowsTreeWithTheFiveSpecialMailboxes() {
    start();
    TFolderNode* root = main().rootNode();
    QVERIFY(root);
    QCOMPARE(QString::fromStdString(root->caption()), QString("Parlivo Mail"));
    QStringList captions;
    for (size_t i = 0; i < root->childCount(); ++i)
      captions << QString::fromStdString(root->child(i)->caption());
    QCOMPARE(captions, (QStringList{"Inbox", "Unsent", "Sent Items", "Unfinished", "Trash", "Work"}));
    // What the shell does after creation: select the Inbox.
    main().selectFolderNode(main().specialNode(SpecialMailbox::Inbox));
    QCOMPARE(main().focusedFolderNode(), main().specialNode(SpecialMailbox::Inbox));
    QCOMPARE(main().windowTitle(), QString("Tobrin Parlivo v3.56 - [Inbox]"));
    QCOMPARE(main().statusPanel(3)->text(), QString(" A total of 0 messages, 0 unread."));
    // The Inbox is empty, so there is nothing to delete and the command must be disabled.
    QVERIFY(!main().action("&Delete")->isEnabled());
    QVERIFY(!main().AttachmentsPanel()->isVisible());
  }

  // Checks the default order, the bold marks and the totals for Work. By date, Epsilon at 45003.75
  // comes first and Alpha at 45000.1 last.
  void mailboxListsRowsNewestFirstUnreadBold() {
    start();
    select(mailbox("Work"));
    QCOMPARE(main().windowTitle(), QString("Tobrin Parlivo v3.56 - [Work]"));
    auto* model = main().messageModel();
    QCOMPARE(model->rowCount(), 5);
    QStringList order;
    for (int r = 0; r < 5; ++r) order << model->data(row(r), Qt::DisplayRole).toString();
    QCOMPARE(order, (QStringList{"Epsilon", "Delta", "Gamma", "Beta", "Alpha"}));
    QVERIFY(rowBold(rowOfSubject("Alpha")));
    QVERIFY(!rowBold(rowOfSubject("Beta")));
    QCOMPARE(model->data(model->index(rowOfSubject("Alpha"), 1), Qt::DisplayRole).toString(),
             QString("Ann Lee"));
    QCOMPARE(model->headerData(1, Qt::Horizontal, Qt::DisplayRole).toString(), QString("From"));
    QCOMPARE(main().statusPanel(3)->text(), QString(" A total of 5 messages, 3 unread."));
    QVERIFY(main()
                .folderModel()
                ->data(main().folderModel()->indexOf(node(mailbox("Work"))), Qt::FontRole)
                .value<QFont>()
                .bold());
    // Re-sorting by another column; the focused message stays focused.
    focusRow(rowOfSubject("Gamma"));
    // Sorting by subject gives Alpha, Beta, Delta, Epsilon, Gamma. Gamma goes from row 2 to row 4,
    // and the current index must go with it instead of staying on row 2.
    main().lstMsgs()->sortByColumn(0, Qt::AscendingOrder);
    QCOMPARE(model->data(row(0), Qt::DisplayRole).toString(), QString("Alpha"));
    QCOMPARE(model->data(main().lstMsgs()->currentIndex(), Qt::DisplayRole).toString(), QString("Gamma"));
    maybeScreenshot(main(), "main_window");
  }

  // Follows the read state from the timer through the row and the tree's counter to the file on
  // disk.
  void markReadCountdownMarksOnlyAfterTheDelay() {
    start();
    select(mailbox("Work"));
    const int alpha = rowOfSubject("Alpha");
    focusRow(alpha);
    QVERIFY(main().MarkReadTimer()->isActive());
    // The option set in init() is in seconds and the timer in milliseconds, so 1 becomes 1000.
    QCOMPARE(main().MarkReadTimer()->interval(), 1000);
    QVERIFY(rowBold(alpha));  // not at once
    QTRY_VERIFY_WITH_TIMEOUT(!rowBold(alpha), 3000);
    QCOMPARE(unreadOf(mailbox("Work")), 2);
    QCOMPARE(main().statusPanel(3)->text(), QString(" A total of 5 messages, 2 unread."));
    // Unread again, by command; both the file and the row follow.
    selectRows({alpha, rowOfSubject("Beta")});
    // Gamma and Epsilon are the two unread messages left after the countdown. Marking Alpha and
    // Beta unread gives 4, marking them read gives 2 again. Beta was read from the start, so the
    // count must follow real changes of state.
    main().MarkSelectedMessages(false);
    QCOMPARE(unreadOf(mailbox("Work")), 4);
    main().MarkSelectedMessages(true);
    QCOMPARE(unreadOf(mailbox("Work")), 2);
    main().selectFolderNode(main().rootNode());  // writes Work back
    int unread = 0;
    QCOMPARE(countMessages(mailbox("Work"), &unread), 5);
    QCOMPARE(unread, 2);
  }

  // Performs a drag through the models, without mouse events. Three unread messages leave Work and
  // two read ones stay, so its counter goes from 3 to 0 and that of the Inbox from 0 to 3.
  void draggingThreeUnreadMessagesMovesTheCounts() {
    start();
    select(mailbox("Work"));
    selectRows({rowOfSubject("Alpha"), rowOfSubject("Gamma"), rowOfSubject("Epsilon")});
    auto* folders = main().folderModel();
    const QModelIndex inbox = folders->indexOf(main().specialNode(SpecialMailbox::Inbox));
    const QModelIndex work = folders->indexOf(node(mailbox("Work")));
    std::unique_ptr<QMimeData> md(
        main().messageModel()->mimeData(main().lstMsgs()->selectionModel()->selectedIndexes()));
    // Comes before the drop calls, as in a real drag, where the list starts the drag before a
    // target is asked. The checks below then expect both the source mailbox and the root, which
    // holds no messages, to refuse the drop.
    main().lstMsgsStartDrag();
    QVERIFY(!folders->canDropMimeData(md.get(), Qt::MoveAction, -1, -1, work));  // the drag source
    QVERIFY(!folders->canDropMimeData(md.get(), Qt::MoveAction, -1, -1, folders->indexOf(main().rootNode())));
    QVERIFY(folders->canDropMimeData(md.get(), Qt::MoveAction, -1, -1, inbox));
    folders->dropMimeData(md.get(), Qt::MoveAction, -1, -1, inbox);
    // The drop must not switch mailboxes: Work stays selected and its list shrinks in place.
    QCOMPARE(main().focusedFolderNode(), node(mailbox("Work")));
    QCOMPARE(main().messageModel()->rowCount(), 2);
    QCOMPARE(unreadOf(mailbox("Work")), 0);
    QCOMPARE(unreadOf(mailbox("Inbox")), 3);
    QCOMPARE(main().statusPanel(3)->text(), QString(" A total of 2 messages, 0 unread."));
    select(mailbox("Inbox"));
    QCOMPARE(main().messageModel()->rowCount(), 3);
    QCOMPARE(main().statusPanel(3)->text(), QString(" A total of 3 messages, 3 unread."));
  }

  // In Unsent the second column shows the recipient in place of the sender. Going back to Work
  // must restore "From", since one model serves both mailboxes.
  void unsentShowsTheRecipients() {
    writeMailbox(mailbox("Unsent"), {record("Outgoing", "Me <me@x.org>", 45000, true)});
    start();
    select(mailbox("Unsent"));
    auto* model = main().messageModel();
    QCOMPARE(model->headerData(1, Qt::Horizontal, Qt::DisplayRole).toString(), QString("To"));
    QCOMPARE(model->data(model->index(0, 1), Qt::DisplayRole).toString(),
             QString("Dest Person <dest@example.org>"));
    select(mailbox("Work"));
    QCOMPARE(model->headerData(1, Qt::Horizontal, Qt::DisplayRole).toString(), QString("From"));
  }

  // Deletes the same message twice. The first time it moves: Gamma is unread, so Work drops from 3
  // to 2 and Trash rises to 1. The second time, inside Trash, it is erased and both rows and
  // counter reach 0.
  void deleteMovesToTrashAndDeletingInTrashErases() {
    start();
    select(mailbox("Work"));
    main().lstMsgs()->setFocus();
    focusRow(rowOfSubject("Gamma"));
    main().tbDeleteClick();
    QCOMPARE(main().messageModel()->rowCount(), 4);
    QCOMPARE(rowOfSubject("Gamma"), -1);
    QCOMPARE(unreadOf(mailbox("Work")), 2);
    QCOMPARE(unreadOf(mailbox("Trash")), 1);
    select(mailbox("Trash"));
    QCOMPARE(main().messageModel()->rowCount(), 1);
    main().lstMsgs()->setFocus();
    focusRow(0);
    main().tbDeleteClick();
    QCOMPARE(main().messageModel()->rowCount(), 0);
    QCOMPARE(unreadOf(mailbox("Trash")), 0);
    QVERIFY(!main().action("&Delete")->isEnabled());
    // Selecting the root writes the shown mailbox back, which the two file counts below depend on.
    main().selectFolderNode(main().rootNode());
    QCOMPARE(countMessages(mailbox("Trash")), 0);
    QCOMPARE(countMessages(mailbox("Work")), 4);
    QVERIFY(m_errors.isEmpty());
  }

  // The HTML message points to a stylesheet and a picture on a local TCP server and to a picture
  // on the local disk. The server never answers; it is there so that a load attempt would show up
  // as a pending connection.
  void viewerShowsHtmlWithoutLoadingAndPlainWithLinks() {
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost));
    const std::string port = std::to_string(server.serverPort());
    store::cPV3Message html =
        record("Html one", "H <h@x.org>", 45010, true,
               {"<html><head><link rel=stylesheet href=\"http://127.0.0.1:" + port + "/s.css\">",
                "</head><body><p>Rich <b>text</b></p><img src=\"http://127.0.0.1:" + port +
                    "/i.png\"><img src=\"file:///etc/hostname\"></body></html>"});
    html.IsHTML = true;
    store::cPV3Message plain = record("Plain one", "P <p@x.org>", 45011, true,
                                      {"Visit http://example.org/page now", "a <b>not bold</b> & more"});
    plain.HasAttachments = true;
    plain.Attachments = {m_tmp->path().toStdString() + "/Attachments/report.pdf"};
    writeMailbox(mailbox("Views"), {html, plain});
    start();
    select(mailbox("Views"));
    focusRow(rowOfSubject("Html one"));
    auto* viewer = main().HTMLViewer();
    QVERIFY(viewer->isHtml());
    QVERIFY(viewer->toPlainText().contains("Rich text"));
    // The viewer counts the resources it declined. The bound is a minimum, so the test does not
    // depend on how often the text engine asks for the same one.
    QVERIFY(viewer->refusedResources() >= 2);
    // Gives a connection attempt time to reach the server before the check that none came.
    QTest::qWait(100);
    QVERIFY(!server.hasPendingConnections());
    QCOMPARE(main().lblSubject()->text(), QString("Html one"));
    QCOMPARE(main().lblFrom()->text(), QString("H"));
    QVERIFY(!main().AttachmentsPanel()->isVisible());

    focusRow(rowOfSubject("Plain one"));
    // Plain text is turned into links for display, but tags inside the text must stay visible
    // characters: the body's <b> is shown as typed and does not make anything bold.
    QVERIFY(viewer->toHtml().contains("href=\"http://example.org/page\""));
    QVERIFY(viewer->toPlainText().contains("a <b>not bold</b> & more"));
    QVERIFY(main().AttachmentsPanel()->isVisible());
    QCOMPARE(main().lstAttachments()->count(), 1);
    QUrl opened;
    // Replaces the default opener to catch the address. The click is simulated by emitting the
    // viewer's signal, which tests the connection to the prompts without needing the link's
    // position.
    prompts().onOpenUrl = [&](const QUrl& u) { opened = u; };
    emit viewer->anchorClicked(QUrl("http://example.org/page"));
    QCOMPARE(opened, QUrl("http://example.org/page"));
    // Without automatic link scanning the body is plain text until asked.
    setOption("Options", "AutoScanForLinks", "0");
    // Moving to another message and back makes the viewer build the message again, this time with
    // the changed option.
    focusRow(rowOfSubject("Html one"));
    focusRow(rowOfSubject("Plain one"));
    QVERIFY(!viewer->isHtml());
    main().ScanForLinks();
    QVERIFY(viewer->isHtml());
    maybeScreenshot(main(), "main_window_plain_message");
  }

  // Ten lines fit on one A4 page; a hundred need a second.
  void printing_data() {
    QTest::addColumn<int>("bodyLines");
    QTest::addColumn<int>("pages");
    QTest::newRow("short") << 10 << 1;
    QTest::newRow("long") << 100 << 2;
  }

  void printing() {
    QFETCH(int, bodyLines);
    QFETCH(int, pages);
    std::vector<std::string> body;
    for (int i = 0; i < bodyLines; ++i) body.push_back("Line number " + std::to_string(i));
    writeMailbox(mailbox("Print"), {record("Printed", "P <p@x.org>", 45000, true, body)});
    // Font and size are fixed so that the number of lines per page does not hang on the defaults
    // of the machine.
    setOption("MsgPreviewFont", "FontName", "DejaVu Sans");
    setOption("MsgPreviewFont", "FontSize", "10");
    start();
    select(mailbox("Print"));
    focusRow(0);
    const QString pdf = m_tmp->path() + "/out.pdf";
    QPrinter printer(QPrinter::HighResolution);
    // Printing into a PDF file needs no printer and leaves something whose pages can be counted.
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(pdf);
    printer.setPageSize(QPageSize(QPageSize::A4));
    main().printFocusedMessageTo(printer);
    QCOMPARE(pdfPages(pdf), pages);
  }

  // The header block is a table (values right after the labels, wrapped in
  // their column), long body lines wrap at the page width, and the margins
  // are at least 15 mm.
  void printLayoutWrapsAndKeepsMargins() {
    // The escapes are the UTF-8 bytes of é and ß. The value must come out of the table cell
    // unchanged, which shows that the text is converted as UTF-8.
    const std::string from = "Jos\xC3\xA9 Wei\xC3\x9F <jose.weiss@correo.example.com>";
    // Six hundred characters without a space offer no place to break between words, so wrapping
    // must be able to break inside a word.
    const std::string longLine(600, 'x');
    // The layout of a message summary: label and value separated by a tab, an empty line, then the
    // body. The four lines before the empty one become the rows of the table.
    const std::vector<std::string> summary{"Subject:\tA printed message",
                                           "From:   \t" + from,
                                           "To:     \tann@x.org",
                                           "Date:   \t1 Jan 2026",
                                           "",
                                           "short line",
                                           longLine};
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(m_tmp->path() + "/layout.pdf");
    printer.setPageSize(QPageSize(QPageSize::A4));
    printer.setPageMargins(QMarginsF(3, 3, 3, 3), QPageLayout::Millimeter);  // too small: raised
    auto doc = ui::printDocument(summary, QFont("DejaVu Sans", 10), Qt::black);
    ui::printWithMargins(*doc, printer, 6, 4);
    // Read back from the printer after printing, because the margins are raised there from the 3
    // mm set above. The 0.01 allows for rounding between units.
    const QMarginsF m = printer.pageLayout().margins(QPageLayout::Millimeter);
    QVERIFY(m.left() >= 15 - 0.01 && m.top() >= 15 - 0.01 && m.right() >= 15 - 0.01);
    QCOMPARE(pdfPages(m_tmp->path() + "/layout.pdf"), 1);
    // A picture for the eye, made only when a screenshot folder is set; the checks of the test do
    // not need it.
    if (!qEnvironmentVariableIsEmpty("PARLIVO_SCREENSHOT_DIR")) {
      // The page's printable area as a picture, to be looked at.
      QImage page(doc->pageSize().toSize(), QImage::Format_RGB32);
      page.fill(Qt::white);
      {
        QPainter painter(&page);
        doc->drawContents(&painter, QRectF(QPointF(0, 0), doc->pageSize()));
      }
      page.scaledToWidth(900, Qt::SmoothTransformation)
          .save(qEnvironmentVariable("PARLIVO_SCREENSHOT_DIR") + "/printed_page.png");
    }
    // The table and where its values start.
    QTextTable* table = nullptr;
    // A QTextTable is a QTextFrame, so the table is found among the child frames of the root
    // frame.
    for (QTextFrame* f : doc->rootFrame()->childFrames())
      if (auto* t = qobject_cast<QTextTable*>(f)) table = t;
    QVERIFY(table);
    QCOMPARE(table->rows(), 4);
    // Cell (1, 1) is the value of the second header, "From". Moving to the end of the block with
    // the anchor kept selects the whole value for the comparison.
    QTextCursor value = table->cellAt(1, 1).firstCursorPosition();
    value.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    QCOMPARE(value.selectedText(), QString::fromStdString(from));
    const QRectF cell =
        doc->documentLayout()->blockBoundingRect(table->cellAt(1, 1).firstCursorPosition().block());
    // The values must start in the left 30 percent of the page, close behind their labels, and not
    // in the middle as two columns of equal width would put them.
    QVERIFY2(cell.left() < 0.3 * doc->pageSize().width(), qPrintable(QString::number(cell.left())));
    // The long line is wrapped into several lines, none beyond the page.
    QTextBlock last = doc->lastBlock();
    QCOMPARE(last.text(), QString::fromStdString(longLine));
    // Six hundred characters at this size need more than three lines. Each line is then measured
    // against the page width, with one unit of room for rounding.
    QVERIFY(last.layout()->lineCount() > 3);
    for (int i = 0; i < last.layout()->lineCount(); ++i)
      QVERIFY(last.layout()->lineAt(i).naturalTextWidth() <= doc->pageSize().width() + 1);
  }

  // Opens the properties window on a message fetched from the store and checks its fields, its
  // stored size and the summary used for printing.
  void propertiesWindowShowsTheHeaders() {
    start();
    select(mailbox("Work"));
    focusRow(rowOfSubject("Beta"));
    store::cPV3Message msg;
    QVERIFY(main().data().FetchMessage(*main().data().currentMailbox(),
                                       main().messageModel()->rowAt(rowOfSubject("Beta")).Key, -1, true,
                                       msg));
    TfrmMessageProperties dlg(msg, main().lblFrom()->font(), &main());
    QCOMPARE(dlg.windowTitle(), QString("Message properties window"));
    QCOMPARE(dlg.lblFrom()->text(), QString("Bob <bob@x.org>"));
    QCOMPARE(dlg.lblSubject()->text(), QString("Beta"));
    // The text is the record's HeaderLines joined by line breaks, so it comes from the stored
    // headers and is not put together from the separate fields.
    QCOMPARE(dlg.memHeaders()->toPlainText(), QString("Subject: Beta\nFrom: Bob <bob@x.org>"));
    QVERIFY(dlg.memHeaders()->isReadOnly());
    maybeScreenshot(dlg, "message_properties");
    // Closing the window stores its size. The next lines read the width from the options file,
    // where exactly 500 must have arrived.
    dlg.resize(500, 520);
    dlg.accept();
    settings::TIniFile ini(shell::paths().OptionsFile);
    QCOMPARE(ini.readInteger("MsgPropsWindow", "Width", 0), 500LL);
    const auto summary = main().BuildMessageSummary();
    QVERIFY(summary.has_value());
    QCOMPARE(QString::fromStdString(summary->at(0)), QString("Subject:\tBeta"));
  }

  // Records keep To as it came; the header panel and the properties show
  // encoded words decoded.
  void encodedAddressesAreShownDecoded() {
    // In the q form an underscore stands for a space and =C3=A8 for the two UTF-8 bytes of è,
    // which gives "Peggy Lefèvre". The To line below mixes a Latin-1 q word with a UTF-8 base64
    // word, so each word must be decoded by its own character set.
    store::cPV3Message m = record("Encoded", "=?utf-8?q?Peggy_Lef=C3=A8vre?= <peggy@x.org>", 45020, true);
    m.To = "=?iso-8859-1?q?Ren=E9?= <rene@x.org>, =?utf-8?B?SsO8cmdlbg==?= <j@x.org>";
    writeMailbox(mailbox("Encoded"), {m});
    start();
    select(mailbox("Encoded"));
    focusRow(0);
    // The header panel shortens the sender to the name, while To keeps its addresses. The
    // properties window further down shows the address for both.
    QCOMPARE(main().lblFrom()->text(), QString::fromUtf8("Peggy Lefèvre"));
    QCOMPARE(main().lblTo()->text(), QString::fromUtf8("René <rene@x.org>, Jürgen <j@x.org>"));
    store::cPV3Message back;
    QVERIFY(main().data().FetchMessage(*main().data().currentMailbox(), main().messageModel()->rowAt(0).Key,
                                       -1, true, back));
    TfrmMessageProperties dlg(back, main().lblFrom()->font(), &main());
    QCOMPARE(dlg.lblFrom()->text(), QString::fromUtf8("Peggy Lefèvre <peggy@x.org>"));
    QCOMPARE(dlg.lblTo()->text(), QString::fromUtf8("René <rene@x.org>, Jürgen <j@x.org>"));
  }

  // A multipart/alternative record shows its plain alternative only; with
  // no plain one, the HTML one in the safe viewer.
  void alternativeMessageShowsOneAlternative() {
    store::cPV3Message both = record("Both", "A <a@x.org>", 45030, true,
                                     {"Plain words", "<html><body><p>Html <b>words</b></p></body></html>"});
    // The ranges count body lines from zero, with the end not included: 0-1 is the first element
    // of BodyLines and 1-2 the second. The body given to record() must therefore have one element
    // per alternative.
    both.HeaderLines.push_back("X-Parlivo-Alternatives: 0-1 text/plain, 1-2 text/html");
    // Its plain alternative is an empty line, which has to count as no plain text, so the viewer
    // falls back to the HTML one.
    store::cPV3Message htmlOnly = record("HtmlOnly", "A <a@x.org>", 45031, true,
                                         {"", "<html><body><p>Only <i>html</i></p></body></html>"});
    htmlOnly.HeaderLines.push_back("X-Parlivo-Alternatives: 0-1 text/plain, 1-2 text/html");
    writeMailbox(mailbox("Alt"), {both, htmlOnly});
    start();
    select(mailbox("Alt"));
    auto* viewer = main().HTMLViewer();
    focusRow(rowOfSubject("Both"));
    QCOMPARE(viewer->toPlainText().trimmed(), QString("Plain words"));
    focusRow(rowOfSubject("HtmlOnly"));
    QVERIFY(viewer->isHtml());
    QCOMPARE(viewer->toPlainText().trimmed(), QString("Only html"));
    maybeScreenshot(main(), "main_window_alternative_message");
    // "Prefer HTML", ticked in the Options window, shows the HTML one.
    {
      // Goes through the real Options window, which shows that the check box, the saved option and
      // the viewer use the same setting.
      TfrmOptions options;
      QVERIFY(!options.check("PreferHTML")->isChecked());
      options.check("PreferHTML")->click();
      QTest::mouseClick(options.btnOK(), Qt::LeftButton);
      QCOMPARE(options.result(), int(QDialog::Accepted));
    }
    // HtmlOnly was current until now, so this is a real change of message and the viewer reads the
    // new preference.
    focusRow(rowOfSubject("Both"));
    QVERIFY(viewer->isHtml());
    QCOMPARE(viewer->toPlainText().trimmed(), QString("Html words"));
    maybeScreenshot(main(), "main_window_prefer_html");
  }

  // The HTML alternative of a message without plain text prints as shown
  // (200 paragraphs over several pages), not as one line of HTML source.
  void alternativeHtmlPrintsAsShown() {
    std::string paragraphs;
    // Two hundred paragraphs fill several pages if they are laid out as HTML. The test asks just
    // for more than one page, since the exact number depends on font and spacing.
    for (int i = 0; i < 200; ++i) paragraphs += "<p>Paragraph " + std::to_string(i) + "</p>";
    store::cPV3Message m =
        record("LongHtml", "A <a@x.org>", 45032, true, {"", "<html><body>" + paragraphs + "</body></html>"});
    m.HeaderLines.push_back("X-Parlivo-Alternatives: 0-1 text/plain, 1-2 text/html");
    writeMailbox(mailbox("AltPrint"), {m});
    start();
    select(mailbox("AltPrint"));
    focusRow(0);
    const QString pdf = m_tmp->path() + "/alt.pdf";
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(pdf);
    printer.setPageSize(QPageSize(QPageSize::A4));
    main().printFocusedMessageTo(printer);
    QVERIFY(pdfPages(pdf) > 1);
  }

  // A message is listed once for each field that matches. "Budget review" matches by subject and
  // by author; "Lunch" matches in its body alone and so appears only when bodies are searched.
  void searchListsAMessageOncePerMatchingField() {
    std::vector<store::cPV3Message> many;
    for (int i = 0; i < 300; ++i)
      many.push_back(record("Filler " + std::to_string(i), "Z <z@x.org>", 45000 + i, true));
    many.push_back(record("Budget review", "Budget Office <budget@x.org>", 46000, true));
    many.push_back(record("Lunch", "Ann <a@x.org>", 46001, true, {"about the BUDGET"}));
    // Two nested folders show that the search descends the whole tree. The three hundred fillers
    // before the matches give the Stop check further down a search long enough to interrupt.
    std::filesystem::create_directories(m_mail + "Old.FLD/Deep.FLD");
    writeMailbox(m_mail + "Old.FLD/Deep.FLD/Archive.pvm", many);
    start();
    main().mnuTools_FindMessageClick();
    TfrmFindMessage* find = main().findWindow();
    QVERIFY(find);
    QVERIFY(!find->btnBeginSearch()->isEnabled());
    find->edtSearchFor()->setText("budget");
    QVERIFY(find->btnBeginSearch()->isEnabled());
    find->chkAuthor()->setChecked(true);
    QTest::mouseClick(find->btnBeginSearch(), Qt::LeftButton);
    QCOMPARE(find->windowTitle(), QString("Find Message - Search Done"));
    // Two rows for one message, from the subject and from the author field. Both rows carry the
    // same mailbox and subject.
    QCOMPARE(find->ResultsList()->topLevelItemCount(), 2);
    for (int i = 0; i < 2; ++i) {
      QCOMPARE(find->ResultsList()->topLevelItem(i)->text(0), QString("Archive"));
      QCOMPARE(find->ResultsList()->topLevelItem(i)->text(1), QString("Budget review"));
    }
    QCOMPARE(find->ResultsList()->topLevelItem(0)->text(2), QString("Budget Office"));
    // Case-sensitive: the lower-case text no longer finds the capitals of
    // the subject, only the lower-case address in the author.
    find->chkCaseSensitive()->setChecked(true);
    find->btnBeginSearchClick();
    QCOMPARE(find->ResultsList()->topLevelItemCount(), 1);
    find->chkCaseSensitive()->setChecked(false);
    find->chkBody()->setChecked(true);
    find->btnBeginSearchClick();
    // Subject and author of "Budget review" and the body of "Lunch" make three; "BUDGET" counts
    // because case is ignored again.
    QCOMPARE(find->ResultsList()->topLevelItemCount(), 3);
    maybeScreenshot(*find, "find_message");
    // Double-clicking a result shows that message in the main window.
    QTreeWidgetItem* lunch = nullptr;
    for (int i = 0; i < 3; ++i)
      if (find->ResultsList()->topLevelItem(i)->text(1) == "Lunch")
        lunch = find->ResultsList()->topLevelItem(i);
    QVERIFY(lunch);
    emit find->ResultsList()->itemDoubleClicked(lunch, 0);
    QCOMPARE(main().focusedFolderNode(), node(m_mail + "Old.FLD/Deep.FLD/Archive.pvm"));
    QCOMPARE(main().lblSubject()->text(), QString("Lunch"));
    // Stop ends a running search early.
    find->progressHook = [find] { QTest::mouseClick(find->btnStop(), Qt::LeftButton); };
    // The hook clicks Stop as soon as the search reports progress. The matches lie behind the
    // fillers, so fewer than three results can have been found by then.
    find->btnBeginSearchClick();
    QCOMPARE(find->windowTitle(), QString("Find Message - Search Done"));
    QVERIFY(find->lblProgress()->text().contains("stopped"));
    QVERIFY(find->ResultsList()->topLevelItemCount() < 3);
    find->close();
    // Checked with a retry, because the main window's pointer to the search window may be cleared
    // only when the event loop runs.
    QTRY_VERIFY(!main().findWindow());
  }

  // A folder that is gone by the time the search reaches it is reported
  // with the system's reason, and the search still ends.
  void searchReportsAFolderItCannotOpen() {
    std::filesystem::create_directories(m_mail + "Old.FLD");
    start();
    main().mnuTools_FindMessageClick();
    TfrmFindMessage* find = main().findWindow();
    QVERIFY(find);
    const QList<QTreeWidgetItem*> old =
        find->lstFolders()->findItems("Old", Qt::MatchExactly | Qt::MatchRecursive);
    QCOMPARE(old.size(), 1);
    find->lstFolders()->setCurrentItem(old[0]);
    // Removed after the search window has listed it, so the entry is still there to be chosen
    // while the folder is gone. This is how a folder deleted by another program looks.
    std::filesystem::remove_all(m_mail + "Old.FLD");
    find->edtSearchFor()->setText("anything");
    QTest::mouseClick(find->btnBeginSearch(), Qt::LeftButton);
    QCOMPARE(m_errors, QStringList{QString::fromStdString("'No such file or directory' has occured while "
                                                          "scanning the folder '" +
                                                          m_mail + "Old.FLD/'")});
    QCOMPARE(find->windowTitle(), QString("Find Message - Search Done"));
    QCOMPARE(find->ResultsList()->topLevelItemCount(), 0);
    find->close();
  }

  // Whichever way a search ends (done, stopped, window closed while it
  // runs), the main window's commands are as they were before it.
  void searchGivesTheCommandsBack_data() {
    QTest::addColumn<int>("ending");
    QTest::newRow("done") << 0;
    QTest::newRow("stopped") << 1;
    QTest::newRow("closed while running") << 2;
  }

  void searchGivesTheCommandsBack() {
    QFETCH(int, ending);
    // Enough messages for the search to report progress, since the hook is the only point at which
    // this test can act during the search.
    std::vector<store::cPV3Message> many;
    for (int i = 0; i < 300; ++i)
      many.push_back(record("Filler " + std::to_string(i), "Z <z@x.org>", 45000 + i, true));
    writeMailbox(m_mail + "Archive.pvm", many);
    start();
    select(mailbox("Work"));
    // Lists the enabled commands as "menu" and "menu/item" texts. Two such lists can be compared
    // whole, so a single command left disabled shows up by name.
    auto enabledActions = [this] {
      QStringList on;
      for (QAction* a : main().menuBar()->actions()) {
        if (!a->isEnabled()) continue;
        on << a->text();
        if (a->menu())
          for (QAction* sub : a->menu()->actions())
            if (sub->isEnabled() && !sub->isSeparator()) on << a->text() + "/" + sub->text();
      }
      return on;
    };
    const QStringList before = enabledActions();
    // Guards against an empty comparison: two short lists could be equal without saying much.
    QVERIFY(before.size() > 20);
    main().activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&main()));
    // Opens the search by its keyboard shortcut, which needs an active window. The click on the
    // menu item is covered by the other search tests.
    QTest::keyClick(&main(), Qt::Key_F, Qt::ControlModifier | Qt::ShiftModifier);
    // A QPointer becomes null when the window is deleted. In the third case the window is closed
    // during its own search, so the pointer must be tested before it is used again.
    QPointer<TfrmFindMessage> find = main().findWindow();
    QVERIFY(find);
    QTest::keyClicks(find->edtSearchFor(), "filler");
    bool disabledMeanwhile = false;
    // Runs inside the search. It notes that the menu bar is disabled at that moment, then ends the
    // search in the way the data row asks for: 0 lets it finish, 1 stops it, 2 closes its window.
    find->progressHook = [&] {
      disabledMeanwhile = !main().menuBar()->isEnabled();
      if (ending == 1) QTest::mouseClick(find->btnStop(), Qt::LeftButton);
      if (ending == 2) find->close();
    };
    QTest::mouseClick(find->btnBeginSearch(), Qt::LeftButton);
    QVERIFY(disabledMeanwhile);
    if (find) find->close();
    QTRY_VERIFY(!main().findWindow());
    QVERIFY(main().menuBar()->isEnabled());
    QVERIFY(main().centralWidget()->isEnabled());
    QCOMPARE(enabledActions(), before);
    if (ending == 2) maybeScreenshot(main(), "main_after_search");
    QAction* findAction = nullptr;
    // The action is found by its shortcut and must be enabled, because the shortcut of a disabled
    // action does nothing.
    for (QAction* a : main().findChildren<QAction*>())
      if (a->shortcut() == QKeySequence("Ctrl+Shift+F")) findAction = a;
    QVERIFY(findAction && findAction->isEnabled());
  }

  // A To line of two thousand characters is shortened with its whole text
  // in the tooltip; it neither widens the right pane nor squeezes the
  // folder pane, and no splitter gives a pane up entirely.
  void longHeaderLinesKeepTheLayout() {
    std::string to;
    for (int i = 0; to.size() < 2000; ++i)
      to += (i ? ", " : "") + std::string("Recipient ") + std::to_string(i) + " <r" + std::to_string(i) +
            "@example.org>";
    store::cPV3Message m = record("Long To line", "Bob Jones <bob@x.org>", 45010, true);
    m.To = to;
    writeMailbox(mailbox("Long"), {m});
    start();
    main().resize(900, 600);
    auto* split = main().findChild<QSplitter*>("Splitter2");
    QVERIFY(split);
    QTest::qWait(50);
    // Measured before the long message is shown, to be compared after it.
    const int folderWidth = split->sizes().value(0);
    select(mailbox("Long"));
    focusRow(0);
    // text() returns the full line even when the label draws a shortened one, so this comparison
    // does not tell whether it was shortened. isElided() below does.
    QTRY_COMPARE(main().lblTo()->text(), QString::fromStdString(to));
    QTest::qWait(50);
    QCOMPARE(split->sizes().value(0), folderWidth);
    QVERIFY(main().width() <= 900);
    auto* toLabel = static_cast<ui::TElidedLabel*>(main().lblTo());
    QVERIFY(toLabel->isElided());
    // A tooltip event is sent straight to the label instead of waiting for the mouse to rest on
    // it. The tooltip is read after the event, by which time the label must have set it to the
    // whole text.
    QHelpEvent help(QEvent::ToolTip, QPoint(5, 5), toLabel->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(toLabel, &help);
    QCOMPARE(toLabel->toolTip(), QString::fromStdString(to));
    // The sender keeps a clear gap before "To:".
    auto* toCaption = main().findChild<QLabel*>("lblPnlHeaders_ToCaption");
    QVERIFY(toCaption);
    const QLabel* from = main().lblFrom();
    QCOMPARE(from->text(), QString("Bob Jones"));
    // Computes where the drawn name ends, from the label's position, its inner margin and the
    // width of the text, because the label itself may be wider than its text. At least two spaces
    // must lie between there and the "To:" caption.
    const int textEnd =
        from->x() + from->contentsRect().left() + from->fontMetrics().horizontalAdvance(from->text());
    QVERIFY2(toCaption->x() - textEnd >= 2 * from->fontMetrics().horizontalAdvance(' '),
             qPrintable(QString("gap %1").arg(toCaption->x() - textEnd)));
    maybeScreenshot(main(), "long_to_line");
    // Dragged to an edge, each splitter keeps both panes.
    for (const char* name : {"Splitter2", "RightPaneSplitter", "ContactPaneSplitter"}) {
      auto* sp = main().findChild<QSplitter*>(name);
      QVERIFY(sp);
      const int total = sp->sizes().value(0) + sp->sizes().value(1);
      // Asks for each extreme in turn, first everything for the second pane and then everything
      // for the first. QSplitter applies the limits of its panes to setSizes() too, so no mouse
      // drag is needed.
      for (const QList<int>& sizes : {QList<int>{0, total}, QList<int>{total, 0}}) {
        sp->setSizes(sizes);
        QVERIFY2(sp->sizes().value(0) >= 40 && sp->sizes().value(1) >= 40, name);
      }
    }
  }

  // A saved layout that would hide a pane is not used.
  void savedLayoutThatHidesAPaneIsIgnored() {
    setOption("Positions", "Width", "900");
    setOption("Positions", "Height", "600");
    setOption("Positions", "LeftPaneWidth", "0");
    setOption("Positions", "MessageListHeight", "5000");
    start();
    QTest::qWait(50);
    auto* split = main().findChild<QSplitter*>("Splitter2");
    auto* right = main().findChild<QSplitter*>("RightPaneSplitter");
    // A left pane of 0 would hide the folder tree, and a list 5000 high in a window of 600 would
    // leave nothing for the viewer. Both saved values must give way to a layout in which each pane
    // has at least 60 pixels.
    QVERIFY(split->sizes().value(0) >= 60);
    QVERIFY(right->sizes().value(0) >= 60 && right->sizes().value(1) >= 60);
  }

  // Plain text shows https:// and mailto: addresses as links, as http://;
  // a click on one goes to the link opener.
  void plainTextLinksEveryScheme() {
    // The text puts a full stop right after one address, which must not become part of the link,
    // and writes one scheme in capitals, which must be recognised and kept as typed.
    writeMailbox(mailbox("Links"),
                 {record("Links", "Ann <a@x.org>", 45010, true,
                         {"Plain http://old.example.org/a and https://secure.example.org/b.",
                          "Write to mailto:bob@example.org or HTTPS://UP.EXAMPLE.ORG"})});
    QList<QUrl> opened;
    start();
    prompts().onOpenUrl = [&](const QUrl& u) { opened << u; };
    select(mailbox("Links"));
    focusRow(0);
    QTRY_VERIFY(main().findChild<ui::TMessageViewer*>()->toPlainText().contains("secure"));
    auto* viewer = main().findChild<ui::TMessageViewer*>();
    QStringList hrefs;
    QList<int> positions;
    // Walks the fragments of each text block. Adjacent characters with the same format form one
    // fragment, so each link gives one entry in document order.
    for (QTextBlock b = viewer->document()->begin(); b.isValid(); b = b.next())
      for (auto it = b.begin(); !it.atEnd(); ++it)
        if (it.fragment().charFormat().isAnchor()) {
          hrefs << it.fragment().charFormat().anchorHref();
          // Two characters into the link, so that a click there lands within the link text and not
          // on its edge.
          positions << it.fragment().position() + 2;
        }
    QCOMPARE(hrefs, (QStringList{"http://old.example.org/a", "https://secure.example.org/b",
                                 "mailto:bob@example.org", "HTTPS://UP.EXAMPLE.ORG"}));
    maybeScreenshot(main(), "plain_text_links");
    // A real click on the https link.
    QTextCursor c(viewer->document());
    c.setPosition(positions.at(1));
    // The cursor rectangle is in viewport coordinates, which is why the click goes to the viewport
    // and not to the viewer itself.
    const QPoint at = viewer->cursorRect(c).center();
    QTest::mouseClick(viewer->viewport(), Qt::LeftButton, {}, at);
    QTRY_COMPARE(opened, (QList<QUrl>{QUrl("https://secure.example.org/b")}));
  }

  // Protecting a mailbox asks for the password twice and says what was
  // done; "Remove password protection" is there only on a protected one.
  void mailboxPasswordIsTypedTwice() {
    // Work starts unprotected. The dialog opens twice: the first time it is cancelled and must
    // change nothing, the second time the typo is corrected and the password is set.
    start();
    select(mailbox("Work"));
    QAction* unprotect = main().action("&Remove password protection");
    QVERIFY(!unprotect->isVisible());
    int asked = 0;
    TfrmNewPassword::setDialogHook([&](TfrmNewPassword& d) {
      ++asked;
      QTest::keyClicks(d.edtPassword(), "s3cret");
      QTest::keyClicks(d.edtConfirm(), "s3cert");  // a typo
      // "s3cret" and "s3cert" differ, so OK must be disabled and the mismatch notice visible; both
      // must turn round once the two entries agree.
      QVERIFY(!d.btnOK()->isEnabled());
      QVERIFY(d.lblMismatch()->isVisible());
      if (asked == 1) {
        maybeScreenshot(d, "new_password_mismatch");
        QTest::mouseClick(d.btnCancel(), Qt::LeftButton);
        return;
      }
      d.edtConfirm()->clear();
      QTest::keyClicks(d.edtConfirm(), "s3cret");
      QVERIFY(d.btnOK()->isEnabled());
      QVERIFY(!d.lblMismatch()->isVisible());
      QTest::mouseClick(d.btnOK(), Qt::LeftButton);
    });
    main().action("Password-protect this mailbox")->trigger();  // cancelled
    QCOMPARE(asked, 1);
    QVERIFY(main().statusBar()->currentMessage().isEmpty());
    QVERIFY(!unprotect->isVisible());
    main().action("Password-protect this mailbox")->trigger();
    // The hook captures the local counter by reference and must not outlive this function.
    TfrmNewPassword::setDialogHook({});
    QCOMPARE(asked, 2);
    QCOMPARE(main().statusBar()->currentMessage(),
             QString("The mailbox 'Work' is now protected by a password."));
    QVERIFY(unprotect->isVisible());
    // Opened again, it asks for the password that was typed twice.
    select(mailbox("Inbox"));
    QVERIFY(!unprotect->isVisible());
    // The mailbox was closed by the switch to the Inbox, so selecting it again asks once, with its
    // name in the caption. Nothing was asked while it stayed open after being protected.
    m_passwords.answer = "s3cret";
    select(mailbox("Work"));
    QCOMPARE(m_passwords.asked, QStringList{"Work - password"});
    QVERIFY(unprotect->isVisible());
    unprotect->trigger();
    QCOMPARE(main().statusBar()->currentMessage(),
             QString("The mailbox 'Work' is no longer password-protected."));
    QVERIFY(!unprotect->isVisible());
  }

  // The tree shows "Work (3)" in bold for a mailbox with unread mail, from
  // the mailbox itself at start (the saved state only marks it), and keeps
  // the count as mail is read and moved.
  void folderTreeShowsUnreadCounts() {
    setOption("BoldedFolders", mailbox("Work").c_str(), "1");
    writeMailbox(mailbox("Archive"), {record("Old", "o <o@x.org>", 44000, true)});
    start();
    // Reads through the view's own model, so the test sees the text and font that the tree
    // displays.
    auto text = [this](const char* name) {
      return main().lstFolders()->model()->data(m_folderModelIndex(name), Qt::DisplayRole).toString();
    };
    auto bold = [this](const char* name) {
      return main().lstFolders()->model()->data(m_folderModelIndex(name), Qt::FontRole).value<QFont>().bold();
    };
    // Retried, because the count may arrive only after the window is shown. The saved state says
    // just that Work was bold; the 3 has to come from its messages.
    QTRY_COMPARE(text("Work"), QString("Work (3)"));
    QVERIFY(bold("Work"));
    QCOMPARE(text("Archive"), QString("Archive"));
    QVERIFY(!bold("Archive"));
    select(mailbox("Work"));
    maybeScreenshot(main(), "folder_tree_counts");
    // Reading one: two left.
    focusRow(rowOfSubject("Alpha"));
    // Alpha is marked by the command, so Work falls from 3 to 2. Moving Gamma then makes it 1 and
    // brings Archive, which held only a read message, to 1 and into bold.
    main().action("Mark as &read")->trigger();
    QCOMPARE(text("Work"), QString("Work (2)"));
    // Moving an unread one to Archive moves its count.
    selectRows({rowOfSubject("Gamma")});
    auto* folders = main().folderModel();
    std::unique_ptr<QMimeData> md(
        main().messageModel()->mimeData(main().lstMsgs()->selectionModel()->selectedIndexes()));
    main().lstMsgsStartDrag();
    folders->dropMimeData(md.get(), Qt::MoveAction, -1, -1, folders->indexOf(node(mailbox("Archive"))));
    QCOMPARE(text("Work"), QString("Work (1)"));
    QCOMPARE(text("Archive"), QString("Archive (1)"));
    QVERIFY(bold("Archive"));
    // The edit shows the bare name.
    QCOMPARE(main().lstFolders()->model()->data(m_folderModelIndex("Work"), Qt::EditRole).toString(),
             QString("Work"));
  }

  // A message stored while the list is shown takes its place in the sort
  // order (Work: Alpha..Epsilon on days 1..5).
  void newMailLandsInSortOrder_data() {
    QTest::addColumn<int>("column");
    QTest::addColumn<bool>("descending");
    QTest::addColumn<QString>("subject");
    QTest::addColumn<double>("when");
    QTest::addColumn<int>("expectedRow");
    // The column numbers come from the enum that defines the model's columns, so the rows below
    // keep their meaning if the columns are reordered.
    const int date = static_cast<int>(view::MsgColumn::DateTime);
    const int subject = static_cast<int>(view::MsgColumn::Subject);
    QTest::newRow("newest first, newest") << date << true << "Zeta" << 45010.0 << 0;
    // 45001.5 lies between Delta at 45002.25 and Gamma at 45001.0. Newest first, Epsilon and Delta
    // stand above it, so it belongs in row 2.
    QTest::newRow("newest first, middle") << date << true << "Mid" << 45001.5 << 2;
    QTest::newRow("oldest first, newest") << date << false << "Zeta" << 45010.0 << 5;
    QTest::newRow("oldest first, oldest") << date << false << "Early" << 44000.0 << 0;
    // "Beta two" sorts right after "Beta": from A to Z it follows Alpha and Beta in row 2, from Z
    // to A it follows Gamma, Epsilon and Delta in row 3.
    QTest::newRow("subject A-Z") << subject << false << "Beta two" << 45010.0 << 2;
    QTest::newRow("subject Z-A") << subject << true << "Beta two" << 45010.0 << 3;
  }

  void newMailLandsInSortOrder() {
    QFETCH(int, column);
    QFETCH(bool, descending);
    QFETCH(QString, subject);
    QFETCH(double, when);
    QFETCH(int, expectedRow);
    start();
    select(mailbox("Work"));
    main().lstMsgs()->sortByColumn(column, descending ? Qt::DescendingOrder : Qt::AscendingOrder);
    const store::cPV3Message m = record(subject.toStdString(), "New <n@x.org>", when, false);
    // Adds the row directly, as for a message that has just been stored. The file is not touched,
    // and the key lies outside those written by writeMailbox(), so the last check cannot hit an
    // old row.
    main().AddMessageRow(m, "PV35Msg_900");
    QCOMPARE(main().messageModel()->rowCount(), 6);
    QCOMPARE(rowOfSubject(subject), expectedRow);
    QCOMPARE(QString::fromStdString(main().messageModel()->rowAt(expectedRow).Key), QString("PV35Msg_900"));
  }

  // The pane with the keyboard focus draws its selection in the highlight
  // colour and has a frame; the others draw a quieter selection and none.
  // The Tab stops after the folder tree (contact groups, contacts) show it too.
  void focusIsShown() {
    start();
    select(mailbox("Work"));
    focusRow(0);
    main().activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&main()));
    // Listed in Tab order, since each pass of the loop expects focus on the next entry. A pane
    // added to or removed from the Tab chain has to be changed here as well.
    const QList<QWidget*> panes{main().lstFolders(), main().findChild<QWidget*>("cboContactGroups"),
                                main().lstContacts(), main().lstMsgs(),
                                main().findChild<ui::TMessageViewer*>()};
    main().lstFolders()->setFocus();
    for (int step = 0; step < panes.size(); ++step) {
      QWidget* focused = QApplication::focusWidget();
      QCOMPARE(focused, panes[step]);
      for (QWidget* p : panes) {
        QWidget* frame = ui::focusFrameOf(p);
        QVERIFY2(frame, qPrintable(p->objectName()));
        // Exactly the pane with the focus may show its frame, and that frame must cover the pane
        // completely.
        QCOMPARE(frame->isVisible(), p == focused);
        if (p == focused) QCOMPARE(frame->geometry(), p->rect());
      }
      // Compared within the active colour group, so the difference comes from the focus and not
      // from the window being inactive.
      const QColor on = focused->palette().color(QPalette::Active, QPalette::Highlight);
      for (QWidget* p : panes)
        if (p != focused) QVERIFY(p->palette().color(QPalette::Active, QPalette::Highlight) != on);
      if (focused == main().lstMsgs()) maybeScreenshot(main(), "focus_on_message_list");
      QTest::keyClick(focused, Qt::Key_Tab);
    }
  }

  // Every item of every menu has a mnemonic.
  void everyMenuItemHasAMnemonic() {
    start();
    QStringList missing;
    // A std::function, because the lambda calls itself for submenus. It goes down only where the
    // action is the submenu's own menu action. Missing texts are collected, so a failure names all
    // of them at once.
    std::function<void(const QMenu*)> walk = [&](const QMenu* m) {
      for (QAction* a : m->actions()) {
        if (a->isSeparator()) continue;
        // mnemonic() gives an empty key sequence for a text without an ampersand before a letter.
        if (!QKeySequence::mnemonic(a->text()).count()) missing << a->text();
        if (a->menu() && a->menu()->menuAction() == a) walk(a->menu());
      }
    };
    for (QAction* a : main().menuBar()->actions()) {
      if (!QKeySequence::mnemonic(a->text()).count()) missing << a->text();
      walk(a->menu());
    }
    // The tray menu and the message list's popup do not hang in the menu bar, so the walk has to
    // be started on them separately.
    walk(main().trayMenu());
    walk(main().messagePopup());
    QVERIFY2(missing.isEmpty(), qPrintable(missing.join(", ")));
  }

  // The header values stay readable (contrast 4.5:1 at least) under any
  // palette; under a light one they keep their classic colours.
  void headerColoursKeepTheirContrast_data() {
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("link");
    QTest::addColumn<bool>("classic");
    QTest::newRow("light") << "#f0f0f0"
                           << "#000000"
                           << "#0000ff" << true;
    QTest::newRow("dark, readable links") << "#222020"
                                          << "#e6e6e6"
                                          << "#8ab4f8" << false;
    // The link colour here is dark on a dark window. A header label that took it over unchanged
    // would be hard to read, so the window must choose another.
    QTest::newRow("dark, dark links") << "#222020"
                                      << "#e6e6e6"
                                      << "#1a237e" << false;
  }

  void headerColoursKeepTheirContrast() {
    QFETCH(QString, window);
    QFETCH(QString, text);
    QFETCH(QString, link);
    QFETCH(bool, classic);
    start();
    // The palette is changed after the window exists, as when the desktop switches theme. The
    // labels have to follow it and not keep the colours worked out at start.
    QPalette p = main().palette();
    for (auto role : {QPalette::Window, QPalette::Base}) p.setColor(role, QColor(window));
    for (auto role : {QPalette::WindowText, QPalette::Text}) p.setColor(role, QColor(text));
    p.setColor(QPalette::Link, QColor(link));
    main().setPalette(p);
    select(mailbox("Work"));
    focusRow(0);
    const QColor back(window);
    for (QLabel* l : {main().lblSubject(), main().lblFrom(), main().lblTo()}) {
      const QColor c = l->palette().color(QPalette::Active, QPalette::WindowText);
      // The failure text gives the label, its colour and the ratio reached, which is enough to see
      // which palette rule went wrong.
      QVERIFY2(TfrmMain::contrastRatio(c, back) >= 4.5,
               qPrintable(l->objectName() + " " + c.name() +
                          QString(" %1").arg(TfrmMain::contrastRatio(c, back))));
    }
    // Navy is the classic colour of the subject. It is expected only for the light row, as it
    // would be too dark on the other windows.
    if (classic) QCOMPARE(main().lblSubject()->palette().color(QPalette::WindowText), QColor(0, 0, 128));
    if (QTest::currentDataTag() == QLatin1String("dark, dark links"))
      maybeScreenshot(main(), "dark_palette_headers");
  }

  void newMailboxRefusesDuplicatesAndBadNames_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("error");
    // "work" against the existing "Work": names that differ only in case count as the same, even
    // on a file system that would allow both.
    QTest::newRow("duplicate")
        << "work"
        << "A mailbox or folder named 'work' already exists here. Please choose another name.";
    QTest::newRow("special")
        << "Inbox"
        << "A mailbox or folder named 'Inbox' already exists here. Please choose another name.";
    QTest::newRow("slash")
        << "a/b"
        << "'a/b' cannot be used as a name: a name may not contain \"/\" or be \".\" or \"..\".";
    QTest::newRow("dotdot")
        << ".."
        << "'..' cannot be used as a name: a name may not contain \"/\" or be \".\" or \"..\".";
  }

  void newMailboxRefusesDuplicatesAndBadNames() {
    QFETCH(QString, typed);
    QFETCH(QString, error);
    start();
    const size_t before = main().rootNode()->childCount();
    prompts().onName = [&](const QString&, const QString&, const QString&) { return typed; };
    main().popMailbox_NewMailboxClick();
    // The list must hold exactly this one message, and the unchanged number of children shows that
    // no node was added before the name was refused.
    QCOMPARE(m_errors, QStringList{error});
    QCOMPARE(main().rootNode()->childCount(), before);
  }

  // Takes one mailbox through its whole life. The steps build on each other: a later one uses the
  // files, passwords and selection that the earlier ones left.
  void newRenameProtectAndDeleteAMailbox() {
    start();
    QString caption;
    prompts().onName = [&](const QString& c, const QString&, const QString&) {
      caption = c;
      // Ends in a backslash, which must be dropped: the file created is Projects.pvm.
      return QString("Projects\\");
    };
    main().popMailbox_NewMailboxClick();
    QCOMPARE(caption, QString("Add new mailbox"));
    QVERIFY(std::filesystem::exists(mailbox("Projects")));
    QVERIFY(node(mailbox("Projects")));
    // Rename: the file follows, and the node opens at its new path.
    main().lstFoldersEdited(node(mailbox("Projects")), "Archive");
    QVERIFY(!std::filesystem::exists(mailbox("Projects")));
    QVERIFY(std::filesystem::exists(mailbox("Archive")));
    QVERIFY(node(mailbox("Archive")));
    // A rename onto a file that exists on disk fails and keeps the old name.
    writeMailbox(mailbox("Hidden"), {record("Keep me", "k", 45000, true)});
    // Hidden.pvm was written behind the window's back, so the tree does not know it and a check of
    // the nodes alone would miss it. The rename must fail at the disk, and the one message in that
    // file shows that it was not overwritten.
    main().lstFoldersEdited(node(mailbox("Archive")), "Hidden");
    QCOMPARE(m_errors.size(), 1);
    QVERIFY(m_errors[0].endsWith("' has occured while renaming a node."));
    QVERIFY(node(mailbox("Archive")));
    QVERIFY(!node(mailbox("Hidden")));
    QCOMPARE(countMessages(mailbox("Hidden")), 1);
    m_errors.clear();
    // Protect Work with a password; it is asked for when Work opens again.
    select(mailbox("Work"));
    prompts().onNewPassword = [] { return QString("s3cret"); };
    main().mnuFile_MailBox_PassWordProtectClick();
    // Switching away closes Work, so the next selection has to open the file and ask for its
    // password.
    select(mailbox("Inbox"));
    m_passwords.answer = "s3cret";
    select(mailbox("Work"));
    QCOMPARE(m_passwords.asked, QStringList{"Work - password"});
    QCOMPARE(main().messageModel()->rowCount(), 5);
    // A wrong password opens nothing and leaves the root selected.
    select(mailbox("Inbox"));
    m_passwords.answer = "wrong";
    select(mailbox("Work"));
    // After a wrong password the selection goes to the root, so no mailbox appears selected while
    // its messages are not shown.
    QCOMPARE(main().focusedFolderNode(), main().rootNode());
    QCOMPARE(m_errors.size(), 1);
    m_errors.clear();
    // Remove the protection: no question the next time.
    m_passwords.answer = "s3cret";
    select(mailbox("Work"));
    main().mnuFile_MailBox_RemoveProtectionClick();
    select(mailbox("Inbox"));
    // The opening just before had to ask for the password once more. Clearing the list leaves only
    // a question asked after the protection was removed.
    m_passwords.asked.clear();
    select(mailbox("Work"));
    QVERIFY(m_passwords.asked.isEmpty());
    QCOMPARE(main().messageModel()->rowCount(), 5);
    // Delete the mailbox that is shown: root selected, list empty, file gone.
    QString question;
    // Replaces the default yes to catch the wording too. The answer stays yes, so the deletion
    // goes ahead.
    prompts().onQuestion = [&](const QString&, const QString& text) {
      question = text;
      return true;
    };
    main().popMailbox_DeleteClick();
    QCOMPARE(question, QString("Are you certain you wish to permanently erase 'Work'?"));
    QCOMPARE(main().focusedFolderNode(), main().rootNode());
    QCOMPARE(main().messageModel()->rowCount(), 0);
    QVERIFY(!std::filesystem::exists(mailbox("Work")));
    QVERIFY(!node(mailbox("Work")));
    QVERIFY(m_errors.isEmpty());
  }

  void foldersRenameKeepMailboxesReachableAndRefuseSubfolders() {
    std::filesystem::create_directories(m_mail + "Team.FLD/Sub.FLD");
    writeMailbox(m_mail + "Team.FLD/Notes.pvm", {record("Inside", "i", 45000, false)});
    start();
    // Folders come after the special mailboxes, and Work was there before, so the folder made here
    // is expected as the last child; the caption check confirms it. The caption leaves out the
    // .FLD ending of the directory.
    TFolderNode* team = main().rootNode()->child(main().rootNode()->childCount() - 1);
    QCOMPARE(QString::fromStdString(team->caption()), QString("Team"));
    main().lstFoldersEdited(team, "Crew");
    QVERIFY(std::filesystem::exists(m_mail + "Crew.FLD/Notes.pvm"));
    // The mailbox inside must be reachable under its new path, so the renaming has to reach the
    // paths of the nodes below the folder as well.
    select(m_mail + "Crew.FLD/Notes.pvm");
    QCOMPARE(main().messageModel()->rowCount(), 1);
    // The same node pointer is used after the rename, which changes the node in place. Deletion is
    // refused because of Sub, and the mailbox file must still be there.
    main().selectFolderNode(team);
    main().popFolder_DeleteClick();
    QCOMPARE(m_errors,
             QStringList{"The folder cannot be removed because it as subfolders in it. Move them out or "
                         "delete them before proceeding."});
    QVERIFY(std::filesystem::exists(m_mail + "Crew.FLD/Notes.pvm"));
  }

  void folderDeletionThatFailsKeepsTheFolder() {
    std::filesystem::create_directories(m_mail + "Box.FLD");
    writeMailbox(m_mail + "Box.FLD/One.pvm", {record("x", "x", 45000, true)});
    {
      // A file that is no mailbox. It stays behind when the folder's mailboxes are deleted, so the
      // directory is not empty and cannot be removed.
      QFile f(QString::fromStdString(m_mail + "Box.FLD/notes.txt"));
      QVERIFY(f.open(QIODevice::WriteOnly));
    }
    start();
    select(m_mail + "Box.FLD/One.pvm");  // shown while its folder goes
    TFolderNode* box = node(m_mail + "Box.FLD/One.pvm")->parent();
    main().selectFolderNode(box);
    main().popFolder_DeleteClick();
    QCOMPARE(m_errors,
             QStringList{"Could not recursivly delete the folder! This could be caused by Read-Only files "
                         "in the directory. It is now recommended to restart Parlivo."});
    QVERIFY(std::filesystem::exists(m_mail + "Box.FLD/notes.txt"));
    // The deletion ends halfway, and the tree has to show that state: the folder node stays
    // because its directory does, while the node of the deleted mailbox is gone.
    QCOMPARE(box->childCount(), size_t(0));  // its mailbox file is gone, and so is its node
    QVERIFY(!std::filesystem::exists(m_mail + "Box.FLD/One.pvm"));
  }

  void droppingAMailboxOnAFolderMovesItsFile() {
    std::filesystem::create_directories(m_mail + "Dest.FLD");
    start();
    select(mailbox("Work"));
    int drags = 0;
    // Stands in for the drag loop and runs while the drag is in progress. It first tries two
    // targets that must refuse, the present parent and another mailbox, and then drops on the
    // folder.
    prompts().onDrag = [&](QMimeData* md) {
      ++drags;
      TFolderNode* dest = main().rootNode()->child(main().rootNode()->childCount() - 1);
      QCOMPARE(QString::fromStdString(dest->caption()), QString("Dest"));
      QVERIFY(!main().lstFoldersDragOver(md, main().rootNode()));  // already its parent
      QVERIFY(!main().lstFoldersDragOver(md, node(mailbox("Inbox"))));
      QVERIFY(main().lstFoldersDragDrop(md, dest));
    };
    // Five moves with the button down are too few to start a drag and the sixth starts it, so a
    // click with a slightly moving hand does not move a mailbox.
    for (int i = 0; i < 5; ++i) main().lstFoldersMouseMove(true);
    QCOMPARE(drags, 0);
    main().lstFoldersMouseMove(true);
    QCOMPARE(drags, 1);
    QVERIFY(std::filesystem::exists(m_mail + "Dest.FLD/Work.pvm"));
    QVERIFY(!std::filesystem::exists(mailbox("Work")));
    // The selection follows the mailbox to its new path, and its five messages are still listed.
    QCOMPARE(main().focusedFolderNode(), node(m_mail + "Dest.FLD/Work.pvm"));
    QCOMPARE(main().messageModel()->rowCount(), 5);
    // The Inbox cannot be dragged.
    select(mailbox("Inbox"));
    for (int i = 0; i < 10; ++i) main().lstFoldersMouseMove(true);
    // Ten moves would be more than enough for Work, so the unchanged count shows that the Inbox
    // was refused and not that the threshold was missed.
    QCOMPARE(drags, 1);
  }

  void offlineModeAndStatusBarDoubleClick() {
    start();
    QVERIFY(!main().offline());
    main().setRetrievalText("Checking Work...");
    QCOMPARE(main().statusPanel(0)->text(), QString("Checking Work..."));
    main().setRetrievalText("");
    const QRect p2 = main().statusPanel(2)->geometry();
    // The handler gets just an x coordinate and has to find the panel under it, so the centre of
    // the third panel is passed. A double click there switches to offline.
    main().StatusBarDblClick(p2.center().x());
    QVERIFY(main().offline());
    QVERIFY(main().action("&Work offline")->isChecked());
    // A fresh reader on the options file shows that the switch was saved at once and not kept
    // until the window closes.
    QCOMPARE(settings::TIniFile(shell::paths().OptionsFile).readBool("Offline", "WorkOfflineValue", false),
             true);
    QString title;
    prompts().onQuestion = [&](const QString& t, const QString&) {
      title = t;
      return true;
    };
    // Asks under the title "Working offline". The yes given above must both make the call return
    // true and switch the window back online.
    QVERIFY(main().ConfirmGoOnline());
    QCOMPARE(title, QString("Working offline"));
    QVERIFY(!main().offline());
  }

  void closingWritesTheLayoutAndBoldMailboxes() {
    start();
    select(mailbox("Work"));
    // Moves the subject from the first place to the fifth, so the columns between shift left by
    // one. The date therefore stands in place 2 when the layout is saved.
    main().lstMsgs()->header()->moveSection(0, 4);
    QVERIFY(main().close());
    settings::TIniFile ini(shell::paths().OptionsFile);
    QCOMPARE(QString::fromStdString(ini.readString("MainWnd.MessageList", "Column4_Name", "")),
             QString("SubjectColumn"));
    QCOMPARE(QString::fromStdString(ini.readString("MainWnd.MessageList", "Column2_Name", "")),
             QString("DateTimeColumn"));
    QCOMPARE(ini.readInteger("MainWnd.MessageList", "Column2_Sort", -1), 1LL);
    // Work has unread messages, so its path is saved as bold for the next start.
    QVERIFY(ini.valueExists("BoldedFolders", mailbox("Work")));
    // Destroyed before start() runs again, because that call replaces the data module first.
    m_main.reset();
    // The next window restores the column order.
    start();
    // Index 0 is the subject's number in the model, which does not change when columns are moved;
    // visualIndex() gives the place where it is shown.
    QCOMPARE(main().lstMsgs()->header()->visualIndex(0), 4);
  }
};

QTEST_MAIN(TestMainWindow)
#include "tst_main.moc"
