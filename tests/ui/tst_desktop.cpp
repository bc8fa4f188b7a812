// The real program on a real X display (Xvfb) under a real window manager
// (openbox): what only a framed window shows, such as where the window
// comes back after a restart.
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include "core/settings/ini_file.h"

using namespace parlivo;

class TestDesktop : public QObject {
  Q_OBJECT
  QProcess m_xvfb;
  QProcess m_wm;
  QString m_display;

  QProcessEnvironment desktopEnv(const QString& profile) const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", m_display);
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.insert("PARLIVO_HOME", profile);
    env.insert("XDG_DATA_HOME", profile + "data");
    env.insert("XDG_CONFIG_HOME", profile + "config");
    return env;
  }

  // Runs a program to its end on the display; what it printed.
  QString run(const QString& program, const QStringList& args) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", m_display);
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    if (!p.waitForFinished(10000)) return {};
    return QString::fromUtf8(p.readAll());
  }

 private slots:
  void initTestCase() {
    for (const char* tool : {"Xvfb", "openbox", "wmctrl"})
      QVERIFY2(!QStandardPaths::findExecutable(tool).isEmpty(), tool);
    QVERIFY(QFileInfo::exists(QString::fromUtf8(PARLIVO_GUI_EXE)));
    // A display number nobody uses: Xvfb writes it once it listens.
    m_xvfb.setProcessChannelMode(QProcess::SeparateChannels);
    m_xvfb.start("Xvfb", {"-displayfd", "1", "-screen", "0", "1280x900x24", "-nolisten", "tcp"});
    QVERIFY(m_xvfb.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(m_xvfb.canReadLine(), 30000);
    m_display = ":" + QString::fromUtf8(m_xvfb.readLine()).trimmed();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", m_display);
    m_wm.setProcessEnvironment(env);
    m_wm.setProcessChannelMode(QProcess::MergedChannels);
    m_wm.start("openbox", {});
    QVERIFY(m_wm.waitForStarted());
    // openbox is up once it names itself to the display. A busy machine
    // (the whole suite runs in parallel) can take a while; a window manager
    // that died says why.
    QDeadlineTimer deadline(60000);
    QString named;
    while (!deadline.hasExpired() && m_wm.state() == QProcess::Running) {
      named = run("wmctrl", {"-m"});
      if (named.contains("Openbox")) break;
      QTest::qWait(200);
    }
    QVERIFY2(
        named.contains("Openbox"),
        qPrintable(QString("openbox on %1 %2; wmctrl -m said \"%3\"; openbox said \"%4\"; "
                           "Xvfb said \"%5\"")
                       .arg(m_display,
                            m_wm.state() == QProcess::Running ? QString("still running")
                                                              : QString("ended with %1").arg(m_wm.exitCode()),
                            named.trimmed(), QString::fromUtf8(m_wm.readAll()).trimmed(),
                            QString::fromUtf8(m_xvfb.readAllStandardError()).trimmed())));
  }

  void cleanupTestCase() {
    for (QProcess* p : {&m_wm, &m_xvfb}) {
      if (p->state() == QProcess::NotRunning) continue;
      p->terminate();
      if (!p->waitForFinished(5000)) p->kill();
    }
  }

  // Three starts and closes leave the main window where it was.
  void mainWindowStaysWhereItWas() {
    QTemporaryDir dir;
    const QString profile = dir.path() + "/";
    {
      settings::TIniFile ini((profile + "PV35_Options.ini").toStdString());
      ini.writeString("Locations", "Mail", (profile + "Mail/").toStdString());
      ini.writeBool("Options", "VerifyDefClient", false);
      ini.writeInteger("Positions", "Left", 30);
      ini.writeInteger("Positions", "Top", 20);
      ini.writeInteger("Positions", "Width", 700);
      ini.writeInteger("Positions", "Height", 500);
      QVERIFY(ini.updateFile());
    }
    QDir().mkpath(profile + "Mail");
    QList<long long> tops, lefts;
    for (int round = 0; round < 3; ++round) {
      QProcess gui;
      gui.setProcessEnvironment(desktopEnv(profile));
      gui.start(QString::fromUtf8(PARLIVO_GUI_EXE), {});
      QVERIFY(gui.waitForStarted());
      QTRY_VERIFY_WITH_TIMEOUT(run("wmctrl", {"-l"}).contains("Tobrin Parlivo"), 60000);
      QTest::qWait(300);  // framed and placed
      const QString shots = qEnvironmentVariable("PARLIVO_SCREENSHOT_DIR");
      if (!shots.isEmpty() && round == 2)
        run("import", {"-window", "root", shots + "/desktop_third_start.png"});
      run("wmctrl", {"-c", "Tobrin Parlivo"});  // the close button, as the user presses it
      if (!gui.waitForFinished(20000)) {
        gui.kill();
        QFAIL("the program did not close");
      }
      settings::TIniFile ini((profile + "PV35_Options.ini").toStdString());
      tops << ini.readInteger("Positions", "Top", -1);
      lefts << ini.readInteger("Positions", "Left", -1);
    }
    QCOMPARE(tops, (QList<long long>{20, 20, 20}));
    QCOMPARE(lefts, (QList<long long>{30, 30, 30}));
  }
};

QTEST_MAIN(TestDesktop)
#include "tst_desktop.moc"
