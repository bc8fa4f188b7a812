// The retrieval window driven for real, offscreen, against a private Dovecot.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>
#include <filesystem>
#include <fstream>

#include "tests/support/server_ports.h"
#include "core/settings/ini_file.h"
#include "core/shell/locations.h"
#include "core/shell/protected_value.h"
#include "core/store/data_main.h"
#include "core/store/qdb_engine.h"
#include "tests/ui/screenshot.h"
#include "ui/mailops/frm_get_mail.h"
#include "ui/shell/app_context.h"

using namespace parlivo;
namespace fs = std::filesystem;

class TestGetMailWindow : public QObject {
  Q_OBJECT
  QTemporaryDir m_servers;
  QTemporaryDir m_profile;
  int m_pop3 = 0;
  QString m_scripts = QString(PARLIVO_TEST_DATA) + "/../../scripts/test-servers/";
  std::unique_ptr<store::TDataMain> m_data;

  void fillServer(int count) {
    const std::string maildir = m_servers.path().toStdString() + "/home/joe/Maildir/";
    for (const char* sub : {"new", "cur"})
      for (const auto& e : fs::directory_iterator(maildir + sub)) fs::remove(e.path());
    for (int i = 0; i < count; ++i) {
      std::string text = "From: ann@example.org\r\nSubject: note " + std::to_string(i) + "\r\n\r\nbody\r\n";
      std::string name = maildir + "new/" + std::to_string(1200000000 + i) + ".M" + std::to_string(i) + "P1.ui,S=" +
                         std::to_string(text.size());
      std::ofstream(name, std::ios::binary) << text;
      if (::geteuid() == 0) (void)::chown(name.c_str(), 65534, 65534);
    }
  }

 private slots:
  void initTestCase() {
    const QString dir = m_servers.path();
    QCOMPARE(std::system(("bash \"" + m_scripts + "make-certs.sh\" \"" + dir + "\"").toUtf8().constData()), 0);
    // Ports 0: the script picks free ones (retrying a lost race) and reports them.
    QCOMPARE(std::system(("bash \"" + m_scripts + "start-dovecot.sh\" \"" + dir + "\" 0 0 joe 'pw123'").toUtf8().constData()),
             0);
    m_pop3 = parlivo::testing::serverPort((dir + "/dovecot.ports").toStdString(), "pop3");
    QVERIFY(m_pop3 > 0);
    const std::string p = m_profile.path().toStdString() + "/";
    fs::create_directories(p + "Mail");
    settings::TIniFile opts(p + "PV35_Options.ini");
    opts.WriteString("Locations", "Mail", p + "Mail/");
    opts.WriteString("Locations", "Attachments", p + "Attachments/");
    QVERIFY(opts.UpdateFile());
    shell::setUserKeyPath(p + "user.key");
    shell::loadPaths(p);
    settings::TIniFile acc(shell::paths().AccountsFile);
    acc.WriteString("Home", "POP3Server", "127.0.0.1");
    acc.WriteInteger("Home", "POP3Port", m_pop3);
    acc.WriteString("Home", "UserID", "joe");
    acc.WriteString("Home", "Password", shell::ScrambleText("pw123"));
    QVERIFY(acc.UpdateFile());
    m_data = std::make_unique<store::TDataMain>();
    setAppDataModule(m_data.get());
  }

  void cleanupTestCase() {
    std::system(("bash \"" + m_scripts + "stop-dovecot.sh\" \"" + m_servers.path() + "\"").toUtf8().constData());
    setAppDataModule(nullptr);
    m_data->CloseAllMailboxes();
  }

  void checkFetchesAndCloses() {
    fillServer(3);
    StartMailCheck("", {}, false, false, false);
    QPointer<TfrmGetMail> w = TfrmGetMail::instance();
    QVERIFY(w);
    QCOMPARE(w->windowTitle(), QString("Get Mail - Tobrin Parlivo"));
    QCOMPARE(w->lstTasks()->topLevelItem(0)->text(0), QString("Check mail on account 'Home'"));
    // A second start only brings the window forward.
    StartMailCheck("", {}, false, false, false);
    QCOMPARE(TfrmGetMail::instance(), w.data());
    maybeScreenshot(*w, "get_mail_window");
    QTRY_VERIFY_WITH_TIMEOUT(w.isNull(), 20000);  // closes itself after a clean check
    QVERIFY(!TfrmGetMail::instance());
    store::TQDB* inbox = nullptr;
    QVERIFY(m_data->OpenMailbox(shell::paths().MailFolder + "Inbox.pvm", "test", inbox));
    QCOMPARE(inbox->Count(), 3);
    m_data->ReleaseMailbox(inbox, false);
  }

  void errorsKeepTheWindowOpen() {
    settings::TIniFile acc(shell::paths().AccountsFile);
    acc.WriteString("Broken", "POP3Server", "");
    QVERIFY(acc.UpdateFile());
    fillServer(0);
    StartMailCheck("Broken", {}, false, true, false);
    QPointer<TfrmGetMail> w = TfrmGetMail::instance();
    QVERIFY(w);
    QTRY_VERIFY_WITH_TIMEOUT(w->session().finished(), 10000);
    QVERIFY(w->isVisible());  // hidden at start, shown with its errors
    QCOMPARE(w->pages()->currentIndex(), 2);
    QCOMPARE(w->lstErrors()->topLevelItem(0)->text(0), QString("Account 'Broken' is missing information. Skipped."));
    maybeScreenshot(*w, "get_mail_errors");
    w->close();
    QTRY_VERIFY(w.isNull());
    acc.EraseSection("Broken");
    QVERIFY(acc.UpdateFile());
  }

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
