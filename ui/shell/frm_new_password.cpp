/*
 * Asks for a new password twice and gives it out only when the dialog was accepted. A change in
 * either edit runs the same refresh, which works out the state of OK and of the mismatch note from
 * the two texts alone. The static ask method builds the dialog, lets the modal loop or the
 * installed hook drive it, and then reads the result.
 */
#include "ui/shell/frm_new_password.h"

#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/shell/password_dialog.h"

namespace {
// A function-local static is built on first use, so the hook is ready however early it is set.
TfrmNewPassword::DialogHook& hookSlot() {
  static TfrmNewPassword::DialogHook hook;
  return hook;
}
}  // namespace

TfrmNewPassword::TfrmNewPassword(const QString& caption, const QString& explanation, QWidget* parent)
    : QDialog(parent) {
  setObjectName("frmNewPassword");
  setWindowTitle(caption);
  auto* text = new QLabel(explanation, this);
  text->setWordWrap(true);
  text->setMinimumWidth(360);  // a wrapped label needs a width to size its height
  auto makeEdit = [this](const char* name) {
    auto* e = new QLineEdit(this);
    e->setObjectName(name);
    e->setEchoMode(QLineEdit::Password);
    e->setMaxLength(255);
    connect(e, &QLineEdit::textChanged, this, &TfrmNewPassword::refresh);
    return e;
  };
  m_first = makeEdit("edtPassword");
  m_second = makeEdit("edtConfirm");
  m_mismatch = new QLabel("The two passwords are not the same.", this);
  m_mismatch->setObjectName("lblMismatch");
  m_ok = new QPushButton("OK", this);
  m_ok->setObjectName("btnOK");
  m_ok->setDefault(true);
  m_cancel = new QPushButton("Cancel", this);
  m_cancel->setObjectName("btnCancel");
  connect(m_ok, &QPushButton::clicked, this, &QDialog::accept);
  connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
  auto* form = new QFormLayout;
  form->addRow("&Password:", m_first);
  form->addRow("&Confirm password:", m_second);
  auto* all = new QVBoxLayout(this);
  all->addWidget(text);
  all->addLayout(form);
  all->addWidget(m_mismatch);
  all->addLayout(parlivo::ui::buttonRow({m_ok, m_cancel}));
  all->setSizeConstraint(QLayout::SetMinimumSize);
  // No textChanged has fired yet, so the first state is set here: OK off and the note hidden.
  refresh();
}

QString TfrmNewPassword::password() const { return m_first->text(); }

// With "abc" and "ab" OK is off and the note shows. With "abc" and an empty second edit the note
// stays hidden, so it does not complain before the user gets there. Two empty edits count as the
// same, hence the separate test for emptiness.
void TfrmNewPassword::refresh() {
  const bool same = m_first->text() == m_second->text();
  m_ok->setEnabled(!m_first->text().isEmpty() && same);
  m_mismatch->setVisible(!same && !m_second->text().isEmpty());
}

void TfrmNewPassword::setDialogHook(DialogHook hook) { hookSlot() = std::move(hook); }

QString TfrmNewPassword::ask(const QString& caption, const QString& explanation, QWidget* parent) {
  TfrmNewPassword dialog(caption, explanation, parent);
  if (hookSlot()) {
    // Unlike exec, show returns at once. If the hook presses nothing, the result is still Rejected
    // and ask returns an empty string.
    dialog.show();
    hookSlot()(dialog);
  } else {
    dialog.exec();
  }
  return dialog.result() == QDialog::Accepted ? dialog.password() : QString();
}
