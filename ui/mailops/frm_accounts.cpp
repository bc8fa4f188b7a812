/*
 * Shows the mail accounts as rows of a tree list and hands check, rename, delete, default and add
 * commands to the mailops functions. A row keeps the section name it was built from in a separate
 * data role, and the handlers name the account by that rather than by the visible text, which an
 * in-place edit may already have changed. Apart from a check-box click, a change is followed by
 * rebuildRows(), which reads the accounts afresh. m_filling tells rows being filled by code from
 * edits by the user.
 */
#include "ui/mailops/frm_accounts.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QMenu>
#include <QPushButton>
#include <QStyle>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "core/mailops/accounts.h"
#include "core/shell/logs.h"
#include "ui/base/modal.h"
#include "ui/mailops/frm_account_properties.h"
#include "ui/mailops/frm_add_account.h"

using namespace parlivo;

namespace {
constexpr int kColCheck = 0;
constexpr int kColName = 1;
constexpr int kColEmail = 2;
constexpr int kNameRole = Qt::UserRole + 1;  // the section name the row was built from
}  // namespace

TfrmAccounts::TfrmAccounts(QWidget* parent) : QDialog(parent) {
  setObjectName("frmAccounts");
  setWindowTitle("Accounts");
  setModal(true);
  m_list = new QTreeWidget(this);
  m_list->setObjectName("lstAccounts");
  m_list->setColumnCount(3);
  m_list->setHeaderLabels({"", " Name", " Email"});
  m_list->setRootIsDecorated(false);
  // The rows are editable as far as their flags go, so automatic editing is off; editItem() in
  // mnuRenameClick() opens the editor, and on the name column alone.
  m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
  m_list->setContextMenuPolicy(Qt::CustomContextMenu);
  m_list->header()->setSectionResizeMode(kColCheck, QHeaderView::Fixed);
  m_list->header()->resizeSection(kColCheck, 28);
  m_list->header()->resizeSection(kColName, 170);

  m_new = new QPushButton("&New", this);
  m_new->setObjectName("btnNew");
  m_properties = new QPushButton("&Properties", this);
  m_properties->setObjectName("btnProperties");
  m_delete = new QPushButton("&Delete", this);
  m_delete->setObjectName("btnDelete");
  m_close = new QPushButton("&Close", this);
  m_close->setObjectName("btnClose");

  m_menu = new QMenu(this);
  m_setDefault = m_menu->addAction("&Set as default acccount", this, &TfrmAccounts::mnuSetDefaultClick);
  m_mnuProperties = m_menu->addAction("Properties", this, &TfrmAccounts::btnPropertiesClick);
  m_rename = m_menu->addAction("Rename", this, &TfrmAccounts::mnuRenameClick);
  m_mnuDelete = m_menu->addAction("Delete", this, &TfrmAccounts::btnDeleteClick);
  m_menu->addSeparator();
  m_mnuNew = m_menu->addAction("New...", this, &TfrmAccounts::btnNewClick);

  connect(m_new, &QPushButton::clicked, this, &TfrmAccounts::btnNewClick);
  connect(m_properties, &QPushButton::clicked, this, &TfrmAccounts::btnPropertiesClick);
  connect(m_delete, &QPushButton::clicked, this, &TfrmAccounts::btnDeleteClick);
  // Close accepts because nothing is left to save: changes were passed on as they were made.
  connect(m_close, &QPushButton::clicked, this, &QDialog::accept);
  connect(m_list, &QTreeWidget::currentItemChanged, this, [this] { updateButtons(); });
  // A double click on the check box only works the box and must not open the properties as well.
  connect(m_list, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem*, int column) {
    if (column != kColCheck) btnPropertiesClick();
  });
  connect(m_list, &QTreeWidget::itemChanged, this, &TfrmAccounts::itemChanged);
  // The menu's handlers act on the current row, so the clicked one is made current before the menu
  // opens. A click below the last row opens nothing. The position is relative to the viewport,
  // hence the mapping from there.
  connect(m_list, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
    QTreeWidgetItem* item = m_list->itemAt(pos);
    if (!item) return;
    m_list->setCurrentItem(item);
    m_menu->popup(m_list->viewport()->mapToGlobal(pos));
  });

  auto* buttons = new QHBoxLayout;
  buttons->addWidget(m_new);
  buttons->addWidget(m_properties);
  buttons->addWidget(m_delete);
  buttons->addStretch(1);
  buttons->addWidget(m_close);
  auto* lay = new QVBoxLayout(this);
  lay->addWidget(m_list, 1);
  lay->addLayout(buttons);
  resize(470, 300);
  // Comes last, since it ends in updateButtons(), which needs the buttons and menu actions to
  // exist.
  rebuildRows();
}

// An open in-place editor commits while the list is being destroyed; by
// then this window is no longer whole, so it must not hear of it.
TfrmAccounts::~TfrmAccounts() { disconnect(m_list, nullptr, this, nullptr); }

void TfrmAccounts::rebuildRows() {
  // Setting text, data or check state emits itemChanged, which without this flag would be taken
  // for a user's edit and written back.
  m_filling = true;
  // Deletes the old items, so a caller must not use an item pointer it fetched before the rebuild.
  m_list->clear();
  const QIcon defaultIcon = style()->standardIcon(QStyle::SP_DialogApplyButton);
  const QIcon plainIcon = style()->standardIcon(QStyle::SP_DirHomeIcon);
  for (const auto& row : mailops::accountRows()) {
    auto* item = new QTreeWidgetItem(m_list);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable | Qt::ItemIsEditable);
    item->setCheckState(kColCheck, row.checked ? Qt::Checked : Qt::Unchecked);
    item->setText(kColName, QString::fromStdString(row.name));
    item->setData(kColName, kNameRole, QString::fromStdString(row.name));
    item->setIcon(kColName, row.isDefault ? defaultIcon : plainIcon);
    item->setText(kColEmail, QString::fromStdString(row.email));
  }
  m_filling = false;
  // Clearing resets the current row without a signal, so the buttons have to be brought into line
  // here.
  updateButtons();
}

void TfrmAccounts::updateButtons() {
  const bool selected = m_list->currentItem() != nullptr;
  m_properties->setEnabled(selected);
  m_delete->setEnabled(selected);
  for (QAction* a : {m_setDefault, m_mnuProperties, m_rename, m_mnuDelete}) a->setEnabled(selected);
}

void TfrmAccounts::itemChanged(QTreeWidgetItem* item, int column) {
  if (m_filling) return;
  const std::string name = item->data(kColName, kNameRole).toString().toStdString();
  if (column == kColCheck) {
    // No rebuild is needed, as the box already shows the new state.
    mailops::setAccountChecked(name, item->checkState(kColCheck) == Qt::Checked);
    return;
  }
  if (column != kColName) return;
  // The end of an in-place rename.
  const std::string newName = item->text(kColName).toStdString();
  // Rows are appended in the order of accountRows() and not sorted afterwards, so the row's
  // position is also the account's position there.
  const int index = m_list->indexOfTopLevelItem(item);
  std::string message;
  // A failure without a message stays silent. Either way the rebuild below shows the stored names
  // again, which undoes a refused edit and renews kNameRole after an accepted one.
  if (!mailops::renameAccount(index, name, newName, &message) && !message.empty())
    shell::errorReporter().ShowError(message);
  // Queued: the editor that sent this is still on the stack.
  QMetaObject::invokeMethod(this, &TfrmAccounts::rebuildRows, Qt::QueuedConnection);
}

void TfrmAccounts::btnNewClick() {
  if (ShowNewAccountDialog(this)) rebuildRows();
}

void TfrmAccounts::btnPropertiesClick() {
  QTreeWidgetItem* item = m_list->currentItem();
  if (!item) return;
  // A cancelled dialog returns false, and the rows and the selection stay as they are.
  if (ShowAccountProperties(item->data(kColName, kNameRole).toString().toStdString(), this)) rebuildRows();
}

void TfrmAccounts::btnDeleteClick() {
  QTreeWidgetItem* item = m_list->currentItem();
  if (!item) return;
  if (showMessageBox(QMessageBox::Warning, "Confirmation", "Are you certain you wish to delete this account?",
                     QMessageBox::Yes | QMessageBox::No, this) != QMessageBox::Yes)
    return;
  mailops::deleteAccount(item->data(kColName, kNameRole).toString().toStdString());
  rebuildRows();
}

void TfrmAccounts::mnuSetDefaultClick() {
  QTreeWidgetItem* item = m_list->currentItem();
  if (!item) return;
  mailops::SetDefaultAccount(item->data(kColName, kNameRole).toString().toStdString());
  rebuildRows();
}

void TfrmAccounts::mnuRenameClick() {
  QTreeWidgetItem* item = m_list->currentItem();
  // Returns as soon as the editor is open; the new name arrives later, in itemChanged().
  if (item) m_list->editItem(item, kColName);
}
