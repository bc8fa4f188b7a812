// The preview window driven for real, offscreen, against a private Dovecot:
// fetching, clicking rows of a sorted list, erasing, closing, Ctrl+A and
// the download hand-over, and the window without accounts.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QAction>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>
#include <QTreeWidget>
#include <algorithm>
#include <filesystem>
#include <fstream>

#include "core/mailops/get_mail_session.h"
#include "core/settings/ini_file.h"
#include "core/settings/protected_value.h"
#include "core/shell/locations.h"
#include "core/shell/logs.h"
#include "core/store/data_main.h"
#include "tests/support/recorded_errors.h"
#include "tests/support/server_ports.h"
#include "tests/support/test_context.h"
#include "tests/ui/screenshot.h"
#include "ui/mailops/frm_get_mail.h"
#include "ui/mailops/frm_preview_mail.h"
#include "ui/shell/app_context.h"

using namespace parlivo;
namespace fs = std::filesystem;

namespace {}  // namespace

// Runs the mail preview window against a local POP3 server whose mailbox is a directory the tests
// fill and read directly. Server, profile, error recorder and context are set up once and shared
// by the tests, which run in the order they are declared. A typical test fills the mailbox,
// fetches the headers, works the window through clicks, keys or actions, and then compares the
// list with the files left on the server. Hooks on the window stand in for the confirmation and
// for the download. The windows live on the heap and delete themselves on closing, which the tests
// see as a QPointer turning null.
class TestPreviewMailWindow : public QObject {
  Q_OBJECT
  QTemporaryDir m_servers;
  QTemporaryDir m_profile;
  int m_pop3 = 0;
  // Grows by 100 with each fill, so message file names don't recur from one test to the next as
  // long as a fill has at most 100 subjects.
  int m_serial = 0;
  QString m_scripts = QString(PARLIVO_TEST_DATA) + "/../../scripts/test-servers/";
  testing::RecordedErrors m_errors{parlivo::testing::RecordedErrors::Path::ThroughErrorsLog};
  // Created in initTestCase, after the paths are loaded. Being declared after m_errors, it is
  // destroyed before the recorder it was given.
  std::unique_ptr<parlivo::testing::TestContext> m_ctx;

  std::string maildir() const { return m_servers.path().toStdString() + "/home/joe/Maildir/"; }

  // Empties both mailbox directories, then writes one message per subject. The position in the
  // vector becomes the message number on the server, so subjects[0] is message 1.
  void fillServer(const std::vector<std::string>& subjects) {
    for (const char* sub : {"new", "cur"})
      for (const auto& e : fs::directory_iterator(maildir() + sub)) fs::remove(e.path());
    m_serial += 100;
    for (size_t i = 0; i < subjects.size(); ++i) {
      std::string text =
          "From: Ann Example <ann@example.org>\r\nTo: joe@example.org\r\nSubject: " + subjects[i] +
          "\r\nDate: Tue, 22 Dec 2026 10:00:00 +0000\r\n\r\nbody\r\n";
      // The leading number rises with i, which keeps the server's listing in the order of the
      // subjects. In the first fill, message 0 starts with 1400000100 and message 1 with
      // 1400000101. The S= part states the size in bytes, so it has to match the text exactly; the
      // binary mode below keeps the line ends as they are.
      std::string name = maildir() + "new/" + std::to_string(1400000000 + m_serial + static_cast<int>(i)) +
                         ".M" + std::to_string(i) + "P1.ui,S=" + std::to_string(text.size());
      std::ofstream(name, std::ios::binary) << text;
      // Files created by root would belong to root, so in that case they are handed to uid and gid
      // 65534.
      if (::geteuid() == 0) (void)::chown(name.c_str(), 65534, 65534);
    }
  }

  // Looks in both directories because the server moves messages from new to cur once it has seen
  // them. The result is sorted, since directory iteration has no fixed order.
  QStringList subjectsOnServer() {
    QStringList out;
    for (const char* sub : {"new", "cur"})
      for (const auto& e : fs::directory_iterator(maildir() + sub)) {
        std::ifstream in(e.path());
        // getline leaves the '\r' on the line. For "Subject: alpha\r" it sits at index 14, and 14
        // - 9 gives the five characters of "alpha".
        for (std::string line; std::getline(in, line);)
          if (line.rfind("Subject: ", 0) == 0)
            out << QString::fromStdString(line.substr(9, line.find('\r') - 9));
      }
    out.sort();
    return out;
  }

  // visualItemRect returns viewport coordinates, so the click goes to the viewport and not to the
  // list itself. The row has to be scrolled into view.
  static void clickRow(QTreeWidget* list, int row) {
    QTreeWidgetItem* item = list->topLevelItem(row);
    QRect r = list->visualItemRect(item);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, r.center());
  }

  // Column 0 as "1" (flagged) and "0"; the others as their texts.
  static QStringList column(QTreeWidget* list, int col) {
    QStringList out;
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
      QTreeWidgetItem* item = list->topLevelItem(i);
      out << (col == 0 ? QString(item->checkState(0) == Qt::Checked ? "1" : "0") : item->text(col));
    }
    return out;
  }

  TfrmPreviewMail* openAndFetch() {
    auto* w = new TfrmPreviewMail(m_ctx->context);
    w->show();
    w->FormShow();
    QTest::mouseClick(w->btnFetch(), Qt::LeftButton);
    // The QTRY macro contains a plain return, which would not compile in a function that returns a
    // pointer; the lambda gives it a void function to leave. After a timeout the failure is
    // recorded and the window is still returned.
    [&] { QTRY_COMPARE_WITH_TIMEOUT(w->lblStatus()->text(), QString("All headers retrieved."), 15000); }();
    return w;
  }

 private slots:
  void initTestCase() {
    const QString dir = m_servers.path();
    QCOMPARE(std::system(("bash \"" + m_scripts + "make-certs.sh\" \"" + dir + "\"").toUtf8().constData()),
             0);
    // Ports 0: the script picks free ones (retrying a lost race) and reports them.
    QCOMPARE(std::system(("bash \"" + m_scripts + "start-dovecot.sh\" \"" + dir + "\" 0 0 joe 'pw123'")
                             .toUtf8()
                             .constData()),
             0);
    // The script chose the port, so it is read back from the file in the server directory.
    m_pop3 = parlivo::testing::serverPort((dir + "/dovecot.ports").toStdString(), "pop3");
    QVERIFY(m_pop3 > 0);
    const std::string p = m_profile.path().toStdString() + "/";
    shell::setUserKeyPath(p + "user.key");
    shell::loadPaths(p);
    m_ctx = std::make_unique<parlivo::testing::TestContext>(p, m_errors);
  }

  // The server works inside m_servers, so it is stopped before that directory is removed along
  // with the test object.
  void cleanupTestCase() {
    std::system(
        ("bash \"" + m_scripts + "stop-dovecot.sh\" \"" + m_servers.path() + "\"").toUtf8().constData());
  }

  // Runs first, before any account exists.
  void withoutAccountsTheWindowCloses() {
    QPointer<TfrmPreviewMail> w = new TfrmPreviewMail(m_ctx->context);
    w->show();
    w->FormShow();
    QCOMPARE(m_errors.shown, std::vector<std::string>{"Cannot preview mail - no accounts present!"});
    QTRY_VERIFY(w.isNull());
    // The recorder is shared, so an expected error has to be cleared or a later check for an empty
    // list would fail.
    m_errors.shown.clear();

    // The account written here serves all later tests, which therefore depend on this one having
    // run. The password is stored in scrambled form.
    settings::TIniFile acc(shell::paths().AccountsFile);
    acc.writeString("Home", "POP3Server", "127.0.0.1");
    acc.writeInteger("Home", "POP3Port", m_pop3);
    acc.writeString("Home", "UserID", "joe");
    acc.writeString("Home", "Password", shell::ScrambleText("pw123"));
    QVERIFY(acc.updateFile());
  }

  // Alt+letter presses the buttons, Enter presses "Fetch headers".
  void keysPressTheButtons() {
    fillServer({"one", "two"});
    QPointer<TfrmPreviewMail> w = new TfrmPreviewMail(m_ctx->context);
    w->show();
    w->FormShow();
    w->activateWindow();
    // Shortcuts and focus need an active window, so the key presses wait for it.
    QVERIFY(QTest::qWaitForWindowActive(w));
    QSignalSpy fetched(w->btnFetch(), &QPushButton::clicked);
    // Enter is sent to the account box, not to the button, to show that it starts the fetch from
    // there.
    w->cmbAccounts()->setFocus();
    QTest::keyClick(w->cmbAccounts(), Qt::Key_Return);
    QCOMPARE(fetched.count(), 1);
    QTRY_COMPARE_WITH_TIMEOUT(w->lblStatus()->text(), QString("All headers retrieved."), 15000);
    const struct {
      QAction* action;
      Qt::Key key;
    } keys[] = {{w->actStop(), Qt::Key_S},       {w->actDownload(), Qt::Key_D}, {w->actErase(), Qt::Key_E},
                {w->actDisconnect(), Qt::Key_I}, {w->actHangUp(), Qt::Key_H},   {w->actClose(), Qt::Key_C}};
    for (const auto& k : keys) QCOMPARE(k.action->shortcut(), QKeySequence(Qt::ALT | k.key));
    // Each letter once in the window, so each one presses its button.
    QSet<int> letters;
    // The comma expression checks that the letter is new, inserts it and then yields true, so a
    // repeated letter fails the check.
    for (const auto& k : keys) QVERIFY(!letters.contains(k.key) && (letters.insert(k.key), true));
    QVERIFY(!letters.contains(Qt::Key_F));  // "&Fetch headers"
    QSignalSpy closing(w->actClose(), &QAction::triggered);
    QTest::keyClick(w->lstHeaders(), Qt::Key_C, Qt::AltModifier);
    QCOMPARE(closing.count(), 1);
    QTRY_VERIFY(w.isNull());
  }

  void fetchSortEraseAndClose() {
    fillServer({"delta", "alpha", "charlie", "bravo"});
    QPointer<TfrmPreviewMail> w = new TfrmPreviewMail(m_ctx->context);
    QCOMPARE(w->windowTitle(), QString("Preview Mail"));
    QCOMPARE(w->lblStatus()->text(), QString("Not connected."));
    QVERIFY(!w->actStop()->isEnabled() && !w->actDownload()->isEnabled() && !w->actErase()->isEnabled() &&
            !w->actDisconnect()->isEnabled());
    QCOMPARE(w->toolbar()->orientation(), Qt::Horizontal);
    QCOMPARE(w->toolBarArea(w->toolbar()), Qt::BottomToolBarArea);
    // This window was never shown, so nothing closes it and it is deleted by hand.
    delete w;

    w = openAndFetch();
    QCOMPARE(w->cmbAccounts()->currentText(), QString("Home"));
    QTreeWidget* list = w->lstHeaders();
    // Before any sorting, the rows stand in server order.
    QCOMPARE(column(list, 1), (QStringList{"delta", "alpha", "charlie", "bravo"}));
    QCOMPARE(column(list, 0), (QStringList{"0", "0", "0", "0"}));
    QCOMPARE(list->topLevelItem(0)->text(2), QString("Ann Example <ann@example.org>"));
    QCOMPARE(list->topLevelItem(0)->text(4), QLocale().toString(QDate(2026, 12, 22), QLocale::ShortFormat));
    QVERIFY(!w->btnFetch()->isEnabled() && !w->cmbAccounts()->isEnabled());
    QVERIFY(w->actErase()->isEnabled() && w->actDownload()->isEnabled() && w->actDisconnect()->isEnabled());
    QVERIFY(!w->actStop()->isEnabled());

    // Sort by subject, then flag the second and fourth rows: bravo and delta.
    QTest::mouseClick(list->header()->viewport(), Qt::LeftButton, {},
                      QPoint(list->header()->sectionViewportPosition(1) + 10, list->header()->height() / 2));
    QCOMPARE(column(list, 1), (QStringList{"alpha", "bravo", "charlie", "delta"}));
    // A click toggles the flag of its row. Rows 1 and 3 get one click each and stay flagged; row 0
    // gets two and ends unflagged.
    clickRow(list, 1);
    clickRow(list, 3);
    clickRow(list, 0);
    clickRow(list, 0);
    QCOMPARE(column(list, 0), (QStringList{"0", "1", "0", "1"}));
    QCOMPARE(list->topLevelItem(1)->checkState(0), Qt::Checked);
    maybeScreenshot(*w, "preview_mail_flagged");

    int asked = 0;
    // Answers the question in place of the user and counts how often it is asked.
    w->confirmHook = [&] {
      ++asked;
      return true;
    };
    w->actErase()->trigger();
    QCOMPARE(asked, 1);
    // After sorting, rows 1 and 3 are the server's messages 4 and 1. That bravo and delta
    // disappear shows that erasing goes by message and not by row position.
    QCOMPARE(column(list, 1), (QStringList{"alpha", "charlie"}));
    QCOMPARE(w->lblStatus()->text(), QString("Done erasing flagged emails."));
    maybeScreenshot(*w, "preview_mail_erased");

    w->actClose()->trigger();
    QTRY_VERIFY(w.isNull());
    QVERIFY(m_errors.shown.empty());
    // POP3 carries out deletions when the session ends with QUIT, so the files may vanish a little
    // after the window does.
    QTRY_COMPARE(subjectsOnServer(), (QStringList{"alpha", "charlie"}));
    // The size was written back.
    settings::TIniFile opts(shell::paths().OptionsFile);
    QVERIFY(opts.readInteger("PreviewMailWindow", "Width", 0) > 0);
  }

  void titleBarCloseKeepsErasedMessages() {
    fillServer({"one", "two"});
    QPointer<TfrmPreviewMail> w = openAndFetch();
    w->confirmHook = [] { return true; };
    clickRow(w->lstHeaders(), 0);
    w->actErase()->trigger();
    QCOMPARE(w->lstHeaders()->topLevelItemCount(), 1);
    w->close();
    QTRY_VERIFY(w.isNull());
    // Nothing is expected to change, so polling would succeed at once and prove nothing. The fixed
    // wait gives a wrong deletion time to show up.
    QTest::qWait(200);
    QCOMPARE(subjectsOnServer(), (QStringList{"one", "two"}));
  }

  void ctrlAFlagsAllAndDownloadHandsOver() {
    fillServer({"first", "second", "third"});
    QPointer<TfrmPreviewMail> w = openAndFetch();
    QTreeWidget* list = w->lstHeaders();
    // With no row flagged, the download reports an error and the window stays open for the steps
    // below.
    w->actDownload()->trigger();
    QCOMPARE(m_errors.shown, std::vector<std::string>{"No messages selected for download!"});
    m_errors.shown.clear();

    list->setFocus();
    QTest::keyClick(list, Qt::Key_A, Qt::ControlModifier);
    QCOMPARE(column(list, 0), (QStringList{"1", "1", "1"}));
    clickRow(list, 1);  // second unflagged again
    // Sort by subject descending: third, second, first.
    list->sortByColumn(1, Qt::DescendingOrder);
    std::string account;
    std::vector<std::string> numbers;
    // Takes over the hand-over, so what the window would retrieve can be compared directly.
    w->retrievalHook = [&](const std::string& a, const std::vector<std::string>& n) {
      account = a;
      numbers = n;
    };
    w->actDownload()->trigger();
    QCOMPARE(QString::fromStdString(account), QString("Home"));
    // The numbers are those of the server, given in displayed order: third is message 3, second is
    // unflagged, first is message 1.
    QCOMPARE(numbers, (std::vector<std::string>{"3", "1"}));
    QTRY_VERIFY(w.isNull());
  }

  void disconnectGivesFetchBack() {
    fillServer({"only"});
    QPointer<TfrmPreviewMail> w = openAndFetch();
    w->actDisconnect()->trigger();
    QCOMPARE(w->lblStatus()->text(), QString("Disconnected"));
    // Disconnecting returns the controls to their state before the fetch, so another one can be
    // started.
    QVERIFY(w->btnFetch()->isEnabled() && w->cmbAccounts()->isEnabled());
    QVERIFY(!w->actErase()->isEnabled() && !w->actDownload()->isEnabled() &&
            !w->actDisconnect()->isEnabled());
    QCOMPARE(w->lstHeaders()->topLevelItemCount(), 1);  // the rows stay listed
    maybeScreenshot(*w, "preview_mail_disconnected");
    w->close();
    QTRY_VERIFY(w.isNull());
  }

  // "Download Selected" is a check like any other: the after-check actions
  // (here SendMailAfterFetch) follow it.
  void downloadRunsTheAfterCheckActions() {
    const std::string p = m_profile.path().toStdString() + "/";
    settings::TIniFile opts(shell::paths().OptionsFile);
    opts.writeString("Locations", "Mail", p + "Mail/");
    opts.writeString("Locations", "Attachments", p + "Attachments/");
    opts.writeBool("Options", "SendMailAfterFetch", true);
    QVERIFY(opts.updateFile());
    // The folders were just written to the options file, so the paths are loaded again to pick
    // them up.
    shell::loadPaths(p);
    store::TDataMain data(&m_errors);
    setAppDataModule(&data);
    // Counts the calls. SendUnsentMessages returns true because the counter is already raised when
    // it is compared, and with that answer HangUpCheck is expected to stay uncalled.
    struct After : mailops::AfterCheckActions {
      int sends = 0, hangUps = 0;
      bool SendUnsentMessages() override { return ++sends > 0; }
      void HangUpCheck() override { ++hangUps; }
    } after;
    mailops::setDefaultAfterCheckActions(&after);
    fillServer({"wanted", "other"});
    QPointer<TfrmPreviewMail> w = openAndFetch();
    clickRow(w->lstHeaders(), 0);
    QCOMPARE(column(w->lstHeaders(), 0), (QStringList{"1", "0"}));
    w->actDownload()->trigger();
    QTRY_VERIFY(w.isNull());
    // The preview window is gone before the retrieval ends, so the test waits for the send and
    // then for the get-mail window to disappear.
    QTRY_COMPARE_WITH_TIMEOUT(after.sends, 1, 20000);
    QTRY_VERIFY(TfrmGetMail::instance() == nullptr);
    QCOMPARE(after.hangUps, 0);  // sending took its place
    // The flagged message has left the server after its download, while the unflagged one remains.
    QCOMPARE(subjectsOnServer(), QStringList{"other"});
    QVERIFY2(m_errors.shown.empty(), m_errors.text().c_str());
    // Both registrations point to objects on this function's stack, so they are withdrawn before
    // it returns.
    mailops::setDefaultAfterCheckActions(nullptr);
    data.CloseAllMailboxes();
    setAppDataModule(nullptr);
  }
};

QTEST_MAIN(TestPreviewMailWindow)
#include "tst_preview_mail.moc"
