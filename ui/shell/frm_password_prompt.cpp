#include "ui/shell/frm_password_prompt.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProxyStyle>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace {

UiMailboxPasswordPrompt::DialogHook g_hook;

// The edit masks with "*" whatever the platform's own mask character is.
class StarMaskStyle : public QProxyStyle {
 public:
  int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                QStyleHintReturn* ret) const override {
    if (hint == SH_LineEdit_PasswordCharacter) return '*';
    return QProxyStyle::styleHint(hint, option, widget, ret);
  }
};

}  // namespace

TfrmPasswordPrompt::TfrmPasswordPrompt(const QString& caption, QWidget* parent) : QDialog(parent) {
  setObjectName("frmPasswordPrompt");
  setWindowTitle(caption);
  m_title = new QLabel("Password-protected folder", this);
  m_title->setObjectName("lblTitle");
  QFont f = m_title->font();
  f.setBold(true);
  f.setPointSize(f.pointSize() + 3);
  m_title->setFont(f);
  m_text = new QLabel("This folder is protected by a password which you need to enter now to access it", this);
  m_text->setObjectName("lblText");
  m_text->setWordWrap(true);
  auto* picture = new QLabel(this);
  picture->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(40, 40));
  picture->setAlignment(Qt::AlignTop);
  m_edit = new QLineEdit(this);
  m_edit->setObjectName("edtPassword");
  auto* mask = new StarMaskStyle;
  mask->setParent(this);
  m_edit->setStyle(mask);
  m_edit->setEchoMode(QLineEdit::Password);
  m_edit->setMaxLength(255);
  m_ok = new QPushButton("OK", this);
  m_ok->setObjectName("btnOK");
  m_ok->setEnabled(false);
  m_ok->setDefault(true);
  m_cancel = new QPushButton("Cancel", this);
  m_cancel->setObjectName("btnCancel");
  connect(m_edit, &QLineEdit::textChanged, this, [this](const QString& t) { m_ok->setEnabled(!t.isEmpty()); });
  connect(m_ok, &QPushButton::clicked, this, &QDialog::accept);
  connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);

  auto* textCol = new QVBoxLayout;
  textCol->addWidget(m_title);
  textCol->addWidget(m_text);
  textCol->addWidget(m_edit);
  auto* body = new QHBoxLayout;
  body->addWidget(picture);
  body->addLayout(textCol, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(m_ok);
  buttons->addWidget(m_cancel);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(body);
  layout->addLayout(buttons);
  setFixedWidth(400);
}

void UiMailboxPasswordPrompt::setDialogHook(DialogHook hook) { g_hook = std::move(hook); }

std::string UiMailboxPasswordPrompt::AskPassword(const std::string& caption) {
  TfrmPasswordPrompt dlg(QString::fromStdString(caption), QApplication::activeWindow());
  int result;
  if (g_hook) {
    g_hook(dlg);
    result = dlg.result();
  } else {
    result = dlg.exec();
  }
  if (result != QDialog::Accepted) return std::string();
  return dlg.edtPassword()->text().toStdString();
}
