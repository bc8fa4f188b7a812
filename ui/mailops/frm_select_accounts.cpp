/*
 * Asks the user to pick one mail account from a modal list. The constructor fills the list and
 * ties the OK button to the selection, selectedAccount() reads the choice back from the list, and
 * selectAccount() wraps both in one blocking call that yields no value when the dialog is not
 * accepted.
 */
#include "ui/mailops/frm_select_accounts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include "core/mailops/accounts.h"
#include "ui/base/modal.h"

TfrmSelectAccounts::TfrmSelectAccounts(QWidget* parent) : QDialog(parent) {
  setObjectName("frmSelectAccounts");
  setWindowTitle("Accounts selection");
  setModal(true);
  m_list = new QListWidget(this);
  m_list->setObjectName("lstAccounts");
  const QIcon icon = style()->standardIcon(QStyle::SP_DirHomeIcon);
  for (const auto& name : parlivo::mailops::accountNames())
    m_list->addItem(new QListWidgetItem(icon, QString::fromStdString(name)));
  m_ok = new QPushButton("&OK", this);
  m_ok->setObjectName("btnOK");
  m_ok->setDefault(true);
  m_cancel = new QPushButton("&Cancel", this);
  m_cancel->setObjectName("btnCancel");
  // Used both as the selection handler and directly at the end of the setup: with no accounts no
  // row gets selected, no signal comes, and only the direct call disables OK.
  auto update = [this] { m_ok->setEnabled(!m_list->selectedItems().isEmpty()); };
  connect(m_list, &QListWidget::itemSelectionChanged, this, update);
  connect(m_list, &QListWidget::itemDoubleClicked, this, [this] { accept(); });
  connect(m_ok, &QPushButton::clicked, this, &QDialog::accept);
  connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
  // With a row selected and OK as the default button, Enter accepts the first account at once.
  if (m_list->count() > 0) m_list->setCurrentRow(0);
  update();

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(m_ok);
  buttons->addWidget(m_cancel);
  auto* lay = new QVBoxLayout(this);
  lay->addWidget(new QLabel("Please select the account to use:", this));
  lay->addWidget(m_list, 1);
  lay->addLayout(buttons);
  resize(300, 280);
}

std::optional<std::string> TfrmSelectAccounts::selectedAccount() const {
  const auto items = m_list->selectedItems();
  if (items.isEmpty()) return std::nullopt;
  // The item text is the account name itself, so no separate lookup is needed.
  return items.first()->text().toStdString();
}

std::optional<std::string> selectAccount(QWidget* parent) {
  TfrmSelectAccounts dlg(parent);
  if (runModal(dlg) != QDialog::Accepted) return std::nullopt;
  return dlg.selectedAccount();
}
