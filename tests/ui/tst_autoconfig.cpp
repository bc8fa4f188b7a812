// The new-account window's automatic set-up, driven offscreen against the
// loopback document server and dnsmasq (tests/support/autoconfig_servers.h).
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "core/settings/ini_file.h"
#include "core/settings/protected_value.h"
#include "core/shell/locations.h"
#include "tests/support/autoconfig_servers.h"
#include "tests/ui/screenshot.h"
#include "ui/base/modal.h"
#include "ui/mailops/frm_add_account.h"

using namespace parlivo;
using parlivo::settings::TIniFile;

// Tests the window against local servers that are started once for the whole run, while profile,
// options and recorded questions are new for each test. Message boxes do not appear to a user: the
// hook from init() stores their text in m_asked and answers with m_answer, so a test sets the
// answer before it starts a search.
class TestAutoconfigWindow : public QObject {
  Q_OBJECT
  std::unique_ptr<QTemporaryDir> m_tmp;
  std::unique_ptr<parlivo::testing::AutoconfigServers> m_servers;
  // An empty list after a search proves that the window asked nothing.
  QStringList m_asked;
  int m_answer = QMessageBox::No;

  // Runs one whole search, from the click to its end. A check that fails in here leaves only this
  // helper, so the calling test goes on with its next line, though the failure is recorded.
  void find(TfrmAddAccount& d, const QString& address) {
    d.edtEmail()->setText(address);
    QTest::mouseClick(d.btnFindSettings(), Qt::LeftButton);
    QVERIFY(d.findingSettings());  // the answer arrives through the event loop, never at once
    QTRY_VERIFY_WITH_TIMEOUT(!d.findingSettings(), 30000);
  }

 private slots:
  void initTestCase() {
    // The servers must be running before their texts are read, and the two variables must be set
    // before the first window searches. They stay set for all tests in this process.
    m_servers = std::make_unique<parlivo::testing::AutoconfigServers>();
    std::string error;
    QVERIFY2(m_servers->start(&error), error.c_str());
    qputenv("PARLIVO_TEST_HOST_MAP", QByteArray::fromStdString(m_servers->hostMapText()));
    qputenv("PARLIVO_TEST_DNS", QByteArray::fromStdString(m_servers->resolverText()));
  }
  void cleanupTestCase() { m_servers.reset(); }
  void init() {
    m_tmp = std::make_unique<QTemporaryDir>();
    QVERIFY(m_tmp->isValid());
    shell::loadPaths(m_tmp->path().toStdString());
    // Saving an account involves a password, so the key file is placed in the temporary folder as
    // well, away from the user's own.
    shell::setUserKeyPath((m_tmp->path() + "/user.key").toStdString());
    // The test CA as a user's own extra CA file: verification stays on.
    TIniFile opts(shell::paths().OptionsFile);
    // The option has to be in the file before a window starts a search; without this CA the test
    // server's certificate would not verify.
    opts.writeString("Options", "Advanced_CAFile", m_servers->caFile());
    QVERIFY(opts.updateFile());
    m_asked.clear();
    m_answer = QMessageBox::No;
    setModalHook([this](QDialog& d) {
      auto* box = qobject_cast<QMessageBox*>(&d);
      // A dialog that is not a message box is cancelled and leaves no entry, so m_asked holds
      // message box texts alone.
      if (!box) return int(QDialog::Rejected);
      m_asked << box->text();
      maybeScreenshot(*box, "add_account_check_settings");
      return m_answer;
    });
  }
  // The hook captures this test object, so it is not left installed between tests.
  void cleanup() { setModalHook({}); }

  // A document over verified HTTPS fills in the servers without a question.
  void protectedDocumentFillsInTheServers() {
    TfrmAddAccount d;
    d.show();
    // The geometry checks below need a window that has really been laid out on the screen.
    QVERIFY(QTest::qWaitForWindowExposed(&d));
    find(d, "ann@doc.test");
    QVERIFY2(
        d.lblFoundSettings()->text().startsWith("Found in the provider's configuration document (HTTPS)."),
        qPrintable(d.lblFoundSettings()->text()));
    QVERIFY(d.lblFoundSettings()->text().contains("Incoming (POP3): pop.doc.test:995 (SSL/TLS)"));
    QVERIFY(d.lblFoundSettings()->toolTip().contains("https://autoconfig.doc.test/mail/config-v1.1.xml"));
    QVERIFY(d.lblFoundSettings()->toolTip().contains("protected source"));
    // The whole text is in the window.
    QVERIFY(d.lblFoundSettings()->geometry().bottom() < d.edtUserID()->geometry().top());
    // The label wraps its text, so the height needed depends on its width; a smaller height would
    // cut off the last lines.
    QVERIFY(d.lblFoundSettings()->height() >=
            d.lblFoundSettings()->heightForWidth(d.lblFoundSettings()->width()));
    QCOMPARE(m_asked, QStringList());
    QCOMPARE(d.edtPOP3Server()->text(), QString("pop.doc.test"));
    QCOMPARE(d.edtPOP3Port()->text(), QString("995"));
    QCOMPARE(d.cboPOP3Security()->currentText(), QString("SSL/TLS"));
    QCOMPARE(d.edtSMTPServer()->text(), QString("smtp.doc.test"));
    QCOMPARE(d.edtSMTPPort()->text(), QString("465"));
    QCOMPARE(d.cboSMTPSecurity()->currentText(), QString("SSL/TLS"));
    // The two logins differ: the POP3 server gets the part before the @, the SMTP server the full
    // address.
    QCOMPARE(d.edtUserID()->text(), QString("ann"));
    QVERIFY(d.chkSMTPAuth()->isChecked());
    QCOMPARE(d.edtSMTPUserID()->text(), QString("ann@doc.test"));
    QCOMPARE(d.edtAccountName()->text(), QString("ann@doc.test"));
    maybeScreenshot(d, "add_account_found_settings");
    d.pages()->setCurrentIndex(1);
    maybeScreenshot(d, "add_account_found_servers");
    // What was found can be changed before Done.
    d.edtPOP3Port()->setText("1995");
    QTest::keyClicks(d.edtPassword(), "pw");
    QTest::mouseClick(d.btnDone(), Qt::LeftButton);
    QCOMPARE(d.result(), int(QDialog::Accepted));
    TIniFile acc(shell::paths().AccountsFile);
    QCOMPARE(acc.readString("ann@doc.test", "POP3Server", ""), std::string("pop.doc.test"));
    QCOMPARE(acc.readString("ann@doc.test", "POP3Port", ""), std::string("1995"));
    // The file holds a number where the window shows a name: SSL/TLS is stored as 2.
    QCOMPARE(acc.readString("ann@doc.test", "SMTPSecurity", ""), std::string("2"));
  }

  // SRV records, a plain-HTTP document and a guess are asked about first; "No" leaves the fields alone.
  void unprotectedSourcesAskFirst() {
    // One entry per kind of source, with the words that the question must contain and the server
    // expected after Yes.
    struct Case {
      const char* address;
      const char* source;
      const char* pop3Host;
    } cases[] = {{"fa@srv.test", "DNS SRV records", "mail.srv.test"},
                 {"cy@plain.test", "unencrypted HTTP", "pop.plain.test"},
                 {"ha@guess.test", "a guess", "pop.guess.test"}};
    for (const Case& c : cases) {
      TfrmAddAccount d;
      d.show();
      // Cleared for each case, so that the counts below start from nothing.
      m_asked.clear();
      m_answer = QMessageBox::No;
      find(d, c.address);
      QCOMPARE(m_asked.size(), 1);
      QVERIFY2(m_asked[0].contains(c.source), qPrintable(m_asked[0]));
      QVERIFY(m_asked[0].contains("Use these settings?"));
      // Still the text the new window came with, as the test has not typed any server.
      QCOMPARE(d.edtPOP3Server()->text(), QString("pop.example.com"));
      QVERIFY(d.lblFoundSettings()->text().startsWith("The settings found were not used"));
      m_answer = QMessageBox::Yes;
      find(d, c.address);
      // The list was not cleared between the two searches, so the first question and the new one
      // make two. The earlier No is not remembered; the same address is asked about again.
      QCOMPARE(m_asked.size(), 2);
      QCOMPARE(d.edtPOP3Server()->text(), QString(c.pop3Host));
      QVERIFY(d.lblFoundSettings()->text().contains("confirmed by you"));
    }
  }

  void nothingFoundSaysSoAndChangesNothing() {
    TfrmAddAccount d;
    d.show();
    // A value of the user's own, so that the later check can tell an untouched field from one that
    // was reset.
    d.edtPOP3Server()->setText("pop.mine.test");
    find(d, "zed@none.test");
    QVERIFY2(d.lblFoundSettings()->text().contains("No settings were found for none.test"),
             qPrintable(d.lblFoundSettings()->text()));
    // The tooltip lists what was tried, here the DNS name that was looked up and its empty answer.
    QVERIFY(d.lblFoundSettings()->toolTip().contains("_pop3s._tcp.none.test: none"));
    QCOMPARE(d.edtPOP3Server()->text(), QString("pop.mine.test"));
    QCOMPARE(m_asked, QStringList());
    maybeScreenshot(d, "add_account_nothing_found");
    d.edtEmail()->setText("not an address");
    QTest::mouseClick(d.btnFindSettings(), Qt::LeftButton);
    // Text that is not an address is refused at once, without starting a search, so there is
    // nothing to wait for.
    QVERIFY(!d.findingSettings());
    QVERIFY(d.lblFoundSettings()->text().contains("is not an e-mail address"));
  }

  // Stop, and a window closed during a search: the late result goes nowhere.
  void stopAndCloseDuringASearch() {
    {
      TfrmAddAccount d;
      d.show();
      d.edtEmail()->setText("zed@none.test");
      QTest::mouseClick(d.btnFindSettings(), Qt::LeftButton);
      QVERIFY(d.findingSettings());
      QCOMPARE(d.btnFindSettings()->text(), QString("&Stop"));
      // The same button starts and stops; its caption changed to Stop in between. The search
      // counts as ended right after the click, without waiting for the worker.
      QTest::mouseClick(d.btnFindSettings(), Qt::LeftButton);
      QVERIFY(!d.findingSettings());
      QCOMPARE(d.lblFoundSettings()->text(), QString("The search was stopped."));
      // Gives the stopped search time to deliver a result, which must not replace the message.
      QTest::qWait(500);
      QCOMPARE(d.lblFoundSettings()->text(), QString("The search was stopped."));
    }
    {
      // Created on the heap so that it can be deleted in the middle of the search. This address
      // leads to a question when its search completes, so an empty m_asked afterwards shows that
      // the late result was dropped.
      auto* d = new TfrmAddAccount;
      d->show();
      d->edtEmail()->setText("fa@srv.test");
      QTest::mouseClick(d->btnFindSettings(), Qt::LeftButton);
      delete d;
    }
    QTest::qWait(1000);  // the worker's late messages run on a window that is gone
    QCOMPARE(m_asked, QStringList());
  }
};

QTEST_MAIN(TestAutoconfigWindow)
#include "tst_autoconfig.moc"
