/*
 * Builds the prompt that several dialogs of the shell share. PasswordDialog creates its widgets
 * from a Look, so a derived prompt only has to supply texts, mask and length limit, and then
 * passes them to the common layout function. The buttons only set the dialog's result; the typed
 * text stays in the edit for the caller to read.
 */
#include "ui/shell/password_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProxyStyle>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace parlivo::ui {

namespace {

// Changes one style hint, the mask character, and passes the others to the base style, so the edit
// keeps its usual look.
class StarMaskStyle : public QProxyStyle {
 public:
  int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                QStyleHintReturn* ret) const override {
    if (hint == SH_LineEdit_PasswordCharacter) return '*';
    return QProxyStyle::styleHint(hint, option, widget, ret);
  }
};

}  // namespace

// The row has no parent on return; the caller must add it to a layout, which then owns it. The
// leading stretch pushes the buttons right, in list order.
QHBoxLayout* buttonRow(const QList<QPushButton*>& buttons) {
  auto* row = new QHBoxLayout;
  row->addStretch(1);
  for (QPushButton* b : buttons) row->addWidget(b);
  return row;
}

void layOutPrompt(QDialog& dialog, QLabel* picture, const QList<QWidget*>& column,
                  const QList<QPushButton*>& buttons, int width) {
  picture->setAlignment(Qt::AlignTop);
  auto* text = new QVBoxLayout;
  for (QWidget* w : column) text->addWidget(w);
  auto* body = new QHBoxLayout;
  body->addWidget(picture);
  body->addLayout(text, 1);
  // This installs the layout on dialog, which must not have one yet, because Qt refuses a second.
  auto* layout = new QVBoxLayout(&dialog);
  layout->addLayout(body);
  layout->addLayout(buttonRow(buttons));
  dialog.setFixedWidth(width);
}

PasswordDialog::PasswordDialog(const Look& look, QWidget* parent) : QDialog(parent) {
  setObjectName(look.objectName);
  setWindowTitle(look.caption);
  m_title = new QLabel(look.title, this);
  m_title->setObjectName("lblTitle");
  QFont f = m_title->font();
  f.setBold(true);
  f.setPointSize(f.pointSize() + 3);
  m_title->setFont(f);
  m_text = new QLabel(look.text, this);
  m_text->setObjectName("lblText");
  m_text->setWordWrap(true);
  auto* picture = new QLabel(this);
  picture->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(40, 40));
  m_edit = new QLineEdit(this);
  m_edit->setObjectName("edtPassword");
  if (look.starMask) {
    auto* mask = new StarMaskStyle;
    // QWidget::setStyle does not take ownership, so the dialog is made the parent and deletes the
    // style.
    mask->setParent(this);
    m_edit->setStyle(mask);
  }
  m_edit->setEchoMode(QLineEdit::Password);
  m_edit->setMaxLength(look.maxLength);
  m_ok = new QPushButton("OK", this);
  m_ok->setObjectName("btnOK");
  // The edit starts empty and has emitted no textChanged, so OK must be switched off by hand.
  m_ok->setEnabled(false);
  m_ok->setDefault(true);
  m_cancel = new QPushButton("Cancel", this);
  m_cancel->setObjectName("btnCancel");
  connect(m_edit, &QLineEdit::textChanged, this,
          [this](const QString& t) { m_ok->setEnabled(!t.isEmpty()); });
  connect(m_ok, &QPushButton::clicked, this, &QDialog::accept);
  connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
  layOutPrompt(*this, picture, {m_title, m_text, m_edit}, {m_ok, m_cancel}, 400);
}

}  // namespace parlivo::ui
