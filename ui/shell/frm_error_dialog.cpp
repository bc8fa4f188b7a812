/*
 * Shows an error message in a modal window with a read-only, wrapping text box, so long messages
 * can be scrolled and copied. The reporter builds a new dialog for each message and either runs it
 * or gives it to the hook, which is shared by the whole process.
 */
#include "ui/shell/frm_error_dialog.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace {
UiErrorReporter::DialogHook g_hook;
}

TfrmErrorDialog::TfrmErrorDialog(const QString& message, QWidget* parent) : QDialog(parent) {
  setObjectName("frmErrorDialog");
  setWindowTitle("Parlivo - Error");
  auto* icon = new QLabel(this);
  icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxCritical).pixmap(48, 48));
  icon->setAlignment(Qt::AlignTop);
  m_text = new QPlainTextEdit(this);
  m_text->setObjectName("memMessage");
  m_text->setReadOnly(true);
  m_text->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  m_text->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  m_text->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  QFont f = m_text->font();
  f.setBold(true);
  m_text->setFont(f);
  // Line breaks of any kind start new lines.
  QString text = message;
  // The pair must be replaced first: "a\r\nb" gives two lines, whereas replacing the lone '\r'
  // first would put an empty line between them.
  text.replace("\r\n", "\n").replace('\r', '\n');
  m_text->setPlainText(text);
  m_close = new QPushButton("&Close", this);
  m_close->setObjectName("btnClose");
  m_close->setDefault(true);
  connect(m_close, &QPushButton::clicked, this, &QDialog::accept);

  auto* top = new QHBoxLayout;
  top->addWidget(icon);
  top->addWidget(m_text, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(m_close);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top, 1);
  layout->addLayout(buttons);
  resize(440, 200);
}

void UiErrorReporter::setDialogHook(DialogHook hook) { g_hook = std::move(hook); }

void UiErrorReporter::displayDialog(const std::string& message) {
  TfrmErrorDialog dlg(QString::fromStdString(message), QApplication::activeWindow());
  // The hook gets the finished dialog in place of exec(), so nothing waits for a user; the dialog
  // is destroyed on return and must not be kept.
  if (g_hook) {
    g_hook(dlg);
    return;
  }
  dlg.exec();
}
