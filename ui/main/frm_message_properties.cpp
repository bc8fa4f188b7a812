/*
 * Copies one message's fields into labels and a text box, so the dialog no longer needs the
 * message once the constructor returns. The window size makes a round trip through the options
 * file: the constructor reads it, applies it and has it fitted to the screen, and done() writes it
 * back. Both ends share one section and two keys, so they have to change together.
 */
#include "ui/main/frm_message_properties.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/settings/ini_file.h"
#include "core/settings/setting_keys.h"
#include "core/shell/locations.h"
#include "core/view/message_text.h"
#include "ui/base/window_fit.h"
#include "ui/main/view_format.h"

using namespace parlivo;
namespace keys = parlivo::settings::keys;

namespace {
constexpr int kDesignWidth = 460, kDesignHeight = 480;
}

TfrmMessageProperties::TfrmMessageProperties(const store::cPV3Message& msg, const QFont& valueFont,
                                             QWidget* parent)
    : QDialog(parent) {
  setObjectName("frmMessageProperties");
  setWindowTitle("Message properties window");
  setMinimumSize(409, 423);
  auto* top = new QVBoxLayout(this);
  auto* form = new QFormLayout;
  // Takes only the family from valueFont; size and weight stay those of the dialog's own labels.
  // The text can be selected so that an address or subject can be copied.
  auto value = [&](const std::string& text) {
    auto* l = new QLabel(QString::fromStdString(text), this);
    QFont f = l->font();
    f.setFamily(valueFont.family());
    l->setFont(f);
    l->setTextInteractionFlags(Qt::TextSelectableByMouse);
    l->setWordWrap(true);
    return l;
  };
  m_from = value(view::shownAddressText(msg.From));
  m_to = value(view::shownAddressText(msg.To));
  m_subject = value(msg.Subject);
  m_date = value(ui::dateTimeTextStd(msg.DateTime));
  m_account = value(msg.AccountName);
  form->addRow("From:", m_from);
  form->addRow("To:", m_to);
  form->addRow("Subject:", m_subject);
  // The doubled ampersand shows as a single one; alone it would mark the next letter as a
  // shortcut.
  form->addRow("Date&&time:", m_date);
  form->addRow("Account:", m_account);
  top->addLayout(form);
  auto* box = new QGroupBox(" Message headers", this);
  auto* boxLayout = new QVBoxLayout(box);
  m_headers = new QPlainTextEdit(box);
  m_headers->setReadOnly(true);
  m_headers->setLineWrapMode(QPlainTextEdit::NoWrap);
  QString headers;
  // The break goes before every line but the first, so the text has no empty last line, and a
  // message without header lines gives an empty box.
  for (size_t i = 0; i < msg.HeaderLines.size(); ++i) {
    if (i) headers += '\n';
    headers += QString::fromStdString(msg.HeaderLines[i]);
  }
  m_headers->setPlainText(headers);
  boxLayout->addWidget(m_headers);
  top->addWidget(box, 1);
  auto* bottom = new QHBoxLayout;
  m_close = new QPushButton("&Close", this);
  m_close->setDefault(true);
  // Stretch on both sides keeps the button centred whatever the width.
  bottom->addStretch();
  bottom->addWidget(m_close);
  bottom->addStretch();
  top->addLayout(bottom);
  connect(m_close, &QPushButton::clicked, this, &QDialog::accept);

  settings::TIniFile ini(shell::paths().OptionsFile);
  // The design size serves when the file holds no saved one.
  resize(static_cast<int>(ini.readInteger(keys::kMsgPropsWindow, keys::kWidth, kDesignWidth)),
         static_cast<int>(ini.readInteger(keys::kMsgPropsWindow, keys::kHeight, kDesignHeight)));
  parlivo::ui::fitToScreen(*this);
}

// Accepting and rejecting a QDialog both end here, so the size is saved whichever way the window
// closes. It is taken before the base call, which hides the dialog.
void TfrmMessageProperties::done(int r) {
  settings::TIniFile ini(shell::paths().OptionsFile);
  const QSize saved = parlivo::ui::sizeToSave(*this, size());
  ini.writeInteger(keys::kMsgPropsWindow, keys::kHeight, saved.height());
  ini.writeInteger(keys::kMsgPropsWindow, keys::kWidth, saved.width());
  ini.updateFile();
  QDialog::done(r);
}
