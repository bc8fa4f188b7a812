#pragma once
// When PARLIVO_SCREENSHOT_DIR is set, UI tests save pictures of the windows
// they drive there, so the windows can be looked at. With
// PARLIVO_SCREENSHOT_ROOT set as well (on a real X display with a window
// manager), the whole screen is taken too, frames and all.
#include <QDir>
#include <QProcess>
#include <QTest>
#include <QWidget>

inline void maybeScreenshot(QWidget& w, const QString& name) {
  const QByteArray dir = qgetenv("PARLIVO_SCREENSHOT_DIR");
  if (dir.isEmpty()) return;
  QDir().mkpath(QString::fromLocal8Bit(dir));
  w.show();
  w.grab().save(QString::fromLocal8Bit(dir) + "/" + name + ".png");
  if (qEnvironmentVariableIsEmpty("PARLIVO_SCREENSHOT_ROOT")) return;
  w.raise();
  w.activateWindow();
  QTest::qWait(400);  // the window manager maps and decorates it
  QProcess::execute("import", {"-window", "root", QString::fromLocal8Bit(dir) + "/" + name + "-screen.png"});
}
