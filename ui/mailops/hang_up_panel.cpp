/*
 * Shows a hang-up countdown and passes its ticks and clicks on. The panel keeps no count itself:
 * the mailops code sets the text, visibility and timer through the view calls, and gets back each
 * timeout and each click on the label.
 */
#include "ui/mailops/hang_up_panel.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QTimer>

using namespace parlivo;

HangUpPanel::HangUpPanel(QWidget* parent) : QFrame(parent) {
  setObjectName("HangUpPanel");
  setFrameShape(QFrame::StyledPanel);
  m_label = new QLabel(this);
  m_label->setObjectName("HangUpCountLabel");
  m_label->setCursor(Qt::PointingHandCursor);
  // QLabel has no clicked signal, so eventFilter() watches for the mouse release instead.
  m_label->installEventFilter(this);
  QFont f = m_label->font();
  f.setBold(true);
  m_label->setFont(f);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(6, 3, 6, 3);
  layout->addWidget(m_label, 1);
  m_timer = new QTimer(this);
  m_timer->setInterval(1000);
  // Only connected here; ticks begin with setTimerEnabled(true).
  connect(m_timer, &QTimer::timeout, this, [] { mailops::HangUpTimerTimer(); });
  hide();
  // Registered last, since calls through the view need the label and the timer.
  mailops::setHangUpPanel(this);
}

HangUpPanel::~HangUpPanel() { mailops::setHangUpPanel(nullptr); }

void HangUpPanel::showPanel(bool visible) { setVisible(visible); }
void HangUpPanel::setCountText(const std::string& text) { m_label->setText(QString::fromStdString(text)); }
void HangUpPanel::setTimerEnabled(bool enabled) {
  if (enabled)
    m_timer->start();
  else
    m_timer->stop();
}

bool HangUpPanel::eventFilter(QObject* watched, QEvent* event) {
  // HangUpCountLabelClick
  if (watched == m_label && event->type() == QEvent::MouseButtonRelease) {
    // Any mouse button counts, and returning true keeps the release from the label.
    mailops::CancelHangUpCountdown();
    return true;
  }
  return QFrame::eventFilter(watched, event);
}
