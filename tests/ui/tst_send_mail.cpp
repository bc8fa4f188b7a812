// Drives the real sending windows against the aiosmtpd test server, and the
// hang-up countdown bar.
#include <QDir>
#include <QLabel>
#include <QPointer>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <memory>

#include "core/mailops/dialup.h"
#include "core/mailops/send_mail_session.h"
#include "core/settings/ini_file.h"
#include "core/shell/locations.h"
#include "core/store/data_main.h"
#include "core/store/pv3_message.h"
#include "core/store/qdb_engine.h"
#include "tests/support/server_ports.h"
#include "tests/support/test_context.h"
#include "tests/ui/screenshot.h"
#include "ui/mailops/frm_send_mail.h"
#include "ui/mailops/hang_up_panel.h"
#include "ui/shell/frm_error_dialog.h"

using namespace parlivo;

namespace {

// Takes the place of the main window and records what the sending code reports. It claims to be
// online and agrees to go online, so sending is never held back by a question.
class Main : public mailops::MainWindowLink {
 public:
  QStringList status;
  int tray = 0;
  void SetTrayState(int picture, const std::string&) override { tray = picture; }
  void setStatusText(int, const std::string& text) override { status << QString::fromStdString(text); }
  bool offlineMode() const override { return false; }
  bool ConfirmGoOnline() override { return true; }
};

// A missing file gives an empty list, so "nothing stored" and "mailbox not created yet" look the
// same to the tests. The result is sorted, so comparisons do not depend on key order.
QStringList subjectsIn(const std::string& path) {
  QStringList out;
  if (!QFile::exists(QString::fromStdString(path))) return out;
  store::TQDB db;
  db.setFileName(path);
  std::vector<std::string> keys;
  db.GetKeys(keys);
  for (const auto& k : keys) {
    // Moves to the record first; ReadMessageItem() is given no key and reads the record the
    // database stands on.
    db.FindKey(k);
    store::cPV3Message m;
    store::ReadMessageItem(db, false, m);
    out << QString::fromStdString(m.Subject);
  }
  out.sort();
  return out;
}

}  // namespace

// One mail server serves all tests, while each test has its own profile, data object and recorded
// windows. A test writes accounts and unsent messages, calls SendUnsentMessages(), and then waits
// on the windows caught by the created hook. Results are checked on both sides: in the mailbox
// files and in the envelopes the server stored.
class TestSendMail : public QObject {
  Q_OBJECT
  QTemporaryDir m_servers;
  // Read from the server's port file in initTestCase(); account() writes it into each account.
  int m_port = 0;
  std::unique_ptr<QTemporaryDir> m_profile;
  std::unique_ptr<store::TDataMain> m_data;
  UiErrorReporter m_reporter;
  // The sending windows' paths and reporter.
  std::unique_ptr<parlivo::testing::TestContext> m_ctx;
  // Titles of the error dialogs that were opened; a clean send must leave it empty.
  QStringList m_shown;
  Main m_main;
  // A QPointer turns null when its window is deleted, which is how the tests see that a window has
  // freed itself. The entry itself stays, so size() counts the windows created, not those still
  // open.
  QList<QPointer<TfrmSendMail>> m_windows;

  std::string mail() const { return (m_profile->path() + "/Mail/").toStdString(); }
  std::string unsent() const { return mail() + "Unsent.pvm"; }
  std::string sentItems() const { return mail() + "Sent Items.pvm"; }
  QString mailOut() const { return m_servers.path() + "/mail"; }

  // Opens and releases the mailbox for every message, so nothing here holds Unsent open when
  // sending starts. The body is derived from the subject.
  void put(const std::string& account, const std::string& subject, const std::string& to,
           const std::string& cc = "", const std::string& bcc = "") {
    store::TQDB* e = nullptr;
    QVERIFY(m_data->OpenMailbox(unsent(), "test", e));
    store::cPV3Message m;
    m.AccountName = account;
    m.Subject = subject;
    m.From = "Me <me@example.org>";
    m.To = to;
    m.CC = cc;
    m.BCC = bcc;
    m.BodyLines = {"Body of " + subject};
    std::string key;
    QVERIFY(m_data->AddMessage(*e, m, "", &key));
    QVERIFY(m_data->ReleaseMailbox(e, false));
  }
  void account(const std::string& name) {
    settings::TIniFile ini(shell::paths().AccountsFile);
    ini.writeString(name, "Email", "me@example.org");
    ini.writeString(name, "SMTPServer", "127.0.0.1");
    ini.writeString(name, "SMTPPort", std::to_string(m_port));
    ini.updateFile();
  }
  // The rcpt lines of every envelope the server stored, one string each.
  QStringList envelopes() const {
    QStringList out;
    QDir d(mailOut());
    for (const QString& f : d.entryList({"*.env"}, QDir::Files, QDir::Name)) {
      QFile file(d.filePath(f));
      file.open(QIODevice::ReadOnly);
      QStringList rcpts;
      for (const QString& line : QString::fromUtf8(file.readAll()).split('\n'))
        if (line.startsWith("rcpt ")) rcpts << line.mid(5);
      out << rcpts.join(",");
    }
    out.sort();
    return out;
  }

 private slots:
  // Runs once, before the first test. The scripts are awaited, so the port file can be read right
  // after the server script returns; a failure here skips all the tests.
  void initTestCase() {
    const QString scripts = QString(PARLIVO_TEST_DATA) + "/../../scripts/test-servers/";
    QVERIFY(QProcess::execute("bash", {scripts + "make-certs.sh", m_servers.path()}) == 0);
    // Three loopback ports free now: STARTTLS, SMTPS and plain.
    // Ports 0: the server binds ports of its own choice and reports them.
    QVERIFY(QProcess::execute(
                "bash", {scripts + "start-smtp.sh", m_servers.path(), "0", "0", "joe", "pw", "0"}) == 0);
    m_port = parlivo::testing::serverPort((m_servers.path() + "/smtp.ports").toStdString(), "plain");
    QVERIFY(m_port > 0);
  }
  void cleanupTestCase() {
    const QString scripts = QString(PARLIVO_TEST_DATA) + "/../../scripts/test-servers/";
    QProcess::execute("bash", {scripts + "stop-smtp.sh", m_servers.path()});
  }

  void init() {
    m_profile = std::make_unique<QTemporaryDir>();
    QDir().mkpath(QString::fromStdString(mail()));
    {
      settings::TIniFile opt((m_profile->path() + "/PV35_Options.ini").toStdString());
      opt.writeString("Locations", "Mail", mail());
      opt.updateFile();
    }
    shell::loadPaths(m_profile->path().toStdString());
    shell::setErrorReporter(&m_reporter);
    m_shown.clear();
    UiErrorReporter::setDialogHook([this](TfrmErrorDialog& d) { m_shown << d.windowTitle(); });
    mailops::setMainWindowLink(&m_main);
    m_main.status.clear();
    m_data = std::make_unique<store::TDataMain>();
    m_ctx = std::make_unique<parlivo::testing::TestContext>(m_profile->path().toStdString(), m_reporter);
    installSendMailWindows(*m_data, m_ctx->context);
    m_windows.clear();
    // Collects windows in the order they are created, which lets the tests use index 0 for the
    // first one.
    TfrmSendMail::setCreatedHook([this](TfrmSendMail& w) { m_windows << QPointer<TfrmSendMail>(&w); });
    QDir out(mailOut());
    // The server outlives the tests, so its earlier output is removed to make envelopes() show
    // only what the current test sent.
    for (const QString& f : out.entryList(QDir::Files)) out.remove(f);
  }
  void cleanup() {
    // Windows go first, while the data object and the link they work with still exist. Those that
    // already freed themselves are null and are skipped.
    for (auto& w : m_windows)
      if (w) delete w.data();
    // Carries out pending deleteLater() calls now instead of at some later turn of the event loop,
    // when the mailboxes would already be closed.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    TfrmSendMail::setCreatedHook(nullptr);
    // Cleared before m_data is destroyed, because the installed context was built on that object.
    mailops::setSendMailContext({});
    m_data->CloseAllMailboxes();
    m_data.reset();
    mailops::setMainWindowLink(nullptr);
    shell::setErrorReporter(nullptr);
  }

  void threeMessagesOfTwoAccountsOpenTwoWindows() {
    account("Home");
    account("Work");
    put("Home", "h1", "a@example.org", "c@example.org", "hidden@example.org");
    put("Work", "w1", "b@example.org");
    put("Home", "h2", "d@example.org");
    QVERIFY(mailops::SendUnsentMessages());
    QCOMPARE(m_windows.size(), 2);
    QCOMPARE(m_windows[0]->windowTitle(), QString("Tobrin Parlivo - Sending mail"));
    maybeScreenshot(*m_windows[0], "send_mail_working");
    // Each account's whole queue, not only the message in hand.
    QStringList done;
    // Polled repeatedly. A window disappears soon after finishing, so its label is copied while
    // the bar stands at 100, and only once per text. The wait also ends when both windows are
    // gone, so a missed label fails in the size check and not by timeout.
    auto collect = [&] {
      for (const auto& w : m_windows)
        if (w && w->barOverall()->value() == 100 && !done.contains(w->lblOverall()->text()))
          done << w->lblOverall()->text();
      return done.size() == 2 || (!m_windows[0] && !m_windows[1]);
    };
    QTRY_VERIFY_WITH_TIMEOUT(collect(), 20000);
    done.sort();
    QCOMPARE(done.size(), 2);
    // After sorting, the single message of Work comes before the two of Home.
    QVERIFY2(
        done[0].startsWith("Overall: message 1 of 1, ") && done[1].startsWith("Overall: message 2 of 2, "),
        qPrintable(done.join(" / ")));
    if (m_windows[0]) maybeScreenshot(*m_windows[0], "send_mail_overall");
    QTRY_VERIFY_WITH_TIMEOUT(!m_windows[0] && !m_windows[1], 20000);
    // Each recipient gets an envelope of its own: h1 has To, CC and BCC, which makes three, and w1
    // and h2 add one each, five in all.
    QCOMPARE(envelopes(), QStringList({"a@example.org", "b@example.org", "c@example.org", "d@example.org",
                                       "hidden@example.org"}));
    QVERIFY(subjectsIn(unsent()).isEmpty());
    QCOMPARE(subjectsIn(sentItems()), QStringList({"h1", "h2", "w1"}));
    QVERIFY(m_main.status.contains(" 2 email(s) sent."));
    QVERIFY(m_main.status.contains(" 1 email(s) sent."));
    QCOMPARE(m_main.tray, mailops::kTrayIdle);
    QVERIFY(m_shown.isEmpty());
  }

  void refusedRecipientStaysUnsentAndShowsErrors() {
    account("Home");
    put("Home", "refused", "refused@example.org");
    mailops::SendUnsentMessages();
    QCOMPARE(m_windows.size(), 1);
    // A plain pointer is enough here, since a window that has errors to show stays open until it
    // is closed.
    TfrmSendMail* w = m_windows[0];
    QTRY_VERIFY_WITH_TIMEOUT(w->session().finished(), 20000);
    QCOMPARE(w->lstErrors()->topLevelItemCount(), 1);
    QCOMPARE(w->lstErrors()->topLevelItem(0)->text(0),
             QString("Err #550: 5.1.1 <refused@example.org>: Recipient address rejected"));
    // The cast gives both sides the same type, which QCOMPARE requires.
    QCOMPARE(w->pages()->currentWidget(), static_cast<QWidget*>(w->lstErrors()));
    QCOMPARE(w->lstQueue()->topLevelItem(0)->data(0, Qt::UserRole).toInt(), mailops::kQueueFailed);
    QVERIFY(w->isVisible());
    QCOMPARE(m_main.tray, mailops::kTrayError);
    QCOMPARE(m_main.status.last(), QString("Error sending mail"));
    QCOMPARE(subjectsIn(unsent()), QStringList({"refused"}));
    QVERIFY(envelopes().isEmpty());
    maybeScreenshot(*w, "send_mail_errors");
    // Closing is always allowed and unregisters the window.
    w->close();
    QVERIFY(!mailops::findSendWindow("home"));
  }

  void stopKeepsTheQueueInUnsent() {
    account("Home");
    put("Home", "s1", "a@example.org");
    put("Home", "s2", "b@example.org");
    // The click lands while the window connects (the pump runs it).
    QTimer::singleShot(0, this, [this] {
      if (!m_windows.isEmpty() && m_windows[0]) QTest::mouseClick(m_windows[0]->btnStop(), Qt::LeftButton);
    });
    // Handles events while connecting, so the zero timer set above fires inside this call and not
    // after it.
    mailops::SendUnsentMessages();
    TfrmSendMail* w = m_windows[0];
    QTRY_VERIFY_WITH_TIMEOUT(w->session().finished(), 20000);
    QCOMPARE(w->lstErrors()->topLevelItem(0)->text(0), QString("Mail transfer cancelled."));
    QVERIFY(w->memLog()->toPlainText().contains("Stopping all tasks"));
    QCOMPARE(subjectsIn(unsent()), QStringList({"s1", "s2"}));
    QVERIFY(envelopes().isEmpty());
    w->close();
  }

  void closingWhileConnectingFreesTheWindowAndKeepsTheMail() {
    account("Home");
    put("Home", "c1", "a@example.org");
    put("Home", "c2", "b@example.org");
    QTimer::singleShot(0, this, [this] {
      if (!m_windows.isEmpty() && m_windows[0]) m_windows[0]->close();
    });
    mailops::SendUnsentMessages();
    // Holds even if the window is already gone, because its entry stays in the list as a null
    // pointer.
    QCOMPARE(m_windows.size(), 1);
    QTRY_VERIFY_WITH_TIMEOUT(!m_windows[0], 5000);
    QVERIFY(mailops::sendWindows().empty());
    QCOMPARE(subjectsIn(unsent()), QStringList({"c1", "c2"}));
    QVERIFY(envelopes().isEmpty());
    QTest::qWait(1500);  // no timer of the freed window may fire
  }

  void hangUpPanelCountsDownAndAClickKeepsTheConnection() {
    QStringList calls;
    // Replaces the real command with a recorder. It keeps only the last argument of each call and
    // answers with one active connection whose identifier is "u-1".
    mailops::setDialUpRunner([&](const std::vector<std::string>& argv, std::string* out) {
      calls << QString::fromStdString(argv.back());
      if (out) *out = "Modem:u-1:gsm:ttyUSB0\n";
      return 0;
    });
    mailops::LoadDialUpLibrary();
    mailops::dialUpAvailable();
    // Drops whatever the two set-up calls ran, so that only commands of the countdown are counted.
    calls.clear();
    QWidget host;
    auto* layout = new QVBoxLayout(&host);
    layout->addStretch(1);
    // Must exist before the countdown starts: StartHangUpCountdown() is given no panel, yet this
    // one has to appear.
    auto* panel = new HangUpPanel(&host);
    layout->addWidget(panel);
    host.resize(520, 120);
    host.show();
    // The host is already shown, so the panel is hidden by its own choice until a countdown
    // begins.
    QVERIFY(!panel->isVisible());
    mailops::StartHangUpCountdown();
    QVERIFY(panel->isVisible());
    QCOMPARE(panel->HangUpCountLabel()->text(),
             QString("Hanging up in 5 seconds... (click to preserve connection)"));
    maybeScreenshot(host, "hang_up_panel");
    QTest::mouseClick(panel->HangUpCountLabel(), Qt::LeftButton);
    QVERIFY(!panel->isVisible());
    QVERIFY(!panel->HangUpTimer()->isActive());
    QTest::qWait(1300);
    QVERIFY(calls.isEmpty());

    // Left alone, it hangs up about five seconds later.
    panel->HangUpTimer()->setInterval(50);
    mailops::StartHangUpCountdown();
    QTRY_VERIFY_WITH_TIMEOUT(!panel->isVisible(), 2000);
    // First the active connections are listed, then the identifier found in the second field of
    // the answer is used to hang up.
    QCOMPARE(calls, QStringList({"--active", "u-1"}));
    // The recorder refers to the local list, so it must be removed before the test returns.
    mailops::setDialUpRunner(nullptr);
  }
};

QTEST_MAIN(TestSendMail)
#include "tst_send_mail.moc"
