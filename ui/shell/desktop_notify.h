#pragma once
// Desktop notifications through the freedesktop notification service
// (org.freedesktop.Notifications on the session bus), which every desktop
// and notification daemon provides, with or without a system tray.
#include <QString>

namespace parlivo::ui {

// Sends one notification when the service is present; false when there is
// no session bus or no service (the caller falls back to the tray). The
// call does not wait for the daemon's answer.
bool notifyDesktop(const QString& appName, const QString& summary, const QString& body,
                   const QString& iconName = QStringLiteral("mail-unread"));

}  // namespace parlivo::ui
