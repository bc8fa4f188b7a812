#include "ui/base/window_fit.h"

#include <QGuiApplication>
#include <QScreen>
#include <QVariant>
#include <QWidget>
#include <QWindow>
#include <algorithm>

namespace parlivo::ui {

namespace {

// What QDialog itself assumes for a frame it cannot measure yet: a title
// bar and thin borders, 10 pixels wide and 40 high in all.
const QMargins kTypicalFrame(5, 35, 5, 5);

// How far each further composition window (or any cascaded window) moves.
constexpr int kCascadeStep = 24;

// Kept on a window that was shrunk: the size it was restored with and the
// size it was given instead.
const char* const kRestoredSize = "parlivoRestoredSize";
const char* const kFittedSize = "parlivoFittedSize";

QMargins marginsOf(const QWidget& w) {
  const QRect f = w.frameGeometry();
  const QRect g = w.geometry();
  return {g.left() - f.left(), g.top() - f.top(), f.right() - g.right(), f.bottom() - g.bottom()};
}

// The screen the frame mostly lies on; the window's own when it lies on none.
QScreen* screenUnder(const QWidget& window, const QRect& frame) {
  QScreen* best = nullptr;
  long long bestArea = 0;
  for (QScreen* s : QGuiApplication::screens()) {
    const QRect common = s->geometry().intersected(frame);
    const long long area = static_cast<long long>(common.width()) * common.height();
    if (area > bestArea) {
      best = s;
      bestArea = area;
    }
  }
  return best ? best : window.screen();
}

}  // namespace

QRect fittedFrame(const QRect& frame, const QSize& minimum, const QRect& available) {
  QRect r(frame.topLeft(), frame.size().boundedTo(available.size()).expandedTo(minimum));
  // The far edges first, then the near ones: a window larger than the area
  // keeps its title bar and its top-left corner on it.
  if (r.right() > available.right()) r.moveRight(available.right());
  if (r.bottom() > available.bottom()) r.moveBottom(available.bottom());
  if (r.left() < available.left()) r.moveLeft(available.left());
  if (r.top() < available.top()) r.moveTop(available.top());
  return r;
}

QMargins expectedFrameMargins(const QWidget& window) {
  if (window.isVisible()) return marginsOf(window);
  // The window manager frames the program's windows alike; a visible one
  // tells what this one will get. Platforms without frames report none.
  bool sawWindow = false;
  for (QWindow* w : QGuiApplication::topLevelWindows()) {
    if (!w->isVisible() || w == window.windowHandle()) continue;
    if (w->type() != Qt::Window && w->type() != Qt::Dialog) continue;
    const QMargins m = w->frameMargins();
    if (!m.isNull()) return m;
    sawWindow = true;
  }
  return sawWindow ? QMargins() : kTypicalFrame;
}

void fitToScreen(QWidget& window) {
  if (!window.isWindow()) return;
  if (window.windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)) return;
  const bool placed = window.isVisible() || window.testAttribute(Qt::WA_Moved);
  const QMargins frameMargins = expectedFrameMargins(window);
  // pos() is the frame's corner, also before the window has a frame.
  const QRect frame(window.pos(), window.size().grownBy(frameMargins));
  QScreen* screen = nullptr;
  if (placed)
    screen = screenUnder(window, frame);
  else if (window.parentWidget())
    screen = window.parentWidget()->window()->screen();  // where a dialog is centred
  else
    screen = window.screen();
  if (!screen) return;
  const QRect available = screen->availableGeometry();
  const QSize room = available.size().shrunkBy(frameMargins).expandedTo(QSize(1, 1));

  // A minimum larger than the screen cannot be kept; elsewhere it holds.
  const QSize explicitMinimum = window.minimumSize();
  const QSize lowered = explicitMinimum.boundedTo(room);
  if (lowered != explicitMinimum) window.setMinimumSize(lowered);
  // Where no minimum is set, the layout's own takes over once shown.
  const QSize layoutMinimum = window.minimumSizeHint().expandedTo(QSize(0, 0)).boundedTo(room);
  const QSize minimum(explicitMinimum.width() > 0 ? lowered.width() : layoutMinimum.width(),
                      explicitMinimum.height() > 0 ? lowered.height() : layoutMinimum.height());

  const QRect fitted = fittedFrame(frame, minimum.grownBy(frameMargins), available);
  const QSize client = fitted.size().shrunkBy(frameMargins);
  if (client.width() < window.width() || client.height() < window.height()) {
    // Fitted again before the user changed it: the first restored size stands.
    const bool again = window.property(kFittedSize).toSize() == window.size();
    window.setProperty(kRestoredSize, again ? window.property(kRestoredSize).toSize() : window.size());
    window.setProperty(kFittedSize, client);
  }
  if (client != window.size()) window.resize(client);
  if (placed && fitted.topLeft() != window.pos()) window.move(fitted.topLeft());
}

QSize sizeToSave(const QWidget& window, const QSize& present) {
  const QVariant fitted = window.property(kFittedSize);
  if (fitted.isValid() && fitted.toSize() == present) return window.property(kRestoredSize).toSize();
  return present;
}

void placeOver(QWidget& window, const QWidget& anchor, int cascade) {
  const QWidget* top = anchor.window();
  QScreen* screen = top->screen();
  if (screen) window.setScreen(screen);
  const QRect over =
      top->isVisible() ? top->frameGeometry() : (screen ? screen->availableGeometry() : QRect());
  QRect frame(QPoint(), window.size().grownBy(expectedFrameMargins(window)));
  frame.moveCenter(over.center());
  frame.translate(kCascadeStep * cascade, kCascadeStep * cascade);
  window.move(frame.topLeft());
  fitToScreen(window);
}

}  // namespace parlivo::ui
