// New mail reaches the desktop's notification service: a private session
// bus (dbus-daemon) with a notification service on it that records what
// it is sent, and the real main window announcing new mail.
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <QVariantMap>
#include <filesystem>
#include <memory>

#include "core/mailops/session_host.h"
#include "core/settings/ini_file.h"
#include "core/shell/locations.h"
#include "core/store/data_main.h"
#include "ui/main/frm_main.h"
#include "ui/shell/desktop_notify.h"

using namespace parlivo;

// The service side of org.freedesktop.Notifications, as a daemon offers it.
class FakeNotifications : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
 public:
  QStringList seen;  // "app|summary|body"

 public slots:
  uint Notify(const QString& app, uint, const QString&, const QString& summary, const QString& body,
              const QStringList&, const QVariantMap&, int) {
    seen << app + "|" + summary + "|" + body;
    return static_cast<uint>(seen.size());
  }
};

class TestNotify : public QObject {
  Q_OBJECT
  QProcess m_bus;
  QTemporaryDir m_profile;
  FakeNotifications m_fake;
  std::unique_ptr<QDBusConnection> m_service;

 private slots:
  void initTestCase() {
    // A session bus of this test's own, before anything connects to one.
    m_bus.start("dbus-daemon", {"--session", "--nofork", "--print-address=1"});
    QVERIFY2(m_bus.waitForStarted(), "dbus-daemon could not start");
    QTRY_VERIFY_WITH_TIMEOUT(m_bus.canReadLine(), 10000);
    const QString address = QString::fromUtf8(m_bus.readLine()).trimmed();
    QVERIFY(!address.isEmpty());
    qputenv("DBUS_SESSION_BUS_ADDRESS", address.toUtf8());
    m_service =
        std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(address, "fake-notifications"));
    QVERIFY(m_service->isConnected());

    const std::string p = m_profile.path().toStdString() + "/";
    std::filesystem::create_directories(p + "Mail");
    settings::TIniFile opts(p + "PV35_Options.ini");
    opts.writeString("Locations", "Mail", p + "Mail/");
    QVERIFY(opts.updateFile());
    shell::loadPaths(p);
  }

  void cleanupTestCase() {
    m_service.reset();
    QDBusConnection::disconnectFromBus("fake-notifications");
    m_bus.terminate();
    m_bus.waitForFinished(5000);
  }

  // Without a notification service nothing is claimed sent (the window
  // falls back to the tray); with one, new mail is announced through it.
  void newMailGoesToTheNotificationService() {
    QVERIFY(!ui::notifyDesktop("Parlivo", "New mail", "nobody listens"));
    QVERIFY(m_service->registerObject("/org/freedesktop/Notifications", &m_fake,
                                      QDBusConnection::ExportAllSlots));
    QVERIFY(m_service->registerService("org.freedesktop.Notifications"));

    store::TDataMain data;
    TfrmMain main(data, mailops::processSessionContext());
    main.notifyNewMail(0);  // nothing to announce
    main.notifyNewMail(3);
    QTRY_COMPARE(m_fake.seen, QStringList{main.appTitle() + "|New mail|You have 3 new messages."});
    // Turned off in Options: no announcement. A session ending in errors
    // is announced whatever that setting says (in order on the bus, so
    // the error's arrival shows that nothing came before it).
    {
      settings::TIniFile opts(shell::paths().OptionsFile);
      opts.writeBool("Options", "NotifyNewMail", false);
      QVERIFY(opts.updateFile());
    }
    main.notifyNewMail(4);
    main.SetTrayState(mailops::kTrayError, "Errors during mail check - Parlivo");
    QTRY_COMPARE(m_fake.seen,
                 (QStringList{main.appTitle() + "|New mail|You have 3 new messages.",
                              main.appTitle() + "|Mail errors|Errors during mail check - Parlivo"}));
    main.close();
    m_service->unregisterService("org.freedesktop.Notifications");
  }
};

QTEST_MAIN(TestNotify)
#include "tst_notify.moc"
