#pragma once
// When PARLIVO_SCREENSHOT_DIR is set, UI tests save pictures of the windows
// they drive there, so the windows can be looked at.
#include <QDir>
#include <QWidget>

inline void maybeScreenshot(QWidget& w, const QString& name) {
  const QByteArray dir = qgetenv("PARLIVO_SCREENSHOT_DIR");
  if (dir.isEmpty()) return;
  QDir().mkpath(QString::fromLocal8Bit(dir));
  w.show();
  w.grab().save(QString::fromLocal8Bit(dir) + "/" + name + ".png");
}
