/*
 * Builds two small modal dialogs in code and turns their buttons into QDialog results. Their
 * constructors create the widgets, nest the layouts and connect the signals; the widgets belong to
 * the dialog and go with it. The trash question saves its check box as it closes, whatever the
 * answer. The redirect dialog only collects an address, which the caller reads from the edit field
 * after checking the result.
 */
#include "ui/main/frm_main_dialogs.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include "core/settings/ini_file.h"
#include "core/settings/setting_keys.h"
#include "core/shell/locations.h"
#include "ui/addressbook/frm_browse_contacts.h"

namespace keys = parlivo::settings::keys;

using namespace parlivo;

TfrmEmptyTrash::TfrmEmptyTrash(QWidget* parent) : QDialog(parent) {
  setObjectName("frmEmptyTrash");
  setWindowTitle("Empty trash");
  auto* layout = new QVBoxLayout(this);
  auto* top = new QHBoxLayout;
  auto* icon = new QLabel(this);
  icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxQuestion).pixmap(32, 32));
  top->addWidget(icon, 0, Qt::AlignTop);
  auto* texts = new QVBoxLayout;
  auto* title = new QLabel("Empty Trash folder", this);
  title->setObjectName("lblTitle");
  QFont f = title->font();
  f.setBold(true);
  title->setFont(f);
  auto* question =
      new QLabel("Are you sure you want to empty the trash folder, deleting all messages in it?", this);
  question->setObjectName("lblQuestion");
  question->setWordWrap(true);
  texts->addWidget(title);
  texts->addWidget(question);
  top->addLayout(texts, 1);
  layout->addLayout(top);
  m_dontAsk = new QCheckBox("Don't ask me this again", this);
  m_dontAsk->setObjectName("chkDontAsk");
  layout->addWidget(m_dontAsk);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  m_yes = new QPushButton("&Yes", this);
  m_no = new QPushButton("&No", this);
  // Enter therefore answers Yes unless the focus is on another button.
  m_yes->setDefault(true);
  buttons->addWidget(m_yes);
  buttons->addWidget(m_no);
  layout->addLayout(buttons);
  connect(m_yes, &QPushButton::clicked, this, &QDialog::accept);
  connect(m_no, &QPushButton::clicked, this, &QDialog::reject);
}

// accept() and reject() both end in this virtual method, so Yes, No and Esc all pass through it. A
// ticked box stores false, even when the answer was No. The base call comes last, since it is what
// ends exec().
void TfrmEmptyTrash::done(int result) {
  settings::TIniFile ini(shell::paths().OptionsFile);
  ini.writeBool(keys::kOptions, keys::kTrashPrompt, !m_dontAsk->isChecked());
  ini.updateFile();
  QDialog::done(result);
}

TfrmRedirect::TfrmRedirect(QWidget* parent) : QDialog(parent) {
  setObjectName("frmRedirect");
  setWindowTitle("Redirect email");
  auto* layout = new QVBoxLayout(this);
  auto* title = new QLabel("Redirect email to another address", this);
  title->setObjectName("lblTitle");
  QFont f = title->font();
  f.setBold(true);
  title->setFont(f);
  auto* text = new QLabel("Enter the email where the email will be resent preserving all its fields.", this);
  text->setObjectName("lblText");
  text->setWordWrap(true);
  layout->addWidget(title);
  layout->addWidget(text);
  auto* line = new QHBoxLayout;
  m_address = new QLineEdit(this);
  m_address->setObjectName("edtAddress");
  m_browse = new QPushButton("...", this);
  m_browse->setObjectName("btnBrowse");
  m_browse->setFixedWidth(28);
  line->addWidget(m_address, 1);
  line->addWidget(m_browse);
  layout->addLayout(line);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  m_sendNow = new QPushButton("&Send Now", this);
  m_unsent = new QPushButton("Put in Unsent", this);
  m_cancel = new QPushButton("&Cancel", this);
  // Enter in the address field files the message under Unsent rather than sending it at once.
  m_unsent->setDefault(true);
  for (QPushButton* b : {m_sendNow, m_unsent, m_cancel}) buttons->addWidget(b);
  layout->addLayout(buttons);
  // The result is 2, apart from Accepted (1) and Rejected (0), so Qt emits finished() but neither
  // accepted() nor rejected(). Callers must compare the value, not just test it for nonzero.
  connect(m_sendNow, &QPushButton::clicked, this, [this] { done(kSendNow); });
  connect(m_unsent, &QPushButton::clicked, this, &QDialog::accept);
  connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(m_browse, &QPushButton::clicked, this, [this] { addressbook::ui::pickContactsInto(m_address); });
  // textChanged, unlike textEdited, also fires when code sets the text, so filling the field from
  // the contact picker updates the buttons too.
  connect(m_address, &QLineEdit::textChanged, this, &TfrmRedirect::updateButtons);
  // Taken after the layout is filled, as the height comes from its size hint.
  resize(420, sizeHint().height());
  // No signal has fired for the empty field yet, so the starting state is set by hand.
  updateButtons();
}

void TfrmRedirect::updateButtons() {
  // Tests for emptiness only; even a single space enables both buttons. Cancel stays enabled
  // throughout.
  const bool have = !m_address->text().isEmpty();
  m_sendNow->setEnabled(have);
  m_unsent->setEnabled(have);
}
