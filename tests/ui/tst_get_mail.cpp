// The retrieval window driven for real, offscreen, against a private Dovecot.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <filesystem>
#include <fstream>

#include "core/mailops/accounts.h"
#include "core/settings/ini_file.h"
#include "core/settings/protected_value.h"
#include "core/shell/locations.h"
#include "core/store/data_main.h"
#include "core/store/qdb_engine.h"
#include "tests/support/recorded_errors.h"
#include "tests/support/server_ports.h"
#include "tests/support/test_context.h"
#include "tests/ui/screenshot.h"
#include "ui/mailops/frm_account_properties.h"
#include "ui/mailops/frm_certificate.h"
#include "ui/mailops/frm_get_mail.h"
#include "ui/shell/app_context.h"

using namespace parlivo;
namespace fs = std::filesystem;

// One Dovecot and one profile serve all the tests here. A test sets the server's contents with
// fillServer(), starts a check through StartMailCheck, and follows the window until it closes or
// its session is finished. Accounts added by a test are erased at its end, but the Inbox is not
// emptied, so the count of 3 in checkFetchesAndCloses relies on that test running first. Qt Test
// runs the slots in the order they are declared.
class TestGetMailWindow : public QObject {
  Q_OBJECT
  QTemporaryDir m_servers;
  QTemporaryDir m_profile;
  // Both ports are known only once Dovecot runs: initTestCase reads them from the file the start
  // script writes.
  int m_pop3 = 0;
  int m_pop3s = 0;
  QString m_scripts = QString(PARLIVO_TEST_DATA) + "/../../scripts/test-servers/";
  std::unique_ptr<store::TDataMain> m_data;
  // The retrieval windows' paths and reporter.
  parlivo::testing::RecordedErrors m_errors;
  // Built from m_errors, which is declared before it and is therefore destroyed after it.
  std::unique_ptr<parlivo::testing::TestContext> m_ctx;

  // Counts both folders because a Maildir server moves a message from new to cur once it has seen
  // it. A message that was fetched but not deleted would still be counted.
  int serverCount() {
    int n = 0;
    const std::string maildir = m_servers.path().toStdString() + "/home/joe/Maildir/";
    for (const char* sub : {"new", "cur"})
      for (const auto& e : fs::directory_iterator(maildir + sub)) n += e.is_regular_file();
    return n;
  }

  // Empties the mailbox before writing, so the number on the server afterwards is count, whatever
  // the test before left there.
  void fillServer(int count) {
    const std::string maildir = m_servers.path().toStdString() + "/home/joe/Maildir/";
    for (const char* sub : {"new", "cur"})
      for (const auto& e : fs::directory_iterator(maildir + sub)) fs::remove(e.path());
    for (int i = 0; i < count; ++i) {
      std::string text = "From: ann@example.org\r\nSubject: note " + std::to_string(i) + "\r\n\r\nbody\r\n";
      // The names differ by i, and S= gives the size in bytes, which Dovecot takes from the name.
      // For i = 2 the text has 48 bytes and the name is 1200000002.M2P1.ui,S=48. If the text
      // changes, the size has to follow it, which is why it is computed.
      std::string name = maildir + "new/" + std::to_string(1200000000 + i) + ".M" + std::to_string(i) +
                         "P1.ui,S=" + std::to_string(text.size());
      // Binary mode keeps the CRLF line ends as they are, so the file is as long as its name says.
      // The temporary stream closes the file at the end of this statement, before the owner is
      // changed.
      std::ofstream(name, std::ios::binary) << text;
      // Only root can give a file to another user, so an ordinary run leaves the owner alone.
      if (::geteuid() == 0) (void)::chown(name.c_str(), 65534, 65534);
    }
  }

 private slots:
  // The order counts: the certificates come before the server, the server before its ports are
  // read, and the options file is on disk before loadPaths is called. AccountsFile can be used
  // only after that.
  void initTestCase() {
    const QString dir = m_servers.path();
    QCOMPARE(std::system(("bash \"" + m_scripts + "make-certs.sh\" \"" + dir + "\"").toUtf8().constData()),
             0);
    // Ports 0: the script picks free ones (retrying a lost race) and reports them.
    QCOMPARE(std::system(("bash \"" + m_scripts + "start-dovecot.sh\" \"" + dir + "\" 0 0 joe 'pw123'")
                             .toUtf8()
                             .constData()),
             0);
    m_pop3 = parlivo::testing::serverPort((dir + "/dovecot.ports").toStdString(), "pop3");
    m_pop3s = parlivo::testing::serverPort((dir + "/dovecot.ports").toStdString(), "pop3s");
    QVERIFY(m_pop3 > 0 && m_pop3s > 0);
    const std::string p = m_profile.path().toStdString() + "/";
    fs::create_directories(p + "Mail");
    settings::TIniFile opts(p + "PV35_Options.ini");
    opts.writeString("Locations", "Mail", p + "Mail/");
    opts.writeString("Locations", "Attachments", p + "Attachments/");
    QVERIFY(opts.updateFile());
    // Points the key file into the temporary profile before ScrambleText is called below, so the
    // test does not work with the key of the user who runs it.
    shell::setUserKeyPath(p + "user.key");
    shell::loadPaths(p);
    m_ctx = std::make_unique<parlivo::testing::TestContext>(p, m_errors);
    settings::TIniFile acc(shell::paths().AccountsFile);
    acc.writeString("Home", "POP3Server", "127.0.0.1");
    // The Home account uses the plain POP3 port, so the tests with it bring up no certificate
    // question.
    acc.writeInteger("Home", "POP3Port", m_pop3);
    acc.writeString("Home", "UserID", "joe");
    acc.writeString("Home", "Password", shell::ScrambleText("pw123"));
    QVERIFY(acc.updateFile());
    m_data = std::make_unique<store::TDataMain>();
    setAppDataModule(m_data.get());
  }

  void cleanupTestCase() {
    std::system(
        ("bash \"" + m_scripts + "stop-dovecot.sh\" \"" + m_servers.path() + "\"").toUtf8().constData());
    setAppDataModule(nullptr);
    m_data->CloseAllMailboxes();
  }

  void checkFetchesAndCloses() {
    fillServer(3);
    StartMailCheck(m_ctx->context, "", {}, false, false, false);
    // The window deletes itself when it closes. QPointer then turns null, which is how the tests
    // notice the closing; a plain pointer would be left dangling.
    QPointer<TfrmGetMail> w = TfrmGetMail::instance();
    QVERIFY(w);
    QCOMPARE(w->windowTitle(), QString("Get Mail - Tobrin Parlivo"));
    QCOMPARE(w->lstTasks()->topLevelItem(0)->text(0), QString("Check mail on account 'Home'"));
    // A second start only brings the window forward.
    StartMailCheck(m_ctx->context, "", {}, false, false, false);
    QCOMPARE(TfrmGetMail::instance(), w.data());
    maybeScreenshot(*w, "get_mail_window");
    // The whole account's progress, not only the message in hand.
    QTRY_VERIFY_WITH_TIMEOUT(w.isNull() || w->barOverall()->value() == 100, 20000);
    // The wait above also ends when the window has gone. This tells a window that reached 100
    // percent from one that closed before the test could read its label.
    QVERIFY(!w.isNull());
    QVERIFY2(w->lblOverall()->text().startsWith("Overall: message 3 of 3, "),
             qPrintable(w->lblOverall()->text()));
    maybeScreenshot(*w, "get_mail_overall");
    QTRY_VERIFY_WITH_TIMEOUT(w.isNull(), 20000);  // closes itself after a clean check
    QVERIFY(!TfrmGetMail::instance());
    store::TQDB* inbox = nullptr;
    // Looks into the mailbox itself: the window reporting three messages does not prove that they
    // were stored.
    QVERIFY(m_data->OpenMailbox(shell::paths().MailFolder + "Inbox.pvm", "test", inbox));
    QCOMPARE(inbox->Count(), 3);
    m_data->ReleaseMailbox(inbox, false);
  }

  void errorsKeepTheWindowOpen() {
    settings::TIniFile acc(shell::paths().AccountsFile);
    // An empty server name is enough to make the account incomplete. It is skipped with an error
    // and never reaches the server.
    acc.writeString("Broken", "POP3Server", "");
    QVERIFY(acc.updateFile());
    fillServer(0);
    // Unlike the other calls, this one asks for a hidden start, so the visible window below can
    // only come from the error.
    StartMailCheck(m_ctx->context, "Broken", {}, false, true, false);
    QPointer<TfrmGetMail> w = TfrmGetMail::instance();
    QVERIFY(w);
    QTRY_VERIFY_WITH_TIMEOUT(w->session().finished(), 10000);
    QVERIFY(w->isVisible());  // hidden at start, shown with its errors
    QCOMPARE(w->pages()->currentIndex(), 2);
    QCOMPARE(w->lstErrors()->topLevelItem(0)->text(0),
             QString("Account 'Broken' in %1 is missing information. Skipped.")
                 .arg(QString::fromStdString(shell::paths().AccountsFile)));
    maybeScreenshot(*w, "get_mail_errors");
    // A window with errors does not close itself. It has to be gone before the next test, or
    // StartMailCheck would bring this one forward instead of opening a new one.
    w->close();
    QTRY_VERIFY(w.isNull());
    acc.eraseSection("Broken");
    QVERIFY(acc.updateFile());
  }

  // An untrusted certificate (the test CA is not in the trust store): the
  // real dialog is asked, "Trust" stores the fingerprint and the check goes
  // on; the next check asks nothing; a changed certificate asks again with
  // the warning; Cancel refuses; Forget in the account's properties removes
  // the trust.
  void untrustedCertificateIsAskedAndRemembered() {
    installCertificateQuestion();
    settings::TIniFile acc(shell::paths().AccountsFile);
    acc.writeString("Secure", "POP3Server", "127.0.0.1");
    // The TLS port, unlike Home, so the server presents its certificate.
    acc.writeInteger("Secure", "POP3Port", m_pop3s);
    acc.writeInteger("Secure", "POP3Security", 2);
    acc.writeString("Secure", "UserID", "joe");
    acc.writeString("Secure", "Password", shell::ScrambleText("pw123"));
    QVERIFY(acc.updateFile());

    // Answers the dialog once it is up; records what it showed.
    struct Seen {
      // Number of dialogs answered; 0 shows that the check went through without asking.
      int count = 0;
      QString fingerprint, subject, issuer, host, reason, server;
      bool changedShown = false;
    };
    // The dialog is modal and holds up the test code while it is open, so a timer has to answer it
    // from within the event loop. The timer ends after one dialog. If none comes up it keeps
    // polling, and the caller has to delete it. It writes to seen by reference, so seen must live
    // as long as the timer does.
    auto answer = [this](Seen& seen, bool trust, const QString& shot) {
      auto* poll = new QTimer(this);
      connect(poll, &QTimer::timeout, this, [&seen, trust, shot, poll] {
        auto* dlg = qobject_cast<TfrmCertificate*>(QApplication::activeModalWidget());
        if (!dlg) return;
        // deleteLater, because the timer is still inside its own timeout signal here and must not
        // be destroyed before the handler returns.
        poll->deleteLater();
        ++seen.count;
        seen.fingerprint = dlg->field("SHA-256 fingerprint");
        seen.subject = dlg->field("Subject");
        seen.issuer = dlg->field("Issuer");
        seen.host = dlg->field("Host name");
        seen.reason = dlg->field("Reason");
        seen.server = dlg->field("Server");
        // Asks whether the label is shown within the dialog, without depending on whether the
        // dialog itself is on screen.
        seen.changedShown = dlg->lblChanged()->isVisibleTo(dlg);
        maybeScreenshot(*dlg, shot);
        QTest::mouseClick(trust ? dlg->btnTrust() : dlg->btnCancel(), Qt::LeftButton);
      });
      poll->start(20);
      return poll;
    };
    // Runs one check on the Secure account and returns its error lines, or an empty string when it
    // went cleanly. "no window" and "hung" are returned as text too, so a comparison with the
    // empty string fails with the cause in its output.
    auto check = [this] {
      StartMailCheck(m_ctx->context, "Secure", {}, false, false, false);
      QPointer<TfrmGetMail> w = TfrmGetMail::instance();
      if (!w) return QString("no window");
      if (!QTest::qWaitFor([&] { return w.isNull() || w->session().finished(); }, 20000))
        return QString("hung");
      QString errors;
      // A clean check may have closed the window by now; only one that is still there has errors
      // to read and needs closing.
      if (w) {
        for (int i = 0; i < w->lstErrors()->topLevelItemCount(); ++i)
          errors += w->lstErrors()->topLevelItem(i)->text(0) + "\n";
        w->close();
      }
      return errors;
    };
    // Opens the accounts file anew on each call, so it sees what the program has written since and
    // not the values loaded into acc.
    auto stored = [] {
      return settings::TIniFile(shell::paths().AccountsFile).readString("Secure", "POP3TrustedCert", "");
    };

    fillServer(2);
    Seen first;
    // The timer deletes itself once it has answered, so it is held in a QPointer and not in a
    // plain pointer.
    QPointer<QTimer> poll = answer(first, true, "certificate_dialog");
    QCOMPARE(check(), QString());
    QCOMPARE(first.count, 1);
    QCOMPARE(first.subject, QString("CN=localhost"));
    QCOMPARE(first.issuer, QString("CN=Parlivo Test CA"));
    QCOMPARE(first.host, QString("matches 127.0.0.1"));
    QCOMPARE(first.reason, QString("unable to get local issuer certificate"));
    QCOMPARE(first.server, QString("127.0.0.1:%1").arg(m_pop3s));
    QVERIFY(!first.changedShown);
    const std::string fp = stored();
    // A SHA-256 value has 32 bytes: 64 hex digits and 31 colons between them make 95 characters.
    QCOMPARE(fp.size(), size_t(95));
    // The dialog shows the fingerprint on two lines of 16 bytes, with a line break in place of the
    // middle colon. The first 16 bytes take 32 digits and 15 colons, 47 characters, so that colon
    // is at index 47. Taking out the break on one side and the colon on the other makes the two
    // equal.
    QCOMPARE(first.fingerprint.remove('\n'), QString::fromStdString(fp).remove(47, 1));
    QCOMPARE(serverCount(), 0);  // fetched and deleted: the check went on

    // The same certificate: nothing is asked.
    fillServer(1);
    Seen second;
    poll = answer(second, true, "unused");
    QCOMPARE(check(), QString());
    QCOMPARE(second.count, 0);
    // No dialog came, so this timer is still polling. Left alive, it would press Trust in the next
    // dialog, where Cancel is wanted.
    delete poll.data();

    // Another certificate was trusted before: asked with the warning; Cancel refuses.
    const std::string other =
        "00:11:22:33:44:55:66:77:88:99:AA:BB:CC:DD:EE:FF:00:11:22:33:44:55:66:77:88:99:AA:BB:CC:DD:EE:FF";
    // The server keeps its certificate; only the stored fingerprint is replaced. To the program
    // this looks the same as a server whose certificate has changed.
    QVERIFY(mailops::setTrustedCertificate("Secure", false, other));
    fillServer(1);
    Seen changed;
    answer(changed, false, "certificate_changed");
    const QString errors = check();
    QCOMPARE(changed.count, 1);
    QVERIFY(changed.changedShown);
    QVERIFY2(
        errors.contains("Certificate refused: unable to get local issuer certificate (SHA-256 fingerprint " +
                        QString::fromStdString(fp) + ")"),
        qPrintable(errors));
    // Cancel neither replaces the fingerprint trusted before nor fetches anything: the one message
    // stays on the server.
    QCOMPARE(stored(), other);
    QCOMPARE(serverCount(), 1);

    // Forget in the account's "Trusted certificates" box.
    {
      // The button turning itself off shows that the click was taken. The accounts file is checked
      // after OK has been pressed and the window is destroyed.
      TfrmAccountProperties props("Secure");
      auto* forget = props.findChild<QPushButton*>("btnForgetPOP3Cert");
      QVERIFY(forget && forget->isEnabled());
      QTest::mouseClick(forget, Qt::LeftButton);
      QVERIFY(!forget->isEnabled());
      QTest::mouseClick(props.btnOK(), Qt::LeftButton);
    }
    QCOMPARE(stored(), std::string());
    // Read afresh, because acc was loaded before the trusted certificate was stored, replaced and
    // forgotten in the same file.
    settings::TIniFile after(shell::paths().AccountsFile);
    after.eraseSection("Secure");
    QVERIFY(after.updateFile());
  }

  // Needs no server: the prompt is built directly and its buttons are clicked without running it
  // as a dialog. Both clicks go to the same object, and answer() follows the latest one.
  void sizePromptButtons() {
    mailops::ExceedingSizeInfo info{500, "ann@example.org", "Big one", "joe@example.org", "today", 900000};
    TfrmExceedingSizePrompt p(info);
    QCOMPARE(p.windowTitle(), QString("Message exceeds allowable size"));
    maybeScreenshot(p, "exceeding_size_prompt");
    QCOMPARE(p.answer(), mailops::ExceedingSizeAnswer::SkipIt);  // closing otherwise counts as Skip
    QTest::mouseClick(p.btnErase(), Qt::LeftButton);
    QCOMPARE(p.answer(), mailops::ExceedingSizeAnswer::EraseFromServer);
    QTest::mouseClick(p.btnFetch(), Qt::LeftButton);
    QCOMPARE(p.answer(), mailops::ExceedingSizeAnswer::Fetch);
  }
};

QTEST_MAIN(TestGetMailWindow)
#include "tst_get_mail.moc"
