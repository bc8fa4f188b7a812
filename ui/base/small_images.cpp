/*
 * Draws or fetches each small picture the first time its index is asked for and keeps it in a
 * table for later calls. make() maps an index to a standard icon of the current style or to one of
 * three drawing helpers, which all start from the same blank canvas.
 */
#include "ui/base/small_images.h"

#include <QApplication>
#include <QHash>
#include <QPainter>
#include <QPixmap>
#include <QStyle>

namespace parlivo::ui {

namespace {

QPixmap canvas() {
  QPixmap pm(16, 16);
  // A new pixmap has undefined contents; without the fill, stray pixels would show around the
  // drawing.
  pm.fill(Qt::transparent);
  return pm;
}

QIcon envelope(const QColor& fill, bool open, const QString& mark = {}) {
  QPixmap pm = canvas();
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QColor(60, 60, 60));
  p.setBrush(fill);
  // The half-pixel offsets put the one-pixel outline on pixel centres, which keeps it sharp under
  // antialiasing: the box runs from 1.5 to 14.5 across.
  p.drawRect(QRectF(1.5, 4.5, 13, 9));
  if (open) {
    // The raised flap, from the upper corners to a peak at 1.5; the V-shaped fold below is drawn
    // in both states.
    p.drawLine(QPointF(1.5, 4.5), QPointF(8, 1.5));
    p.drawLine(QPointF(8, 1.5), QPointF(14.5, 4.5));
  }
  p.drawLine(QPointF(1.5, 4.5), QPointF(8, 9.5));
  p.drawLine(QPointF(8, 9.5), QPointF(14.5, 4.5));
  if (!mark.isEmpty()) {
    QFont f = p.font();
    f.setPixelSize(8);
    f.setBold(true);
    p.setFont(f);
    p.setPen(QColor(0, 90, 180));
    // Drawn last, so that the mark lies over the fill and the fold.
    p.drawText(QRectF(0, 7, 16, 9), Qt::AlignCenter, mark);
  }
  return QIcon(pm);
}

QIcon dot(const QColor& c) {
  QPixmap pm = canvas();
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(c.darker(150));
  p.setBrush(c);
  // 2.5 + 11 = 13.5, which leaves the same 2.5 margin on both sides of the 16-pixel canvas.
  p.drawEllipse(QRectF(2.5, 2.5, 11, 11));
  return QIcon(pm);
}

QIcon paperClip() {
  QPixmap pm = canvas();
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(QColor(70, 70, 70), 1.3));
  p.setBrush(Qt::NoBrush);
  p.drawRoundedRect(QRectF(5, 1.5, 6, 13), 3, 3);
  p.drawLine(QPointF(8, 4), QPointF(8, 11));
  return QIcon(pm);
}

QIcon make(int index) {
  QStyle* s = QApplication::style();
  switch (index) {
    case kImgRoot:
      return s->standardIcon(QStyle::SP_DriveHDIcon);
    case kImgInbox:
      return envelope(QColor(255, 240, 170), false, "\u2193");
    case kImgUnsent:
      return envelope(QColor(255, 210, 160), false, "\u2191");
    case kImgSentItems:
      return envelope(QColor(200, 235, 200), false, "\u2713");
    case kImgUnfinished:
      return envelope(QColor(230, 230, 230), false, "\u270E");
    case kImgTrash:
      return s->standardIcon(QStyle::SP_TrashIcon);
    case kImgMailbox:
      return envelope(QColor(250, 250, 220), false);
    case kImgFolder:
      return s->standardIcon(QStyle::SP_DirIcon);
    case kImgPaperClip:
      return paperClip();
    case kImgUnread:
      return envelope(QColor(255, 230, 120), false);
    case kImgReadPlain:
      return envelope(Qt::white, true);
    case kImgReadHtml:
      return envelope(Qt::white, true, "e");
    case kImgActivity:
      return dot(QColor(80, 160, 255));
    case kImgTrayIdle:
      return envelope(QColor(230, 230, 230), false);
    case kImgTrayBusy:
      return envelope(QColor(120, 180, 255), false);
    case kImgTrayNewMail:
      return envelope(QColor(255, 220, 60), false, "!");
    case kImgTrayErrors:
      return envelope(QColor(240, 110, 100), false, "x");
    case kImgOnline:
      return dot(QColor(60, 190, 80));
    case kImgOffline:
      return dot(QColor(150, 150, 150));
    default:
      // Covers the gaps in the numbering, such as 8 to 11 and 13.
      return QIcon();
  }
}

}  // namespace

const QIcon& smallImage(int index) {
  static QHash<int, QIcon> cache;
  auto it = cache.find(index);
  // Empty icons are stored as well, so an unused index reaches make() only once. Standard icons
  // stay those of the style in use at the first request.
  if (it == cache.end()) it = cache.insert(index, make(index));
  return *it;
}

}  // namespace parlivo::ui
