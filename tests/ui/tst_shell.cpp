// Drives the start-up windows for real: first-run wizard, start-up password
// prompt, error dialog.
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <memory>

#include "core/settings/ini_file.h"
#include "core/settings/protected_value.h"
#include "core/shell/locations.h"
#include "tests/ui/screenshot.h"
#include "ui/shell/frm_error_dialog.h"
#include "ui/shell/frm_first_run_wizard.h"
#include "ui/shell/frm_startup_passwd_prompt.h"

using namespace parlivo;

class TestShellWindows : public QObject {
  Q_OBJECT
  std::unique_ptr<QTemporaryDir> m_tmp;
  QTemporaryDir& dir() { return *m_tmp; }
  UiErrorReporter m_reporter;
  QStringList m_shown;

 private slots:
  void init() {
    m_tmp = std::make_unique<QTemporaryDir>();
    QVERIFY(m_tmp->isValid());
    shell::loadPaths(dir().path().toStdString());
    shell::setUserKeyPath((dir().path() + "/user.key").toStdString());
    shell::setErrorReporter(&m_reporter);
    m_shown.clear();
    UiErrorReporter::setDialogHook([this](TfrmErrorDialog& d) {
      QCOMPARE(d.windowTitle(), QString("Parlivo - Error"));
      QVERIFY(d.memMessage()->isReadOnly());
      QVERIFY(d.memMessage()->font().bold());
      maybeScreenshot(d, "error_dialog");
      m_shown << d.memMessage()->toPlainText();
    });
  }

  void wizardNextEnablesAndRefusesBadFolder() {
    TfrmFirstRunWizard w;
    QCOMPARE(w.windowTitle(), QString(" First run wizard"));
    w.edtFolder()->clear();
    QVERIFY(!w.btnNext()->isEnabled());
    QFile file(dir().path() + "/plain.txt");
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    QTest::keyClicks(w.edtFolder(), dir().path() + "/plain.txt/data");
    QVERIFY(w.btnNext()->isEnabled());
    QTest::mouseClick(w.btnNext(), Qt::LeftButton);
    QCOMPARE(m_shown, QStringList{"The path does not lead to a valid folder!"});
    QCOMPARE(w.result(), int(QDialog::Rejected));
    QVERIFY(!settings::TIniFile(shell::paths().OptionsFile).sectionExists("Locations"));
  }

  // A fresh account: the proposal is filled in and Next alone makes the
  // folders, missing parents (~/.local/share) included; under PARLIVO_HOME
  // the proposal is inside that profile.
  void wizardProposesAFolderThatNextCreates_data() {
    QTest::addColumn<bool>("ownProfile");
    QTest::newRow("desktop data folder") << false;
    QTest::newRow("own profile") << true;
  }

  void wizardProposesAFolderThatNextCreates() {
    QFETCH(bool, ownProfile);
    const QString home = dir().path() + "/home";
    const QByteArray oldHome = qgetenv("HOME");
    qputenv("HOME", home.toUtf8());
    qunsetenv("XDG_DATA_HOME");
    if (ownProfile)
      qputenv("PARLIVO_HOME", (dir().path() + "/profile").toUtf8());
    else
      qunsetenv("PARLIVO_HOME");
    TfrmFirstRunWizard w;
    const QString expected = ownProfile ? dir().path() + "/profile/Data" : home + "/.local/share/parlivo";
    QCOMPARE(w.edtFolder()->text(), expected);
    QVERIFY(w.btnNext()->isEnabled());
    if (!ownProfile) maybeScreenshot(w, "first_run_wizard");
    QTest::mouseClick(w.btnNext(), Qt::LeftButton);
    qputenv("HOME", oldHome);
    qunsetenv("PARLIVO_HOME");
    QVERIFY2(m_shown.isEmpty(), qPrintable(m_shown.join("; ")));
    QCOMPARE(w.result(), int(QDialog::Accepted));
    QVERIFY(QFileInfo(expected + "/Mail").isDir());
    settings::TIniFile ini(shell::paths().OptionsFile);
    QCOMPARE(QString::fromStdString(ini.readString("Locations", "Mail", "")), expected + "/Mail/");
  }

  void wizardBrowseAndNextCreatesFolders() {
    TfrmFirstRunWizard w;
    w.browseHook = [this] { return dir().path() + "/data"; };
    QTest::mouseClick(w.btnBrowse(), Qt::LeftButton);
    QCOMPARE(w.edtFolder()->text(), dir().path() + "/data");
    w.browseHook = [] { return QString(); };  // a cancelled browse changes nothing
    QTest::mouseClick(w.btnBrowse(), Qt::LeftButton);
    QCOMPARE(w.edtFolder()->text(), dir().path() + "/data");
    QTest::mouseClick(w.btnNext(), Qt::LeftButton);
    QCOMPARE(w.result(), int(QDialog::Accepted));
    QVERIFY(m_shown.isEmpty());
    for (const char* sub : {"Mail", "Attachments", "Signatures", "Contacts"})
      QVERIFY(QFileInfo(dir().path() + "/data/" + sub).isDir());
    settings::TIniFile ini(shell::paths().OptionsFile);
    QCOMPARE(QString::fromStdString(ini.readString("Locations", "Mail", "")), dir().path() + "/data/Mail/");
  }

  void wizardCancel() {
    TfrmFirstRunWizard w;
    QTest::mouseClick(w.btnCancel(), Qt::LeftButton);
    QCOMPARE(w.result(), int(QDialog::Rejected));
    QVERIFY(!QFileInfo::exists(QString::fromStdString(shell::paths().OptionsFile)));
  }

  void startupPasswordPrompt() {
    settings::TIniFile ini(shell::paths().OptionsFile);
    ini.writeString("Options", "StartupPwd", shell::ScrambleText("Open Sesame"));
    QVERIFY(ini.updateFile());

    auto answer = [](const QString& typed) {
      return [typed](TfrmStartupPasswdPrompt& p) {
        QCOMPARE(p.windowTitle(), QString("Startup password"));
        QCOMPARE(p.edtPassword()->echoMode(), QLineEdit::Password);
        QVERIFY(!p.btnOK()->isEnabled());
        QTest::keyClicks(p.edtPassword(), typed);
        maybeScreenshot(p, "startup_password");
        QCOMPARE(p.btnOK()->isEnabled(), !typed.isEmpty());
        QTest::mouseClick(p.btnOK(), Qt::LeftButton);
      };
    };
    QVERIFY(checkStartupPassword(answer("Open Sesame")));
    QVERIFY(m_shown.isEmpty());
    QVERIFY(!checkStartupPassword(answer("open sesame")));
    QCOMPARE(m_shown, QStringList{"The password is incorrect. Parlivo will now quit."});
    m_shown.clear();
    QVERIFY(!checkStartupPassword(
        [](TfrmStartupPasswdPrompt& p) { QTest::mouseClick(p.btnCancel(), Qt::LeftButton); }));
    QVERIFY(m_shown.isEmpty());  // cancel fails without a message
  }

  void errorDialogShowsLinesAndLogs() {
    settings::TIniFile ini(shell::paths().OptionsFile);
    ini.writeBool("Logging", "LogErrors", true);
    QVERIFY(ini.updateFile());
    shell::errorReporter().ShowError("first line\r\nsecond line");
    QCOMPARE(m_shown, QStringList{"first line\nsecond line"});
    QFile log(QString::fromStdString(shell::paths().ErrorsLog));
    QVERIFY(log.open(QIODevice::ReadOnly));
    QVERIFY(log.readAll().endsWith("\r\n\r\nfirst line\r\nsecond line\r\n"));
  }

  void cleanup() { UiErrorReporter::setDialogHook({}); }
};

QTEST_MAIN(TestShellWindows)
#include "tst_shell.moc"
