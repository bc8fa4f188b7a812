/*
 * Builds one Notify call by hand and sends it over the session bus. It gives up with false at the
 * first thing that is absent: the connection, its interface, then the registered service.
 */
#include "ui/shell/desktop_notify.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QStringList>
#include <QVariantMap>

namespace parlivo::ui {

namespace {
constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
// In milliseconds: 10000 asks for a display time of ten seconds.
constexpr int kExpireMs = 10000;
}  // namespace

bool notifyDesktop(const QString& appName, const QString& summary, const QString& body,
                   const QString& iconName) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected() || !bus.interface()) return false;
  if (!bus.interface()->isServiceRegistered(QString::fromLatin1(kService)).value()) return false;
  QDBusMessage call =
      QDBusMessage::createMethodCall(QString::fromLatin1(kService), QString::fromLatin1(kPath),
                                     QString::fromLatin1(kService), QStringLiteral("Notify"));
  // Notify(app_name, replaces_id, app_icon, summary, body, actions, hints, expire_timeout)
  call << appName << uint(0) << iconName << summary << body << QStringList() << QVariantMap() << kExpireMs;
  // send() only queues the message, so true means it was queued, not that it was shown.
  return bus.send(call);
}

}  // namespace parlivo::ui
