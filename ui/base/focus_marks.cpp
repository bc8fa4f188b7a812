/*
 * Gives a pane a child frame and an event filter, which together swap the pane's selection colours
 * and show or hide the frame as focus comes and goes; both belong to the pane and are destroyed
 * with it. Independently of that, it hands out menu mnemonics one menu at a time: it notes the
 * letters already in use, fills the gaps, then goes down into the submenus.
 */
#include "ui/base/focus_marks.h"

#include <QAction>
#include <QEvent>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QSet>

namespace parlivo::ui {

namespace {

// Doubles as the mark of a treated pane: focusFrameOf looks for this name, so a second markFocus
// on the same pane does nothing.
constexpr const char* kFrameName = "paneFocusFrame";

// A border drawn over the pane, letting the mouse through.
class TFocusFrame : public QWidget {
 public:
  explicit TFocusFrame(QWidget* pane) : QWidget(pane) {
    setObjectName(kFrameName);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    hide();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    QPen pen(palette().color(QPalette::Active, QPalette::Highlight), 2);
    p.setPen(pen);
    // The 2-pixel pen is centred on the path, so the inset of 1 keeps the whole stroke inside: on
    // a 100-pixel width it covers 0 to 2 and 98 to 100.
    p.drawRect(rect().adjusted(1, 1, -1, -1));
  }
};

// The inactive-selection colour: the highlight faded toward the base.
QColor quietHighlight(const QPalette& pal) {
  const QColor h = pal.color(QPalette::Active, QPalette::Highlight);
  const QColor b = pal.color(QPalette::Active, QPalette::Base);
  // One part highlight to two parts base: a red of 0 over a base of 255 gives (0 + 510) / 3 = 170.
  return QColor((h.red() + 2 * b.red()) / 3, (h.green() + 2 * b.green()) / 3, (h.blue() + 2 * b.blue()) / 3);
}

class TFocusWatcher : public QObject {
 public:
  TFocusWatcher(QWidget* pane, TFocusFrame* frame) : QObject(pane), m_pane(pane), m_frame(frame) {
    // Read once, before update() writes to this same palette; read later, the highlight could
    // already be the quiet colour.
    const QPalette p = pane->palette();
    m_highlight = p.color(QPalette::Active, QPalette::Highlight);
    m_highlightedText = p.color(QPalette::Active, QPalette::HighlightedText);
    m_quiet = quietHighlight(p);
    m_quietText = p.color(QPalette::Active, QPalette::Text);
    update(pane->hasFocus());
  }

  bool eventFilter(QObject* watched, QEvent* e) override {
    if (watched == m_pane) {
      switch (e->type()) {
        case QEvent::FocusIn:
          update(true);
          break;
        case QEvent::FocusOut:
          update(false);
          break;
        case QEvent::Resize:
          // No layout manages the frame, so it has to follow the pane's size by hand.
          m_frame->setGeometry(m_pane->rect());
          break;
        default:
          break;
      }
    }
    return false;
  }

 private:
  void update(bool focused) {
    // Only the two selection colours change; whatever else the pane's
    // palette says (a text colour of the user's) stays.
    QPalette p = m_pane->palette();
    for (auto group : {QPalette::Active, QPalette::Inactive}) {
      p.setColor(group, QPalette::Highlight, focused ? m_highlight : m_quiet);
      p.setColor(group, QPalette::HighlightedText, focused ? m_highlightedText : m_quietText);
    }
    m_pane->setPalette(p);
    QPalette framePalette = m_frame->palette();
    // A child inherits its parent's palette, so without a colour of its own the frame would pick
    // up the pane's quiet highlight.
    framePalette.setColor(QPalette::Active, QPalette::Highlight, m_highlight);
    m_frame->setPalette(framePalette);
    m_frame->setGeometry(m_pane->rect());
    m_frame->setVisible(focused);
    if (focused) m_frame->raise();
  }

  QWidget* m_pane;
  TFocusFrame* m_frame;
  QColor m_highlight, m_highlightedText, m_quiet, m_quietText;
};

// "&&" stands for a literal ampersand and is skipped as a pair; a lone "&" at the end marks
// nothing.
bool hasMnemonic(const QString& text) {
  for (qsizetype i = 0; i + 1 < text.size(); ++i) {
    if (text[i] != '&') continue;
    if (text[i + 1] == '&') {
      ++i;
      continue;
    }
    return true;
  }
  return false;
}

QChar mnemonicOf(const QString& text) {
  for (qsizetype i = 0; i + 1 < text.size(); ++i) {
    if (text[i] != '&') continue;
    if (text[i + 1] == '&') {
      ++i;
      continue;
    }
    return text[i + 1].toLower();
  }
  return {};
}

// With s and a taken, "Save As" has no free word start in the first pass; the second skips S and a
// and gives "Sa&ve As".
QString withMnemonic(const QString& text, QSet<QChar>& taken) {
  // Word starts first, then any letter or digit.
  for (int pass = 0; pass < 2; ++pass) {
    for (qsizetype i = 0; i < text.size(); ++i) {
      const QChar c = text[i];
      if (!c.isLetterOrNumber() || taken.contains(c.toLower())) continue;
      const bool wordStart = i == 0 || !text[i - 1].isLetterOrNumber();
      if (pass == 0 && !wordStart) continue;
      taken.insert(c.toLower());
      return text.left(i) + '&' + text.mid(i);
    }
  }
  return text;  // every letter taken: left as it is
}

void assignIn(const QList<QAction*>& actions) {
  QSet<QChar> taken;
  // Collected from the whole menu before any is handed out, so a new mnemonic cannot take the
  // letter of an item further down.
  for (QAction* a : actions)
    if (!a->isSeparator() && hasMnemonic(a->text())) taken.insert(mnemonicOf(a->text()));
  for (QAction* a : actions) {
    if (a->isSeparator() || a->text().isEmpty()) continue;
    if (!hasMnemonic(a->text())) a->setText(withMnemonic(a->text(), taken));
  }
}

}  // namespace

void markFocus(QWidget* w) {
  if (!w || focusFrameOf(w)) return;
  auto* frame = new TFocusFrame(w);
  w->installEventFilter(new TFocusWatcher(w, frame));
}

QWidget* focusFrameOf(const QWidget* w) {
  return w ? w->findChild<QWidget*>(kFrameName, Qt::FindDirectChildrenOnly) : nullptr;
}

void assignMnemonics(QMenu* menu) {
  if (!menu) return;
  assignIn(menu->actions());
  for (QAction* a : menu->actions())
    if (a->menu() && a->menu()->menuAction() == a) assignMnemonics(a->menu());
}

void assignMnemonics(QMenuBar* bar) {
  if (!bar) return;
  assignIn(bar->actions());
  for (QAction* a : bar->actions())
    if (a->menu() && a->menu()->menuAction() == a) assignMnemonics(a->menu());
}

QString withoutMnemonic(const QString& text) {
  QString out;
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (text[i] == '&' && i + 1 < text.size()) {
      out += text[++i];
      continue;
    }
    out += text[i];
  }
  return out;
}

}  // namespace parlivo::ui
