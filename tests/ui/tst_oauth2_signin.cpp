// The "Sign-in" page of the account properties, driven offscreen against
// the test authorization server (tests/support/oauth2_server.py over HTTPS
// with the test CA): the browser chosen in Options is a script that opens
// the provider's page and follows its redirect, as a person would.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "core/mailops/oauth2_account.h"
#include "core/settings/ini_file.h"
#include "core/settings/protected_value.h"
#include "core/shell/locations.h"
#include "tests/ui/screenshot.h"
#include "ui/base/modal.h"
#include "ui/mailops/frm_account_properties.h"
#include "ui/mailops/frm_add_account.h"
#include "ui/mailops/oauth2_signin_box.h"
#include "ui/shell/frm_error_dialog.h"

using namespace parlivo;
using parlivo::settings::TIniFile;

namespace {
// PARLIVO_TEST_DATA is a string literal, so the compiler joins it to "/../.." and the path climbs
// two levels from the test data to the folder that holds scripts/ and tests/.
const QString kSource = QStringLiteral(PARLIVO_TEST_DATA "/../..");
}

// One server process and one certificate folder serve the whole class, while init() gives each
// test a new profile with the account "Work". The tests work through the dialogs and then read the
// accounts file again to see what was really stored.
class TestOAuth2SignIn : public QObject {
  Q_OBJECT
  QTemporaryDir m_servers;
  QProcess m_oauth;
  // Stays 0 until initTestCase() has read the server's port file; url() gives usable addresses
  // only after that.
  int m_port = 0;
  std::unique_ptr<QTemporaryDir> m_tmp;
  UiErrorReporter m_reporter;
  QStringList m_errors;

  // Opens the accounts file anew on each call, so it sees what is on disk and not what a dialog
  // still holds. The default "<absent>" keeps a missing key apart from one stored with an empty
  // value.
  std::string key(const std::string& k) const {
    return TIniFile(shell::paths().AccountsFile).readString("Work", k, "<absent>");
  }
  QString url(const QString& path) const { return QString("https://localhost:%1%2").arg(m_port).arg(path); }
  // Writes the browser script and points the options at it. A second call in the same test
  // replaces both, which is how a test changes the flags after init() has set up the plain
  // browser.
  void useBrowser(const QString& flags) {
    const QString script = m_tmp->path() + "/browser.sh";
    QFile f(script);
    QVERIFY(f.open(QIODevice::WriteOnly));
    // The script hands on its first argument, the address to open. %4 stands outside quotes, so
    // empty flags add no argument at all. The four values go into one arg() call, which fills them
    // in a single pass; a percent sign inside a path is therefore not taken for a placeholder.
    f.write(QString("#!/bin/sh\nexec /usr/bin/python3 '%1/tests/support/oauth2_browser.py' \"$1\" "
                    "'%2/ca.pem' '%3' %4\n")
                .arg(kSource, m_servers.path(), m_tmp->path() + "/browser.log", flags)
                .toUtf8());
    f.close();
    // The script is started as a program, so it needs the execute bit that a newly written file
    // lacks.
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    TIniFile opts(shell::paths().OptionsFile);
    opts.writeString("Options", "Advanced_CAFile", (m_servers.path() + "/ca.pem").toStdString());
    opts.writeBool("Options", "Advanced_UseCostumBrowser", true);
    opts.writeString("Options", "Advanced_Browser", script.toStdString());
    QVERIFY(opts.updateFile());
  }

 private slots:
  void initTestCase() {
    // The authorization server: a test that cannot start it fails.
    const QString d = m_servers.path();
    // The certificates must exist before the server starts, because it is given the same folder.
    QCOMPARE(QProcess::execute("bash", {kSource + "/scripts/test-servers/make-certs.sh", d}), 0);
    m_oauth.setProgram("/usr/bin/python3");
    m_oauth.setArguments({kSource + "/tests/support/oauth2_server.py", d, "parlivo-test", "joe"});
    m_oauth.setProcessChannelMode(QProcess::ForwardedChannels);
    m_oauth.start();
    QVERIFY(m_oauth.waitForStarted());
    // A started process is not yet a listening one. The server leaves its port in this file, so
    // the test waits up to 10 seconds for it to appear.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(d + "/oauth2.port"), 10000);
    QFile port(d + "/oauth2.port");
    QVERIFY(port.open(QIODevice::ReadOnly));
    // toInt() gives 0 for empty or non-numeric text, which the next check turns into a failure.
    m_port = port.readAll().toInt();
    QVERIFY(m_port > 0);
  }
  void cleanupTestCase() {
    m_oauth.terminate();
    m_oauth.waitForFinished(5000);
  }

  void init() {
    // Assigning the new folder destroys the previous QTemporaryDir, which removes its files, so no
    // test finds the accounts of an earlier one.
    m_tmp = std::make_unique<QTemporaryDir>();
    QVERIFY(m_tmp->isValid());
    // This must come before any use of shell::paths() below, since the accounts and options files
    // are looked up there.
    shell::loadPaths(m_tmp->path().toStdString());
    shell::setUserKeyPath((m_tmp->path() + "/user.key").toStdString());
    shell::setErrorReporter(&m_reporter);
    m_errors.clear();
    // Collects the text of the error dialogs, so a test can check that there were none or compare
    // the wording.
    UiErrorReporter::setDialogHook([this](TfrmErrorDialog& d) { m_errors << d.memMessage()->toPlainText(); });
    TIniFile acc(shell::paths().AccountsFile);
    acc.writeString("Work", "Email", "joe@example.org");
    acc.writeString("Work", "UserID", "joe");
    acc.writeString("Work", "POP3Server", "localhost");
    QVERIFY(acc.updateFile());
    useBrowser("");
  }
  void cleanup() {
    // The hooks capture this object or locals of a test, so they must not outlive it. Access
    // tokens are dropped too, because the next test uses the same account name.
    setModalHook({});
    UiErrorReporter::setDialogHook({});
    mailops::oauth2::forgetAccessTokens();
  }

  void choosingOAuth2WritesTheKeysOnOK() {
    TfrmAccountProperties d("Work");
    QCOMPARE(d.pages()->tabText(4), QString("Sign-in"));
    TOAuth2SignInBox* box = d.signInBox();
    QCOMPARE(box->cboAuthMethod()->currentText(), QString("Password"));
    QVERIFY(!box->btnSignIn()->isEnabled());
    QVERIFY(!box->edtAuthURL()->isEnabled());
    // Entry 1 is OAuth2, as the stored AuthMethod shows further down; choosing it enables the
    // button that was disabled for "Password".
    box->cboAuthMethod()->setCurrentIndex(1);
    QVERIFY(box->btnSignIn()->isEnabled());
    QCOMPARE(box->cboProvider()->currentText(), QString("Custom"));
    box->edtAuthURL()->setText(url("/authorize"));
    box->edtTokenURL()->setText(url("/token"));
    box->edtScope()->setText("mail");
    box->edtClientID()->setText("parlivo-test");
    box->edtClientSecret()->setText("not so secret");
    QTest::mouseClick(d.btnOK(), Qt::LeftButton);
    QCOMPARE(d.result(), int(QDialog::Accepted));
    QCOMPARE(key("AuthMethod"), std::string("OAuth2"));
    QCOMPARE(key("OAuth2Provider"), std::string("Custom"));
    QCOMPARE(key("OAuth2AuthURL"), url("/authorize").toStdString());
    QCOMPARE(key("OAuth2ClientID"), std::string("parlivo-test"));
    QCOMPARE(key("OAuth2Scope"), std::string("mail"));
    // The secret is sealed like a password.
    QCOMPARE(key("OAuth2ClientSecret").substr(0, 1), std::string("*"));
    // Checked by unsealing it, so the test does not depend on the sealed form beyond its leading
    // "*".
    QCOMPARE(shell::UnscrambleText(key("OAuth2ClientSecret")), std::string("not so secret"));
    // A preset fills in its endpoints and asks for a client ID with its help text.
    TfrmAccountProperties again("Work");
    TOAuth2SignInBox* b = again.signInBox();
    QCOMPARE(b->edtTokenURL()->text(), url("/token"));
    // findText() gives -1 for a missing entry; asking for more than 0 rules out that and the first
    // entry.
    const int gmail = b->cboProvider()->findText("Gmail");
    QVERIFY(gmail > 0);
    b->cboProvider()->setCurrentIndex(gmail);
    QVERIFY(b->edtTokenURL()->text().startsWith("https://"));
    QVERIFY(!b->edtTokenURL()->isEnabled());
    QVERIFY(b->edtClientID()->isEnabled());
  }

  void newAccountWithOAuth2OpensTheSignInPage() {
    QStringList seen;
    // Plays the user in both dialogs. It fills in the first and returns the result its Done button
    // produced, then only notes which page and provider the second one opens with.
    setModalHook([&seen](QDialog& dlg) {
      if (auto* a = qobject_cast<TfrmAddAccount*>(&dlg)) {
        a->edtAccountName()->setText("Mail");
        a->edtEmail()->setText("joe@gmail.com");
        a->edtUserID()->setText("joe@gmail.com");
        // Typed before the box is ticked, so the last check can show that a password entered
        // earlier is not stored for an OAuth2 account.
        a->edtPassword()->setText("typed before changing my mind");
        a->chkOAuth2()->setChecked(true);
        seen << (a->edtPassword()->isEnabled() ? "password asked" : "no password");
        QTest::mouseClick(a->btnDone(), Qt::LeftButton);
        return a->result();
      }
      if (auto* p = qobject_cast<TfrmAccountProperties*>(&dlg)) {
        seen << "properties on " + p->pages()->tabText(p->pages()->currentIndex());
        seen << p->signInBox()->cboProvider()->currentText();
      }
      // Cancelling the properties does not undo the account: ShowNewAccountDialog() must still
      // return true and the keys must be in the file.
      return int(QDialog::Rejected);
    });
    QVERIFY(ShowNewAccountDialog());
    QCOMPARE(seen, (QStringList{"no password", "properties on Sign-in", "Gmail"}));
    TIniFile acc(shell::paths().AccountsFile);
    QCOMPARE(acc.readString("Mail", "AuthMethod", ""), std::string("OAuth2"));
    QCOMPARE(acc.readString("Mail", "OAuth2Provider", ""), std::string("Gmail"));
    QCOMPARE(shell::UnscrambleText(acc.readString("Mail", "Password", "")), std::string());
  }

  void signInShowsWhoAndSignOutForgets() {
    mailops::oauth2::OAuth2Config c;
    c.enabled = true;
    c.authUrl = url("/authorize").toStdString();
    c.tokenUrl = url("/token").toStdString();
    c.scope = "mail";
    c.clientId = "parlivo-test";
    // Saved before the dialog is built, because the dialog takes its fields from the accounts
    // file.
    QVERIFY(mailops::oauth2::saveConfig("Work", c));
    TfrmAccountProperties d("Work");
    d.pages()->setCurrentIndex(4);
    TOAuth2SignInBox* box = d.signInBox();
    QCOMPARE(box->lblState()->text(), QString("Not signed in."));
    QVERIFY(!box->btnSignOut()->isEnabled());
    box->setSignInTimeout(30);
    // The state is checked right after the click without waiting, so the click must return only
    // when the sign-in is over.
    QTest::mouseClick(box->btnSignIn(), Qt::LeftButton);
    // Checked first, so that a failed sign-in reports its own message and not just an unexpected
    // label.
    QVERIFY2(m_errors.isEmpty(), qPrintable(m_errors.join("\n")));
    QVERIFY2(box->lblState()->text().startsWith("Signed in as joe. Access token expires "),
             qPrintable(box->lblState()->text()));
    QVERIFY(box->btnSignOut()->isEnabled());
    QCOMPARE(key("OAuth2RefreshToken").substr(0, 1), std::string("*"));
    d.resize(560, 520);
    maybeScreenshot(d, "account_properties_signed_in");

    QTest::mouseClick(box->btnSignOut(), Qt::LeftButton);
    QCOMPARE(box->lblState()->text(), QString("Not signed in."));
    QCOMPARE(key("OAuth2RefreshToken"), std::string("<absent>"));
    // Signing out has to clear both the refresh token in the file and the access token's expiry,
    // which is 0 when there is none.
    QCOMPARE(mailops::oauth2::signInState("Work").accessExpires, std::time_t(0));
  }

  void aForgedRedirectIsRefusedWithAMessage() {
    mailops::oauth2::OAuth2Config c;
    c.enabled = true;
    c.authUrl = url("/authorize").toStdString();
    c.tokenUrl = url("/token").toStdString();
    c.clientId = "parlivo-test";
    QVERIFY(mailops::oauth2::saveConfig("Work", c));
    // Replaces the script from init() with one that comes back with a different state value. The
    // sign-in must then end in exactly one error and store no token.
    useBrowser("--forge-state");
    TfrmAccountProperties d("Work");
    d.signInBox()->setSignInTimeout(30);
    QTest::mouseClick(d.signInBox()->btnSignIn(), Qt::LeftButton);
    QCOMPARE(m_errors.size(), 1);
    QVERIFY2(m_errors[0].contains("its state value differs"), qPrintable(m_errors[0]));
    QCOMPARE(d.signInBox()->lblState()->text(), QString("Not signed in."));
    QCOMPARE(key("OAuth2RefreshToken"), std::string("<absent>"));
  }
};

QTEST_MAIN(TestOAuth2SignIn)
#include "tst_oauth2_signin.moc"
