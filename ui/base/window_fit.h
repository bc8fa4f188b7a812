#pragma once
// Keeps top-level windows on the screen. A size saved on a large display (or
// a design size) can be larger than a small display; such a window opened
// unchanged has its bottom or right part, sometimes its title bar, out of
// reach. Every window that restores a size calls fitToScreen after restoring
// it; the saved values themselves are not touched here (see sizeToSave).
#include <QMargins>
#include <QRect>
#include <QSize>

class QWidget;

namespace parlivo::ui {

// The frame rectangle that shows a window wanting `frame` wholly inside
// `available`: its size is bounded by the area but never below `minimum`;
// when even `minimum` is larger than the area, the top-left corner (the
// title bar) stays inside. All sizes include the window frame.
QRect fittedFrame(const QRect& frame, const QSize& minimum, const QRect& available);

// Fits the top-level `window`, shown or not, into the available area of its
// screen: its size is bounded by that area less the window frame, and its
// explicit minimum size is lowered only where the area is smaller than it.
// A window with a position of its own (a restored one, or one already on the
// screen) is moved inside the area and onto the screen it mostly lies on; a
// window without one keeps leaving its placement to the dialog centring or
// the window manager, which now have room for it. Maximized and full-screen
// windows are left alone.
void fitToScreen(QWidget& window);

// The size to write back for `window` whose size is now `present`: the size
// it was restored with while it still has the size fitToScreen shrank it to
// (the user left it so), so that a size saved on a larger display outlives a
// session on a smaller one; else `present` itself.
QSize sizeToSave(const QWidget& window, const QSize& present);

// Places `window` (not yet shown) centred over `anchor`'s frame on the
// anchor's screen, moved down and right by `cascade` steps so that windows
// opened one after another do not hide each other, then fits it.
void placeOver(QWidget& window, const QWidget& anchor, int cascade);

// The frame a window has or, before it is shown, the frame the window manager
// is expected to give it (that of another visible window, else a typical one).
QMargins expectedFrameMargins(const QWidget& window);

}  // namespace parlivo::ui
