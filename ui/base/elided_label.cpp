#include "ui/base/elided_label.h"

#include <QEvent>
#include <QPainter>
#include <QStyle>

namespace parlivo::ui {

TElidedLabel::TElidedLabel(QWidget* parent) : QLabel(parent) {
  setTextFormat(Qt::PlainText);
  setWordWrap(false);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

bool TElidedLabel::isElided() const {
  return fontMetrics().horizontalAdvance(text()) > contentsRect().width();
}

QSize TElidedLabel::minimumSizeHint() const {
  // Room for a few letters and the ellipsis; the rest may go.
  return {fontMetrics().horizontalAdvance(QStringLiteral("Mm…")), QLabel::minimumSizeHint().height()};
}

void TElidedLabel::paintEvent(QPaintEvent* event) {
  if (!isElided()) {
    QLabel::paintEvent(event);  // keeps selection drawing
    return;
  }
  QPainter p(this);
  const QRect r = contentsRect();
  const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, r.width());
  style()->drawItemText(&p, r, int(alignment()) | Qt::TextSingleLine, palette(), isEnabled(), shown,
                        foregroundRole());
}

bool TElidedLabel::event(QEvent* event) {
  // The tooltip is the whole text whenever some of it is hidden.
  if (event->type() == QEvent::ToolTip) setToolTip(isElided() ? text() : QString());
  return QLabel::event(event);
}

}  // namespace parlivo::ui
