// Drives the composition window, the signature and template windows for
// real; sending goes to the aiosmtpd test server.
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QDropEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QSet>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <memory>
#include <optional>

#include "core/compose/signatures.h"
#include "core/compose/templates.h"
#include "core/mailops/send_mail_session.h"
#include "core/settings/ini_file.h"
#include "core/shell/locations.h"
#include "core/store/data_main.h"
#include "core/store/pv3_message.h"
#include "core/store/qdb_engine.h"
#include "tests/support/server_ports.h"
#include "tests/support/test_context.h"
#include "tests/ui/screenshot.h"
#include "ui/compose/compose_dialogs.h"
#include "ui/compose/compose_message.h"
#include "ui/compose/frm_new_message.h"
#include "ui/compose/frm_signatures.h"
#include "ui/compose/frm_templates.h"
#include "ui/mailops/frm_send_mail.h"
#include "ui/shell/app_context.h"
#include "ui/shell/frm_error_dialog.h"

using namespace parlivo;
using namespace parlivo::compose::ui;
using compose::ComposeKind;
using compose::ComposeRequest;
using Lines = std::vector<std::string>;

namespace {

// Pairs a stored message with its mailbox key, so that a test can tell whether an item was
// replaced, moved or added and not just what it says.
struct Item {
  std::string key;
  store::cPV3Message msg;
};

// Reads a mailbox straight from its file through a TQDB of its own, not through m_data, so the
// tests see what reached the disk. A file that does not exist gives an empty list, which lets
// "nothing was stored" be checked without first creating the mailbox.
std::vector<Item> itemsIn(const std::string& path) {
  std::vector<Item> out;
  if (!QFile::exists(QString::fromStdString(path))) return out;
  store::TQDB db;
  db.setFileName(path);
  std::vector<std::string> keys;
  db.GetKeys(keys);
  for (const auto& k : keys) {
    // ReadMessageItem is given no key, so FindKey has to select the record before it.
    db.FindKey(k);
    Item i{k, {}};
    store::ReadMessageItem(db, true, i.msg);
    out.push_back(i);
  }
  return out;
}

// Fills in just the kind; the other fields keep their defaults. A reply made this way therefore
// depends on the source message provider for its original.
ComposeRequest request(ComposeKind kind) {
  ComposeRequest r;
  r.kind = kind;
  return r;
}

// The main window as the sending code sees it: status calls are dropped, and the state is online
// with going online confirmed, so a send is not held up by the offline question.
class Main : public mailops::MainWindowLink {
 public:
  void SetTrayState(int, const std::string&) override {}
  void setStatusText(int, const std::string&) override {}
  bool offlineMode() const override { return false; }
  bool ConfirmGoOnline() override { return true; }
};

}  // namespace

class TestCompose : public QObject {
  Q_OBJECT
  QTemporaryDir m_servers;
  // Port of the plain SMTP listener. It is known only after initTestCase, and account() writes it
  // into each account section it makes.
  int m_port = 0;
  // Recreated by init() for each test, so mailboxes, accounts, options and signatures do not carry
  // over from one test to the next.
  std::unique_ptr<QTemporaryDir> m_profile;
  // setAppDataModule gets this object as a raw pointer, so cleanup() takes the registration back
  // before it resets the member.
  std::unique_ptr<store::TDataMain> m_data;
  UiErrorReporter m_reporter;
  // The sending windows' paths and reporter.
  std::unique_ptr<parlivo::testing::TestContext> m_ctx;
  // Texts of the error dialogs raised during the current test, in order. An empty list is the
  // check that no error was reported.
  QStringList m_shown;
  // Questions asked during the current test, each as "title|text". insertTextFileAndKeys also
  // records its file dialog filters here.
  QStringList m_questions;
  // Read at the moment a question is asked, not when the hook is installed, so a test can change
  // the answer between two steps.
  QMessageBox::StandardButton m_answer = QMessageBox::Yes;
  Main m_main;
  // Sending windows in order of creation. The QPointers turn null when a window is destroyed, and
  // the tests take that as the sign that the send has ended.
  QList<QPointer<TfrmSendMail>> m_sendWindows;

  // The trailing slash matters: the mailbox names below are appended without a separator.
  std::string mail() const { return (m_profile->path() + "/Mail/").toStdString(); }
  std::string unsent() const { return mail() + "Unsent.pvm"; }
  std::string unfinished() const { return mail() + "Unfinished.pvm"; }
  std::string sentItems() const { return mail() + "Sent Items.pvm"; }
  QString mailOut() const { return m_servers.path() + "/mail"; }
  // Creates a file in the test's profile directory and returns its full path. The bytes are
  // written unchanged, so a test decides about CRLF itself.
  std::string file(const QString& name, const QByteArray& content) {
    const QString path = m_profile->path() + "/" + name;
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(content);
    return path.toStdString();
  }
  // Adds or changes one account section that points at the test server. The file name comes from
  // shell::paths(), so loadPaths must have run first.
  void account(const std::string& name, const std::string& fullName, const std::string& email) {
    settings::TIniFile ini(shell::paths().AccountsFile);
    ini.writeString(name, "Name", fullName);
    ini.writeString(name, "Email", email);
    ini.writeString(name, "SMTPServer", "127.0.0.1");
    ini.writeString(name, "SMTPPort", std::to_string(m_port));
    ini.updateFile();
  }
  // Stores a message through the data module and returns the key it got, or an empty key if the
  // mailbox cannot be opened. A suggested key lets a test place items with equal keys in two
  // mailboxes.
  std::string put(const std::string& path, const store::cPV3Message& m, const std::string& suggested = "") {
    store::TQDB* e = nullptr;
    std::string key;
    if (!m_data->OpenMailbox(path, "test", e)) return key;
    m_data->AddMessage(*e, m, suggested, &key);
    // Each mailbox opened here is given back before returning, so the helper keeps no hold on it
    // when the window under test opens the same one.
    m_data->ReleaseMailbox(e, false);
    return key;
  }
  QStringList envelopes() const {
    QStringList out;
    QDir d(mailOut());
    for (const QString& f : d.entryList({"*.env"}, QDir::Files, QDir::Name)) {
      QFile file(d.filePath(f));
      file.open(QIODevice::ReadOnly);
      for (const QString& line : QString::fromUtf8(file.readAll()).split('\n'))
        if (!line.isEmpty()) out << line;
    }
    return out;
  }
  // Joins the text of all delivered .eml files. A check that something is absent thus covers every
  // message delivered in the current test.
  QString delivered() const {
    QDir d(mailOut());
    QString all;
    for (const QString& f : d.entryList({"*.eml"}, QDir::Files, QDir::Name)) {
      QFile file(d.filePath(f));
      file.open(QIODevice::ReadOnly);
      all += QString::fromUtf8(file.readAll());
    }
    return all;
  }
  // Callers keep the result in a QPointer, because a closed window is deleted behind their back
  // and a plain pointer would dangle.
  TfrmNewMessage* newWindow(const ComposeRequest& r = {}) {
    TfrmNewMessage* w = ComposeMessage(r);
    return w;
  }
  // Carries out pending deleteLater() calls. Qt otherwise leaves them to the event loop, so
  // without this a QPointer to a window that was just closed would still be set.
  static void settle() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

 private slots:
  // The composition window's menus: every item has a mnemonic, and Alt
  // plus the File menu's letters reach their commands.
  void everyMenuItemHasAMnemonic() {
    QPointer<TfrmNewMessage> w = newWindow();
    QStringList missing;
    for (QAction* top : w->menuBar()->actions()) {
      if (!QKeySequence::mnemonic(top->text()).count()) missing << top->text();
      // One set for each menu: the same letter may serve in File and in Edit, but a second use
      // within one menu is reported, since Alt plus that letter would be ambiguous there.
      QSet<int> letters;
      for (QAction* a : top->menu()->actions()) {
        if (a->isSeparator()) continue;
        const QKeySequence m = QKeySequence::mnemonic(a->text());
        if (!m.count())
          missing << a->text();
        else if (letters.contains(m[0].toCombined()))
          missing << a->text() + " (letter taken)";
        else
          letters.insert(m[0].toCombined());
      }
    }
    // The failures are collected first and shown together, so one run names all the offending
    // items.
    QVERIFY2(missing.isEmpty(), qPrintable(missing.join(", ")));
    // Takes away the modified mark, the state in which closing asks whether to save.
    w->setModified(false);
    w->close();
  }

  // Runs once for the whole class. The certificates are made first, in the directory the server is
  // then started with, and the port can be read only after the start script has returned.
  void initTestCase() {
    const QString scripts = QString(PARLIVO_TEST_DATA) + "/../../scripts/test-servers/";
    QVERIFY(QProcess::execute("bash", {scripts + "make-certs.sh", m_servers.path()}) == 0);
    // Ports 0: the server binds ports of its own choice and reports them.
    QVERIFY(QProcess::execute(
                "bash", {scripts + "start-smtp.sh", m_servers.path(), "0", "0", "joe", "pw", "0"}) == 0);
    m_port = parlivo::testing::serverPort((m_servers.path() + "/smtp.ports").toStdString(), "plain");
    QVERIFY(m_port > 0);
  }
  void cleanupTestCase() {
    const QString scripts = QString(PARLIVO_TEST_DATA) + "/../../scripts/test-servers/";
    // Names the same directory as the start script was given, which is how the stop script finds
    // the server belonging to this run.
    QProcess::execute("bash", {scripts + "stop-smtp.sh", m_servers.path()});
  }

  // Runs before each test and each data row. The order counts: the options file must exist before
  // loadPaths, the paths before account(), and the data module and context before the sending
  // windows are installed.
  void init() {
    m_profile = std::make_unique<QTemporaryDir>();
    QDir().mkpath(QString::fromStdString(mail()));
    QDir().mkpath(m_profile->path() + "/Sigs");
    {
      settings::TIniFile opt((m_profile->path() + "/PV35_Options.ini").toStdString());
      opt.writeString("Locations", "Mail", mail());
      opt.writeString("Locations", "Signatures", (m_profile->path() + "/Sigs/").toStdString());
      // Written out before loadPaths below, which is to pick up the mail and signature directories
      // from this file.
      opt.updateFile();
    }
    shell::loadPaths(m_profile->path().toStdString());
    shell::setErrorReporter(&m_reporter);
    m_shown.clear();
    m_questions.clear();
    m_answer = QMessageBox::Yes;
    UiErrorReporter::setDialogHook([this](TfrmErrorDialog& d) { m_shown << d.memMessage()->toPlainText(); });
    // Drops hooks set by an earlier test; several of them capture that test's local variables by
    // reference.
    composeHooks() = {};
    composeHooks().question = [this](const QString& title, const QString& text) {
      m_questions << title + "|" + text;
      return m_answer;
    };
    mailops::setMainWindowLink(&m_main);
    m_data = std::make_unique<store::TDataMain>();
    setAppDataModule(m_data.get());
    m_ctx = std::make_unique<parlivo::testing::TestContext>(m_profile->path().toStdString(), m_reporter);
    installSendMailWindows(*m_data, m_ctx->context);
    m_sendWindows.clear();
    // The sending windows are created inside the code under test, so this hook is how the tests
    // get hold of them.
    TfrmSendMail::setCreatedHook([this](TfrmSendMail& w) { m_sendWindows << QPointer<TfrmSendMail>(&w); });
    QDir out(mailOut());
    // The server directory outlives a single test. Without emptying it, envelopes() and
    // delivered() would mix in the mail of earlier tests.
    for (const QString& f : out.entryList(QDir::Files)) out.remove(f);
    // The account the tests rely on unless they add another, so "Home" is what a new window has to
    // offer.
    account("Home", "Bob Smith", "bob@example.org");
  }
  // Takes things down in the reverse of their dependence: windows go first, while the data module
  // and hooks they may use still exist, and then the registrations. This also runs after a failed
  // check, when windows may still be open.
  void cleanup() {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (qobject_cast<TfrmNewMessage*>(w)) {
        // A window left modified would ask to save on closing, and with the answer Yes it would
        // store a message during the clean-up.
        static_cast<TfrmNewMessage*>(w)->setModified(false);
        w->close();
      }
    for (auto& w : m_sendWindows)
      if (w) delete w.data();
    settle();
    TfrmSendMail::setCreatedHook(nullptr);
    mailops::setSendMailContext({});
    setSourceMessageProvider({});
    composeHooks() = {};
    // The mailboxes are closed while the module is still registered; after that the registration
    // ends, and only then is the object destroyed.
    m_data->CloseAllMailboxes();
    setAppDataModule(nullptr);
    m_data.reset();
    mailops::setMainWindowLink(nullptr);
    shell::setErrorReporter(nullptr);
  }

  // --- sending ------------------------------------------------------------

  void sendNowDeliversEveryRecipientAndTheAttachmentAndFilesInSentItems() {
    const std::string attachment = file("report.txt", "quarterly numbers\n");
    QPointer<TfrmNewMessage> w = newWindow();
    // The list shows "name (address)", while GetSelectedAccountName in other tests gives the bare
    // name.
    QCOMPARE(w->cmbAccounts()->itemText(0), QString("Home (bob@example.org)"));
    QTest::keyClicks(w->edtTo(), "to@example.org");
    QTest::keyClicks(w->edtCC(), "cc@example.org");
    QTest::keyClicks(w->edtBCC(), "hidden@example.org");
    QTest::keyClicks(w->edtSubject(), "Numbers");
    QCOMPARE(w->windowTitle(), QString("Numbers - Message Composition"));
    // The Tab is typed as a key on purpose: it must end up in the text and not move the focus out
    // of the body.
    QTest::keyClicks(w->RichEdit(), "Hello\tthere");
    QCOMPARE(w->RichEdit()->toPlainText(), QString("Hello\tthere"));
    // The panel is hidden until the first attachment arrives. isHidden() tells the widget's own
    // state, regardless of whether its parents are shown.
    QVERIFY(w->attachmentPanel()->isHidden());
    w->AddAttachment(attachment);
    QVERIFY(!w->attachmentPanel()->isHidden());
    QCOMPARE(w->lstAttachments()->item(0)->text(), QString("report.txt"));
    maybeScreenshot(*w, "compose_window");
    w->mnuFile_SendNowClick();
    settle();
    // The composition window is gone as soon as the item is handed over; the transfer itself goes
    // on in the sending window.
    QVERIFY(!w);
    QCOMPARE(m_sendWindows.size(), 1);
    // Keeps the event loop running for up to 20 seconds until the sending window has deleted
    // itself. The server's files and the mailboxes are examined only after that.
    QTRY_VERIFY_WITH_TIMEOUT(!m_sendWindows[0], 20000);
    const QStringList env = envelopes();
    QVERIFY2(env.contains("from bob@example.org"), qPrintable(env.join(";")));
    for (const char* r : {"rcpt to@example.org", "rcpt cc@example.org", "rcpt hidden@example.org"})
      QVERIFY2(env.contains(r), qPrintable(env.join(";")));
    const QString body = delivered();
    QVERIFY(body.contains("Subject: Numbers"));
    QVERIFY(body.contains("From: Bob Smith <bob@example.org>"));
    QVERIFY(body.contains("To: to@example.org"));
    QVERIFY(body.contains("report.txt"));
    // The blind recipient was in the envelope above but must not show up anywhere in the text the
    // others receive.
    QVERIFY(!body.contains("hidden@example.org"));
    // A sent message has to leave Unsent and appear exactly once in Sent Items.
    QVERIFY(itemsIn(unsent()).empty());
    const auto sent = itemsIn(sentItems());
    QCOMPARE(sent.size(), size_t(1));
    QCOMPARE(sent[0].msg.Subject, std::string("Numbers"));
    // The stored item keeps the full path, although the list in the window shows just
    // "report.txt".
    QCOMPARE(sent[0].msg.Attachments, Lines{attachment});
    QVERIFY(m_shown.isEmpty());
  }

  // Entries without an address are named before anything is sent or
  // queued; the window stays, and nothing reaches Unsent or the server.
  void recipientsThatAreNotAddressesStopTheSend_data() {
    // Both send commands need the same check, so the test body runs once for each of them.
    QTest::addColumn<bool>("now");
    QTest::newRow("send now") << true;
    QTest::newRow("send later") << false;
  }

  void recipientsThatAreNotAddressesStopTheSend() {
    QFETCH(bool, now);
    QStringList warnings;
    composeHooks().warning = [&](const QString& t) { warnings << t; };
    QPointer<TfrmNewMessage> w = newWindow();
    QTest::keyClicks(w->edtTo(), "foo, Ann <ann@example.org>");
    QTest::keyClicks(w->edtCC(), "le.net");
    QTest::keyClicks(w->edtSubject(), "Checked");
    if (now)
      w->mnuFile_SendNowClick();
    else
      w->mnuFile_SendLaterClick();
    settle();
    QVERIFY(w && w->isVisible());
    // One warning covers both fields, rather than one for each bad entry.
    QCOMPARE(warnings.size(), 1);
    QVERIFY2(warnings[0].contains("To: foo\nCC: le.net\n"), qPrintable(warnings[0]));
    QVERIFY(!warnings[0].contains("ann@example.org"));
    QVERIFY(itemsIn(unsent()).empty());
    QVERIFY(m_sendWindows.isEmpty());
    // Corrected, it goes.
    w->edtTo()->setText("foo@example.org, Ann <ann@example.org>");
    w->edtCC()->setText("cc@le.net");
    if (now)
      w->mnuFile_SendNowClick();
    else
      w->mnuFile_SendLaterClick();
    settle();
    // The count is still one from the first attempt, so the corrected recipients raised no new
    // warning.
    QCOMPARE(warnings.size(), 1);
    QVERIFY(!w);
    if (now) {
      QCOMPARE(m_sendWindows.size(), 1);
      QTRY_VERIFY_WITH_TIMEOUT(!m_sendWindows[0], 20000);
      const QStringList env = envelopes();
      for (const char* r : {"rcpt foo@example.org", "rcpt ann@example.org", "rcpt cc@le.net"})
        QVERIFY2(env.contains(r), qPrintable(env.join(";")));
    } else {
      QCOMPARE(itemsIn(unsent()).size(), size_t(1));
    }
  }

  // Both mailboxes hold an item under the same key K: the draft in Unfinished, "Other" in Unsent.
  // Moving the draft to Unsent must give it a new key, and the sender must be told that new one.
  // Passing on K would send "Other" instead.
  void sendNowHandsOverTheKeyTheItemGotInUnsent() {
    // The draft sits in Unfinished under a key that Unsent already uses.
    store::cPV3Message draft;
    draft.To = "draft@example.org";
    draft.Subject = "Draft";
    draft.AccountName = "Home";
    const std::string key = put(unfinished(), draft);
    store::cPV3Message other = draft;
    other.To = "other@example.org";
    other.Subject = "Other";
    // Makes sure of the collision: if Unsent had given out a different key, the rest of the test
    // would prove nothing.
    QCOMPARE(put(unsent(), other, key), key);
    // The last argument true ties the window to the stored item, so sending moves it. With false,
    // as in editAsNewThenSaveLeavesTheOriginal, the original stays.
    QPointer<TfrmNewMessage> w = openStoredMessage(draft, unfinished(), key, true);
    w->mnuFile_SendNowClick();
    settle();
    QVERIFY(!w);
    // The emptiness test comes first so that index 0 is not touched before a sending window
    // exists.
    QTRY_VERIFY_WITH_TIMEOUT(!m_sendWindows.isEmpty() && !m_sendWindows[0], 20000);
    QVERIFY(delivered().contains("Subject: Draft"));
    QVERIFY(!delivered().contains("Subject: Other"));
    // "Other" must still be in Unsent, alone and under its old key, which shows that the draft
    // neither replaced it nor was left behind.
    const auto left = itemsIn(unsent());
    QCOMPARE(left.size(), size_t(1));
    QCOMPARE(left[0].key, key);
    QCOMPARE(left[0].msg.Subject, std::string("Other"));
    QVERIFY(itemsIn(unfinished()).empty());
  }

  // If the move to Unsent fails, the user must not lose the message: the window comes back, an
  // error is shown, no sending window opens and the saved item stays in Unfinished.
  void sendNowThatCannotMoveShowsTheWindowAgain() {
    QPointer<TfrmNewMessage> w = newWindow();
    w->edtTo()->setText("a@example.org");
    // Saving first binds the window to an item in Unfinished, so the send has to move an existing
    // item and not add a new one.
    w->mnuFile_SaveClick();
    QVERIFY(w->binding().bound());
    QDir().mkpath(QString::fromStdString(unsent()));  // Unsent cannot be opened
    w->mnuFile_SendNowClick();
    settle();
    QVERIFY(w);
    QVERIFY(w->isVisible());
    QVERIFY(!m_shown.isEmpty());
    QVERIFY(m_sendWindows.isEmpty());
    QCOMPARE(itemsIn(unfinished()).size(), size_t(1));
  }

  // --- storing ------------------------------------------------------------------

  void saveThenSendLaterMovesTheItemUnderTheSameKey() {
    QPointer<TfrmNewMessage> w = newWindow();
    w->edtTo()->setText("a@example.org");
    w->edtSubject()->setText("Later");
    // Filling the edits from code sets the modified mark too, not only typing; saving clears it.
    QVERIFY(w->modified());
    w->mnuFile_SaveClick();
    QVERIFY(!w->modified());
    const auto saved = itemsIn(unfinished());
    QCOMPARE(saved.size(), size_t(1));
    const std::string key = saved[0].key;
    // The whole list is compared, so a plain new message may carry no other header line.
    QCOMPARE(saved[0].msg.HeaderLines, Lines{"X-Mailer-Version: v3.56"});
    QCOMPARE(saved[0].msg.From, std::string("Bob Smith <bob@example.org>"));
    w->mnuFile_SendLaterClick();
    settle();
    QVERIFY(!w);
    QVERIFY(itemsIn(unfinished()).empty());
    const auto queued = itemsIn(unsent());
    QCOMPARE(queued.size(), size_t(1));
    // Unsent had no item under this key, so the item keeps it on the move. A key already in use
    // there leads to a new one, as sendNowHandsOverTheKeyTheItemGotInUnsent shows.
    QCOMPARE(queued[0].key, key);
    QCOMPARE(queued[0].msg.Subject, std::string("Later"));
    QVERIFY(m_sendWindows.isEmpty());
    // A line break that reached an edit is never stored into a header field.
    QPointer<TfrmNewMessage> w2 = newWindow();
    w2->edtTo()->setText("a@example.org,\r\nb@example.org");
    // Were the break kept, the text after it would read as a header field of its own and add a Bcc
    // recipient.
    w2->edtSubject()->setText("Hi\r\nBcc: c@example.org");
    w2->mnuFile_SendLaterClick();
    settle();
    // The new item is recognised by having a key other than the first one's. The flag keeps the
    // loop from passing when no second item was stored at all.
    bool found = false;
    for (const auto& i : itemsIn(unsent()))
      if (i.key != key) {
        found = true;
        QCOMPARE(i.msg.To.find_first_of("\r\n"), std::string::npos);
        QCOMPARE(i.msg.Subject.find_first_of("\r\n"), std::string::npos);
      }
    QVERIFY(found);
  }

  // An opened draft stays bound to its item, so finishing later must overwrite that item: still
  // one entry, the same key, the new body.
  void continueEditingThenFinishLaterReplacesInPlace() {
    store::cPV3Message m;
    m.To = "a@example.org";
    m.Subject = "Draft";
    // Lower case on purpose: the window must still select "Home", as account names are matched
    // without regard to case.
    m.AccountName = "home";
    m.BodyLines = {"first"};
    const std::string key = put(unfinished(), m);
    QPointer<TfrmNewMessage> w = openStoredMessage(m, unfinished(), key, true);
    // Someone who continues a draft starts in the body, whereas an empty new message starts in the
    // To field.
    QCOMPARE(w->focusWidget(), static_cast<QWidget*>(w->RichEdit()));
    QVERIFY(!w->modified());
    QCOMPARE(w->GetSelectedAccountName(), std::string("Home"));
    w->setBodyLines({"first", "second"});
    w->mnuFile_FinishLaterClick();
    settle();
    QVERIFY(!w);
    const auto items = itemsIn(unfinished());
    QCOMPARE(items.size(), size_t(1));
    QCOMPARE(items[0].key, key);
    QCOMPARE(items[0].msg.BodyLines, (Lines{"first", "second"}));
  }

  // Opened as new, the window has no tie to the stored item, so Save adds a second one and the
  // first keeps its subject.
  void editAsNewThenSaveLeavesTheOriginal() {
    store::cPV3Message m;
    m.To = "a@example.org";
    m.Subject = "Original";
    m.BodyLines = {"text"};
    const std::string key = put(unfinished(), m);
    QPointer<TfrmNewMessage> w = openStoredMessage(m, unfinished(), key, false);
    w->edtSubject()->setText("Copy");
    w->mnuFile_SaveClick();
    const auto items = itemsIn(unfinished());
    QCOMPARE(items.size(), size_t(2));
    // The item under the old key must still be "Original"; the other one, whatever its key, must
    // be "Copy".
    for (const auto& i : items) QCOMPARE(i.msg.Subject, std::string(i.key == key ? "Original" : "Copy"));
  }

  // Answering No must leave everything as it was: SaveMessage returns false, the text still counts
  // as modified, the window stays unbound and the mailbox empty. Yes then stores from the same
  // window.
  void emptyToAsksAndNoStoresNothing() {
    QPointer<TfrmNewMessage> w = newWindow();
    w->edtSubject()->setText("No one");
    m_answer = QMessageBox::No;
    QVERIFY(!w->SaveMessage(TfrmNewMessage::Target::Unfinished));
    QCOMPARE(m_questions,
             QStringList{"No destination|The \"To\" field is empty, are you certain you wish to continue?"});
    QVERIFY(w->modified());
    QVERIFY(!w->binding().bound());
    QVERIFY(itemsIn(unfinished()).empty());
    m_answer = QMessageBox::Yes;
    QVERIFY(w->SaveMessage(TfrmNewMessage::Target::Unfinished));
    QCOMPARE(itemsIn(unfinished()).size(), size_t(1));
  }

  // Goes through the three answers to the save question: Cancel keeps the window, Yes stores and
  // closes, No closes without storing.
  void closeConfirmationCancelsSavesOrDiscards() {
    QPointer<TfrmNewMessage> w = newWindow();
    w->edtTo()->setText("a@example.org");
    // Clears the mark that filling To has set, so the question that follows is due to the changed
    // subject alone. To itself is filled so that saving does not ask about an empty recipient.
    w->setModified(false);
    w->edtSubject()->setText("Changed");
    m_answer = QMessageBox::Cancel;
    w->close();
    settle();
    QVERIFY(w && w->isVisible());
    QCOMPARE(m_questions.last(),
             QString("Close confirmation|The message has been modified, would you like to save?"));
    m_answer = QMessageBox::Yes;
    w->close();
    settle();
    QVERIFY(!w);
    QCOMPARE(itemsIn(unfinished()).size(), size_t(1));
    // No closes without saving; the size is kept in "MsgComp".
    QPointer<TfrmNewMessage> w2 = newWindow();
    w2->resize(500, 450);
    w2->edtSubject()->setText("Dropped");
    m_answer = QMessageBox::No;
    w2->close();
    settle();
    QVERIFY(!w2);
    // Still the one item saved with Yes above; the subject "Dropped" was not stored.
    QCOMPARE(itemsIn(unfinished()).size(), size_t(1));
    settings::TIniFile ini(shell::paths().OptionsFile);
    QCOMPARE(ini.readInteger("MsgComp", "Width", 0), 500);
    QCOMPARE(ini.readInteger("MsgComp", "Height", 0), 450);
  }

  // --- set-up ---------------------------------------------------------------------

  void replyAndReplyAllToAReceivedMessage() {
    store::cPV3Message src;
    src.Subject = "Hello";
    src.From = "Ann <ann@example.org>";
    src.FromName = "Ann";
    src.FromAddress = "ann@example.org";
    // With no Reply-To the reply goes to the From address. It is filled in further down to test
    // replying to all.
    src.ReplyTo = "";
    src.AccountName = "Home";
    src.BodyLines = {"Hi", ""};
    src.MessageID = "<hello.1@example.org>";
    src.HeaderLines = {"References: <root@example.org>"};
    // The provider captures src by reference, so a later change to src is what the next reply
    // sees.
    setSourceMessageProvider([&](store::cPV3Message& m) {
      m = src;
      return true;
    });
    QPointer<TfrmNewMessage> w = ComposeMessage(request(ComposeKind::Reply));
    QCOMPARE(w->edtTo()->text(), QString("ann@example.org"));
    QCOMPARE(w->edtSubject()->text(), QString("Re:Hello"));
    // Two empty lines leave room for the answer. Below the heading each original line gets a ">",
    // and an empty one becomes ">" alone.
    QCOMPARE(w->bodyLines(), (Lines{"", "", "Original message from: Ann", ">Hi", ">"}));
    QCOMPARE(w->focusWidget(), static_cast<QWidget*>(w->RichEdit()));
    QCOMPARE(w->RichEdit()->textCursor().position(), 0);
    // Text put in by the set-up does not count as a change, so an untouched reply is not marked as
    // modified.
    QVERIFY(!w->modified());
    QCOMPARE(w->GetSelectedAccountName(), std::string("Home"));
    // The reply keeps the original's thread fields for sending, also when
    // it is opened and queued again.
    const Lines thread{"X-Parlivo-In-Reply-To: <hello.1@example.org>",
                       "X-Parlivo-References: <root@example.org> <hello.1@example.org>"};
    // Looks in Unsent by subject and not by key, so it does not depend on whether queueing again
    // keeps the key.
    auto queuedReply = [this]() -> std::optional<Item> {
      for (const auto& i : itemsIn(unsent()))
        if (i.msg.Subject == "Re:Hello") return i;
      return std::nullopt;
    };
    w->mnuFile_SendLaterClick();
    settle();
    QVERIFY(!w);
    std::optional<Item> queued = queuedReply();
    QVERIFY(queued);
    // Only the last two header lines are compared, because other lines such as the mailer version
    // come before them.
    QCOMPARE(Lines(queued->msg.HeaderLines.end() - 2, queued->msg.HeaderLines.end()), thread);
    QPointer<TfrmNewMessage> again = openStoredMessage(queued->msg, unsent(), queued->key, true);
    again->setBodyLines({"edited"});
    again->mnuFile_SendLaterClick();
    settle();
    queued = queuedReply();
    QVERIFY(queued);
    QCOMPARE(queued->msg.BodyLines, Lines{"edited"});
    QCOMPARE(Lines(queued->msg.HeaderLines.end() - 2, queued->msg.HeaderLines.end()), thread);

    src.ReplyTo = "list@example.org";
    ComposeRequest all = request(ComposeKind::Reply);
    // The recipients for a reply to all are worked out by the caller and passed in the request;
    // they take precedence over the address a plain reply would choose.
    all.to = compose::replyAllRecipients(src);
    QPointer<TfrmNewMessage> w2 = ComposeMessage(all);
    QCOMPARE(w2->edtTo()->text(), QString("ann@example.org,list@example.org"));
    // Without a message to reply to, no window opens.
    setSourceMessageProvider([](store::cPV3Message&) { return false; });
    // ComposeMessage returns null when the provider has no message, so callers must check the
    // result for replies.
    QVERIFY(!ComposeMessage(request(ComposeKind::Reply)));
  }

  void forwardCarriesTheAttachments() {
    store::cPV3Message src;
    src.Subject = "Files";
    src.HasAttachments = true;
    src.Attachments = {file("one.pdf", "1"), file("two.png", "2")};
    src.BodyLines = {"see"};
    {
      settings::TIniFile ini(shell::paths().OptionsFile);
      // With quoting off the body has to stay empty, although the original has the text "see"; the
      // attachments are carried over all the same.
      ini.writeBool("Message", "QuoteForwards", false);
      ini.updateFile();
    }
    // Here the original is passed in directly instead of being fetched through the provider.
    QPointer<TfrmNewMessage> w = ComposeMessage(request(ComposeKind::Forward), &src);
    QCOMPARE(w->attachmentPaths(), src.Attachments);
    QCOMPARE(w->lstAttachments()->count(), 2);
    QCOMPARE(w->edtSubject()->text(), QString("FW:Files"));
    QVERIFY(w->bodyLines().empty());
    // A forward has no recipient yet, so typing starts in To, unlike a reply, which starts in the
    // body.
    QCOMPARE(w->focusWidget(), static_cast<QWidget*>(w->edtTo()));
    w->lstAttachments()->item(0)->setSelected(true);
    w->popAttachments_RemoveClick();
    QCOMPARE(w->attachmentPaths(), Lines{src.Attachments[1]});
    QVERIFY(!w->attachmentPanel()->isHidden());
    // After "one.pdf" is gone, row 0 is "two.png". Removing this last entry must hide the panel
    // again.
    w->lstAttachments()->item(0)->setSelected(true);
    w->popAttachments_RemoveClick();
    QVERIFY(w->attachmentPanel()->isHidden());
  }

  void aSignatureMadeInTheManagerIsInserted() {
    // One hook plays the user in three dialogs, told apart by their type. It is entered again
    // while it runs: the click on Add in the manager opens the editor, and the manager's branch
    // goes on once the editor has been accepted.
    composeHooks().dialog = [this](QDialog& d) {
      if (auto* m = qobject_cast<TfrmSignatures*>(&d)) {
        QVERIFY(!m->btnProperties()->isEnabled());
        QTest::mouseClick(m->btnAdd(), Qt::LeftButton);
        QCOMPARE(m->SignaturesList()->count(), 1);
        QCOMPARE(m->SignaturesList()->item(0)->text(), QString("Formal"));
        QVERIFY(m->btnProperties()->isEnabled());
        maybeScreenshot(*m, "signature_manager");
        m->accept();
      } else if (auto* s = qobject_cast<TfrmSignature*>(&d)) {
        QTest::keyClicks(s->edtName(), "Formal");
        // OK needs both a name and a message, so a name alone must leave it disabled.
        QVERIFY(!s->btnOK()->isEnabled());  // no message yet
        s->memSignature()->setPlainText("Best regards,\nBob");
        QVERIFY(s->btnOK()->isEnabled());
        maybeScreenshot(*s, "signature_editor");
        QTest::mouseClick(s->btnOK(), Qt::LeftButton);
      } else if (auto* c = qobject_cast<TfrmInsertSignature*>(&d)) {
        QCOMPARE(c->memPreview()->toPlainText(), QString("Best regards,\nBob"));
        maybeScreenshot(*c, "signature_chooser");
        c->accept();
      }
    };
    QPointer<TfrmNewMessage> w = newWindow();
    w->action("&Manage signatures")->trigger();
    // The first signature made becomes the default without being asked for.
    QCOMPARE(compose::GetDefaultSignature(), std::string("Formal"));
    w->setBodyLines({"text"});
    w->tbSignaturesClick();
    // The signature goes below the text as two lines and is followed by an empty line.
    QCOMPARE(w->bodyLines(), (Lines{"text", "Best regards,", "Bob", ""}));
    // The menu's entries are brought up to date when it is about to show. Sending the signal by
    // hand has that effect without opening a popup, which would wait for input.
    emit w->signaturesMenu()->aboutToShow();
    QCOMPARE(w->signaturesMenu()->actions().at(0)->text(), QString("Formal (default)"));
    QCOMPARE(w->signaturesMenu()->actions().at(1)->text(), QString("More signatures..."));
    w->mnuInsert_SignatureClick();
    QCOMPARE(w->bodyLines(), (Lines{"text", "Best regards,", "Bob", "", "Best regards,", "Bob", ""}));
    // A second signature of the same name is refused and the dialog stays.
    QStringList warnings;
    composeHooks().warning = [&](const QString& t) { warnings << t; };
    TfrmSignature again(true);
    again.edtName()->setText("Formal");
    again.memSignature()->setPlainText("x");
    again.btnOKClick();
    QCOMPARE(warnings, QStringList{"A signature with this name already exists!"});
    // Rejected is also the result of a QDialog that has not been finished, so this shows that OK
    // did not accept it.
    QCOMPARE(again.result(), int(QDialog::Rejected));
    // No default: the menu says so.
    compose::SetDefaultSignature("");
    emit w->signaturesMenu()->aboutToShow();
    QCOMPARE(w->signaturesMenu()->actions().at(0)->text(), QString("No default signature set/avaliable"));
    QVERIFY(!w->signaturesMenu()->actions().at(0)->isEnabled());
  }

  void aTemplateStartsAMessageWithItsValues() {
    const std::string body = file("start.txt", "Dear team,\r\n\r\n");
    // Nested like the signature test: Add in the manager opens the template editor. The selection
    // dialog comes later, from newMessageFromTemplate.
    composeHooks().dialog = [&](QDialog& d) {
      if (auto* m = qobject_cast<TfrmTemplates*>(&d)) {
        QTest::mouseClick(m->btnAdd(), Qt::LeftButton);
        QCOMPARE(m->lstTemplates()->count(), 1);
        maybeScreenshot(*m, "template_manager");
        m->accept();
      } else if (auto* t = qobject_cast<TfrmTemplate*>(&d)) {
        QCOMPARE(t->cmbFocus()->currentText(), QString("Body"));
        QVERIFY(!t->btnOK()->isEnabled());
        t->edtDescription()->setText("Weekly");
        t->edtSubject()->setText("Weekly report");
        t->edtTo()->setText("team@example.org");
        t->edtCC()->setText("boss@example.org");
        t->cmbAccount()->setCurrentText("Home");
        // Index 1 is the Subject field, which the focus check at the end confirms.
        t->cmbFocus()->setCurrentIndex(1);
        t->edtTextFile()->setText(QString::fromStdString(body));
        maybeScreenshot(*t, "template_editor");
        QTest::mouseClick(t->btnOK(), Qt::LeftButton);
      } else if (auto* s = qobject_cast<TfrmTemplateSelection*>(&d)) {
        QVERIFY(s->btnOK()->isEnabled());
        maybeScreenshot(*s, "template_selection");
        s->accept();
      }
    };
    showTemplateManager(nullptr);
    newMessageFromTemplate(nullptr);
    // No window is handed back here, so it is searched for among the top-level widgets. This
    // relies on cleanup() leaving no composition window from an earlier test.
    TfrmNewMessage* w = nullptr;
    for (QWidget* top : QApplication::topLevelWidgets())
      if (auto* c = qobject_cast<TfrmNewMessage*>(top)) w = c;
    QVERIFY(w);
    QCOMPARE(w->edtTo()->text(), QString("team@example.org"));
    QCOMPARE(w->edtCC()->text(), QString("boss@example.org"));
    QCOMPARE(w->edtSubject()->text(), QString("Weekly report"));
    // "Dear team,\r\n\r\n" has two line ends and gives two lines: the last line end closes a line
    // and does not start another.
    QCOMPARE(w->bodyLines(), (Lines{"Dear team,", ""}));
    QCOMPARE(w->focusWidget(), static_cast<QWidget*>(w->edtSubject()));
    // A text file that cannot be read opens nothing.
    QFile::remove(QString::fromStdString(body));
    // The file is read when the template is launched, not when it is saved, so a file removed in
    // between shows up as an error and a null window.
    QVERIFY(!LaunchTemplate("Weekly"));
    QCOMPARE(m_shown,
             QStringList{"'" + QString::fromStdString(body) +
                         ": No such file or directory' has occured while luanching the template 'Weekly'"});
  }

  // With the focus setting left at its default the caret goes to the body, even though subject and
  // text are empty.
  void aTemplateWithOnlyToFocusesTheBody() {
    compose::cMessageTemplate t;
    t.To = "x@example.org";
    QVERIFY(compose::saveTemplate("Only to", t));
    QPointer<TfrmNewMessage> w = LaunchTemplate("Only to");
    QCOMPARE(w->edtTo()->text(), QString("x@example.org"));
    QCOMPARE(w->focusWidget(), static_cast<QWidget*>(w->RichEdit()));
  }

  // No row is selected by hand, so Properties and Delete work on the row that the manager makes
  // current when it opens.
  void managerPropertiesRenameAndDeleteAsk() {
    QVERIFY(compose::createSignature("One", {"1"}));
    QVERIFY(compose::createSignature("Two", {"2"}));
    composeHooks().dialog = [](QDialog& d) {
      if (auto* s = qobject_cast<TfrmSignature*>(&d)) {
        QCOMPARE(s->edtName()->text(), QString("One"));
        QCOMPARE(s->memSignature()->toPlainText(), QString("1"));
        s->edtName()->setText("First");
        s->memSignature()->setPlainText("1\nmore");
        QTest::mouseClick(s->btnOK(), Qt::LeftButton);
      }
    };
    TfrmSignatures m;
    // This data role holds the flag for the default signature; "One" was created first and so has
    // it.
    QCOMPARE(m.SignaturesList()->item(0)->data(Qt::UserRole + 1).toBool(), true);
    QCOMPARE(m.SignaturesList()->item(1)->data(Qt::UserRole + 1).toBool(), false);
    m.btnPropertiesClick();
    QCOMPARE(m.SignaturesList()->item(0)->text(), QString("First"));
    // Renaming must take the default along, or it would go on naming a signature that no longer
    // exists.
    QCOMPARE(compose::GetDefaultSignature(), std::string("First"));
    m_answer = QMessageBox::No;
    m.btnDeleteClick();
    QCOMPARE(m_questions.last(), QString("Confirmation|Are you certain you wish to delete this signature?"));
    QCOMPARE(m.SignaturesList()->count(), 2);
    m_answer = QMessageBox::Yes;
    m.btnDeleteClick();
    QCOMPARE(m.SignaturesList()->count(), 1);
    // Deleting the default leaves none set; "Two" does not move up in its place.
    QCOMPARE(compose::GetDefaultSignature(), std::string());
    // In place: the caption edit renames the section.
    m.SignaturesList()->item(0)->setText("Second");
    QCOMPARE(compose::signatureNames(), Lines{"Second"});

    compose::cMessageTemplate t;
    QVERIFY(compose::saveTemplate("T", t));
    TfrmTemplates tm;
    m_answer = QMessageBox::Yes;
    tm.btnDeleteClick();
    QCOMPARE(m_questions.last(), QString("Confirmation|Are you certain you wish to delete this template?"));
    QCOMPARE(tm.lstTemplates()->count(), 0);
    // With the last template deleted there is nothing left for Properties to act on.
    QVERIFY(!tm.btnProperties()->isEnabled());
  }

  void droppedFilesBecomeAttachmentsInOrder() {
    const std::string a = file("a.txt", "a");
    const std::string b = file("b.txt", "b");
    QPointer<TfrmNewMessage> w = newWindow();
    QMimeData data;
    data.setUrls(
        {QUrl::fromLocalFile(QString::fromStdString(a)), QUrl::fromLocalFile(QString::fromStdString(b))});
    // The drag enters first: only a window that accepted it gets the drop.
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(w.data(), &enter);
    QVERIFY(enter.isAccepted());
    // Straight to the window's handler: outside a real drag the application
    // would not route a drop to any target.
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    static_cast<QObject*>(w.data())->event(&drop);
    // The order of the dropped URLs is kept, so "a.txt" comes before "b.txt" here.
    QCOMPARE(w->attachmentPaths(), (Lines{a, b}));
    QCOMPARE(w->lstAttachments()->item(1)->text(), QString("b.txt"));
    QVERIFY(!w->attachmentPanel()->isHidden());
  }

  // The rows follow the order of choice: the named account in any case, then the default account,
  // then the first in the list. "Nope" with default "Work" gives "Work"; with the default "Gone",
  // which does not exist, it gives "Home".
  void selectAccountByName_data() {
    QTest::addColumn<QString>("defaultAccount");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("selected");
    QTest::newRow("exact") << ""
                           << "Work"
                           << "Work";
    QTest::newRow("any case") << ""
                              << "wORK"
                              << "Work";
    QTest::newRow("unknown takes the default") << "Work"
                                               << "Nope"
                                               << "Work";
    QTest::newRow("unknown without default takes the first") << ""
                                                             << "Nope"
                                                             << "Home";
    QTest::newRow("unknown default takes the first") << "Gone"
                                                     << ""
                                                     << "Home";
  }
  void selectAccountByName() {
    QFETCH(QString, defaultAccount);
    QFETCH(QString, name);
    QFETCH(QString, selected);
    // Added after "Home", which therefore stays first in the list. The empty full name serves the
    // From check below.
    account("Work", "", "work@example.org");
    {
      settings::TIniFile ini(shell::paths().OptionsFile);
      // Written before the window is created, so the default is in place when the account is
      // looked up.
      ini.writeString("Accounts", "DefaultAccount", defaultAccount.toStdString());
      ini.updateFile();
    }
    TfrmNewMessage* w = new TfrmNewMessage();
    QCOMPARE(w->cmbAccounts()->count(), 2);
    w->SelectAccountByName(name.toStdString());
    QCOMPARE(QString::fromStdString(w->GetSelectedAccountName()), selected);
    // An account without a name sends from its bare address.
    if (selected == "Work") QCOMPARE(w->BuildStoredMessage().From, std::string("work@example.org"));
    w->close();
    settle();
  }

  // --- editing ------------------------------------------------------------------

  void pasteQuotedInsertsQuotedLinesAtTheCaret() {
    QPointer<TfrmNewMessage> w = newWindow();
    w->setBodyLines({"top", "end"});
    // Lines count from zero, so the caret stands at the start of "end" and the pasted lines go in
    // before it.
    w->setCaretLine(1);
    QApplication::clipboard()->setText("a\r\nb");
    w->mnuEdit_PasteQuotedClick();
    QCOMPARE(w->bodyLines(), (Lines{"top", ">a", ">b", "end"}));
    // "top" and its line break take four characters, so position 4 is the start of the first
    // pasted line: the caret stays in front of the insertion.
    QCOMPARE(w->RichEdit()->textCursor().position(), 4);
    w->setBodyLines({"Hello"});
    w->mnuTools_EncodeROT13Click();
    // With nothing selected the whole body is converted; each letter moves 13 places and keeps its
    // case, so H becomes U and e becomes r.
    QCOMPARE(w->bodyLines(), Lines{"Uryyb"});
  }

  void insertTextFileAndKeys() {
    const std::string text = file("insert.txt", "one\r\ntwo\r\n");
    composeHooks().openFiles = [&](const QString& filter, bool several) {
      // Adds a "+" if several files may be chosen. The comparison below has none, so this command
      // must ask for a single file.
      m_questions << filter + (several ? "+" : "");
      return QStringList{QString::fromStdString(text)};
    };
    QPointer<TfrmNewMessage> w = newWindow();
    w->mnuInsert_TextFileClick();
    // The empty line at the end is the one the body started with; the file's last line end pushes
    // it down.
    QCOMPARE(w->bodyLines(), (Lines{"one", "two", ""}));
    QCOMPARE(m_questions, QStringList{"Text files (*.txt);;All files (*.*)"});
    // A path that cannot be read must lead to an error message naming the file.
    composeHooks().openFiles = [](const QString&, bool) { return QStringList{"/nonexistent/x.txt"}; };
    w->mnuInsert_TextFileClick();
    QCOMPARE(m_shown,
             QStringList{"Insert text file has failed because of '/nonexistent/x.txt: No such file or "
                         "directory'"});
    w->RichEdit()->setFocus();
    QTest::keyClick(w->RichEdit(), Qt::Key_Insert);
    QCOMPARE(w->insertPanel()->text(), QString(" OVR "));
    QVERIFY(w->RichEdit()->overwriteMode());
    // Shift+Tab has to leave the body for the subject, although a plain Tab types a tab character
    // there.
    QTest::keyClick(w->RichEdit(), Qt::Key_Backtab, Qt::ShiftModifier);
    QCOMPARE(w->focusWidget(), static_cast<QWidget*>(w->edtSubject()));
  }

  // The toggles are written as soon as they change, without closing the window, and a second
  // window opened next to the first must start with them.
  void viewTogglesAreWrittenAndReadBack() {
    QPointer<TfrmNewMessage> w = newWindow();
    w->action("&CC field")->setChecked(false);
    w->action("&Account information pane")->setChecked(false);
    w->action("Auto-Complete addresses")->setChecked(false);
    QVERIFY(w->ccRow()->isHidden());
    {
      settings::TIniFile ini(shell::paths().OptionsFile);
      QCOMPARE(ini.readString("MsgComp", "CCField", ""), std::string("0"));
      QCOMPARE(ini.readString("MsgComp", "AccountPane", ""), std::string("0"));
      // Stored the other way round: switching completion off writes 1, because the entry records
      // that it is disabled.
      QCOMPARE(ini.readString("Options", "DisableAutoComplete", ""), std::string("1"));
    }
    QPointer<TfrmNewMessage> w2 = newWindow();
    QVERIFY(w2->ccRow()->isHidden());
    // Bcc was not touched, so it must still be shown; hiding CC may not affect it.
    QVERIFY(!w2->bccRow()->isHidden());
    QVERIFY(w2->accountPane()->isHidden());
    QVERIFY(!w2->action("&CC field")->isChecked());
    QVERIFY(!w2->action("Auto-Complete addresses")->isChecked());
    // Without a subject the title has no prefix; with one it reads, for instance, "Numbers -
    // Message Composition".
    QCOMPARE(w2->windowTitle(), QString("Message Composition"));
    QCOMPARE(w2->focusWidget(), static_cast<QWidget*>(w2->edtTo()));
  }
};

// Supplies main() with a QApplication, which the windows need. The moc output is included below it
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestCompose)
#include "tst_compose.moc"
