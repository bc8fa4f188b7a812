// A second start hands its request to the running instance: two real
// processes of the program on one profile.
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "core/settings/ini_file.h"
#include "core/shell/handover.h"
#include "core/shell/locations.h"
#include "tests/ui/screenshot.h"
#include "ui/shell/frm_app_id_window.h"
#include "ui/shell/frm_def_client_prompt.h"

using namespace parlivo;

// Tests how a start request reaches an instance that is already running, first with a listening
// window and a client call in one process, then with two processes of the built program. A request
// goes over a local socket whose name is computed from the profile path, plus a hand-over file in
// that profile, so both sides must use the same profile string. The process tests therefore wait
// until the first instance accepts connections before they start the second. The last test covers
// the question about registering as mail client, in a desktop environment built from temporary
// folders.
class TestHandOver : public QObject {
  Q_OBJECT

 private slots:
  // Puts both kinds of request into one hand-over and checks that each signal is emitted once,
  // with the address and subject as its arguments.
  void requestsReachTheServerInOrder() {
    QTemporaryDir dir;
    const QString profile = dir.path() + "/";
    TfrmAppIDWindow server(profile);
    QVERIFY(server.isListening());
    // The spies must be connected before the request is sent, since a QSignalSpy counts just the
    // emissions after its construction.
    QSignalSpy news(&server, &TfrmAppIDWindow::newMessageRequested);
    QSignalSpy checks(&server, &TfrmAppIDWindow::checkMailRequested);

    shell::StartupRequest req;
    req.CheckMailRequested = true;
    req.NewMessageRequested = true;
    req.MailTo = "a@example.org";
    req.Subject = "Hi";
    // The client blocks, so it runs from the event loop while the server serves.
    bool handed = false;
    // The timer fires once QTRY_COMPARE runs the event loop. The macro compares again after its
    // wait has returned, so the lambda has finished by then and `handed` can be checked without a
    // further wait.
    QTimer::singleShot(
        0, [&] { handed = handOverToRunningInstance(profile, req, profile + "PV35_TempInfo.ini"); });
    QTRY_COMPARE(news.count(), 1);
    QVERIFY(handed);
    // Compared without a retry: the check-mail signal must have arrived by the time the
    // new-message signal is seen.
    QCOMPARE(checks.count(), 1);
    QCOMPARE(news.at(0).at(0).toString(), QString("a@example.org"));
    QCOMPARE(news.at(0).at(1).toString(), QString("Hi"));
    QVERIFY(!QFileInfo::exists(profile + "PV35_TempInfo.ini"));  // taken by the running instance
  }

  // With nobody listening for this fresh profile the call must return false, which tells a caller
  // that the request was not passed on.
  void noInstanceMeansNoHandOver() {
    QTemporaryDir dir;
    shell::StartupRequest req;
    req.CheckMailRequested = true;
    QVERIFY(!handOverToRunningInstance(dir.path() + "/", req, dir.path() + "/PV35_TempInfo.ini"));
  }

  void secondProcessHandsOverAndExits() {
    const QString exe = QString::fromUtf8(PARLIVO_GUI_EXE);
    QVERIFY2(QFileInfo::exists(exe), qPrintable("the program is not built: " + exe));
    QTemporaryDir dir;
    const QString profile = dir.path() + "/";
    {
      // The options must be on disk before the first process starts and reads them.
      // VerifyDefClient is off so that no registration question comes up in a process nobody can
      // answer.
      settings::TIniFile ini((profile + "PV35_Options.ini").toStdString());
      ini.writeString("Locations", "Mail", (dir.path() + "/Mail/").toStdString());
      ini.writeBool("Options", "VerifyDefClient", false);
      QVERIFY(ini.updateFile());
    }
    // Both processes get this same environment. PARLIVO_HOME puts them on one profile, and the
    // offscreen platform plugin lets them run without a display.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("PARLIVO_HOME", profile);
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("XDG_DATA_HOME", dir.path() + "/data");
    QProcess first;
    first.setProcessEnvironment(env);
    first.start(exe, {});
    QVERIFY(first.waitForStarted());
    const QString socketName = QString::fromStdString(shell::instanceSocketName(profile.toStdString()));
    // A started process is not yet a listening one. The lambda tries a new socket at each attempt,
    // for up to 100 ms, until a connection succeeds or 20 seconds have passed.
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
          QLocalSocket probe;
          probe.connectToServer(socketName);
          return probe.waitForConnected(100);
        }(),
        20000);

    QProcess second;
    second.setProcessEnvironment(env);
    second.start(exe, {"-newmail", "mailto:a@example.org?subject=Hi"});
    QVERIFY(second.waitForFinished(20000));
    QCOMPARE(second.exitCode(), 0);
    // The running instance took the request: its hand-over file is gone.
    QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(profile + "PV35_TempInfo.ini"), 10000);
    // The first instance must outlive the hand-over. It is asked to end and killed after 5
    // seconds; if an earlier check fails, the QProcess destructor kills it before the temporary
    // folder is removed.
    QCOMPARE(first.state(), QProcess::Running);
    first.terminate();
    if (!first.waitForFinished(5000)) first.kill();
  }

  // Runs the same two processes with -checkmail. The effect inside the first process is observed
  // from outside, through the error log it writes into the shared profile.
  void secondProcessWithCheckmailMakesTheRunningInstanceCheck() {
    const QString exe = QString::fromUtf8(PARLIVO_GUI_EXE);
    QVERIFY2(QFileInfo::exists(exe), qPrintable("the program is not built: " + exe));
    QTemporaryDir dir;
    const QString profile = dir.path() + "/";
    {
      settings::TIniFile ini((profile + "PV35_Options.ini").toStdString());
      ini.writeString("Locations", "Mail", (dir.path() + "/Mail/").toStdString());
      ini.writeBool("Options", "VerifyDefClient", false);
      // Errors must be neither suppressed nor left unlogged here, because the log line is the sole
      // sign of the mail check that this test can see.
      ini.writeBool("Options", "Advanced_SuppressErrors", false);
      ini.writeBool("Logging", "LogErrors", true);
      QVERIFY(ini.updateFile());
      // An account without a server: the check lists "is missing information",
      // which the error log records, so this process can see the check ran.
      settings::TIniFile acc((profile + "PV35_Accounts.ini").toStdString());
      acc.writeString("Nowhere", "UserID", "joe");
      QVERIFY(acc.updateFile());
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("PARLIVO_HOME", profile);
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("XDG_DATA_HOME", dir.path() + "/data");
    QProcess first;
    first.setProcessEnvironment(env);
    first.start(exe, {});
    QVERIFY(first.waitForStarted());
    const QString socketName = QString::fromStdString(shell::instanceSocketName(profile.toStdString()));
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
          QLocalSocket probe;
          probe.connectToServer(socketName);
          return probe.waitForConnected(100);
        }(),
        20000);
    const QString log = profile + "Errors.log";
    // The log must not exist before the second start; otherwise its presence later would not show
    // that the request caused the check.
    QVERIFY(!QFileInfo::exists(log));
    QProcess second;
    second.setProcessEnvironment(env);
    second.start(exe, {"-checkmail"});
    QVERIFY(second.waitForFinished(20000));
    QCOMPARE(second.exitCode(), 0);
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(log), 15000);
    QFile f(log);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QVERIFY(f.readAll().contains(
        ("Account 'Nowhere' in " + profile + "PV35_Accounts.ini is missing information. Skipped.").toUtf8()));
    QCOMPARE(first.state(), QProcess::Running);
    first.terminate();
    if (!first.waitForFinished(5000)) first.kill();
  }

  void registrationPromptDontAskSticks() {
    QTemporaryDir dir;
    shell::loadPaths(dir.path().toStdString());
    // These variables are set in the test process itself, because runMailClientCheck is called
    // here directly and not in a child process.
    qputenv("XDG_DATA_HOME", (dir.path() + "/data").toUtf8());
    qputenv("XDG_CONFIG_HOME", (dir.path() + "/config").toUtf8());
    // A desktop of its own, where another installed mail client handles
    // mailto until Parlivo registers; the program path must exist.
    qputenv("XDG_DATA_DIRS", (dir.path() + "/system").toUtf8());
    qputenv("XDG_CONFIG_DIRS", (dir.path() + "/system-config").toUtf8());
    qunsetenv("XDG_CURRENT_DESKTOP");
    QVERIFY(QDir().mkpath(dir.path() + "/bin") && QDir().mkpath(dir.path() + "/system/applications"));
    const std::string exe = (dir.path() + "/bin/parlivo").toStdString();
    for (const QString& prog : {QString("/bin/parlivo"), QString("/bin/othermail")}) {
      QFile f(dir.path() + prog);
      QVERIFY(f.open(QIODevice::WriteOnly) && f.write("#!/bin/sh\n") > 0);
      f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    {
      QFile other(dir.path() + "/system/applications/othermail.desktop");
      QVERIFY(other.open(QIODevice::WriteOnly));
      other.write(("[Desktop Entry]\nType=Application\nName=Other Mail\nExec=" + dir.path() +
                   "/bin/othermail %u\nMimeType=x-scheme-handler/mailto;\n")
                      .toUtf8());
    }
    // Rebuilds the MIME cache of that folder, through which desktop tools find the handler for
    // mailto. The next line confirms the starting state, with the other client as handler.
    QCOMPARE(QProcess::execute("update-desktop-database", {dir.path() + "/system/applications"}), 0);
    QCOMPARE(QString::fromStdString(shell::currentMailtoHandler()), QString("othermail.desktop"));
    int asked = 0;
    // Answers No with "don't ask" ticked. `asked` counts the prompts, so two calls of
    // runMailClientCheck with a count of 1 prove that the choice was stored.
    auto answerNo = [&](TfrmDefClientPrompt& p) {
      ++asked;
      maybeScreenshot(p, "def_client_prompt");
      QCOMPARE(p.windowTitle(), QString("Parlivo"));
      p.chkDontAsk()->setChecked(true);
      QTest::mouseClick(p.btnNo(), Qt::LeftButton);
    };
    runMailClientCheck(QString::fromStdString(exe), answerNo);
    runMailClientCheck(QString::fromStdString(exe), answerNo);
    QCOMPARE(asked, 1);
    QVERIFY(!shell::isRegisteredMailClient(exe));

    // Turning the option on again brings the question back, so the count goes from 1 to 2. This
    // time Yes is clicked, and the program must then be the registered client.
    settings::TIniFile ini(shell::paths().OptionsFile);
    ini.writeBool("Options", "VerifyDefClient", true);
    QVERIFY(ini.updateFile());
    runMailClientCheck(QString::fromStdString(exe), [&](TfrmDefClientPrompt& p) {
      ++asked;
      QTest::mouseClick(p.btnYes(), Qt::LeftButton);
    });
    QCOMPARE(asked, 2);
    QVERIFY(shell::isRegisteredMailClient(exe));
    runMailClientCheck(QString::fromStdString(exe), [&](TfrmDefClientPrompt&) { ++asked; });
    QCOMPARE(asked, 2);  // registered: no question
    // The environment belongs to the whole process, so the paths into the temporary folder are
    // taken out again before that folder is deleted.
    for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_DATA_DIRS", "XDG_CONFIG_DIRS"})
      qunsetenv(name);
  }
};

QTEST_MAIN(TestHandOver)
#include "tst_handover.moc"
