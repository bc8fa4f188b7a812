/*
 * Carries out the contact commands on the rows of the list, with the combo box's current text as
 * the group that each command works in. Some commands act on the current row and others on the
 * selection, and the two can differ because the list allows multiple selection. Renaming runs in
 * two steps: rename opens the in-place editor and stores the old name, and edited is called back
 * by the list when the text changes and passes the new name on. After a rename or a delete, an
 * open address book window that shows the same group is filled again.
 */
#include "ui/main/contact_pane_controller.h"

#include <QComboBox>
#include <QListWidget>
#include <QMenu>
#include <QSignalBlocker>
#include <exception>

#include "core/addressbook/contact_groups.h"
#include "core/settings/ini_file.h"
#include "core/settings/setting_keys.h"
#include "ui/addressbook/contact_dialogs.h"
#include "ui/addressbook/frm_address_book.h"
#include "ui/main/frm_main.h"
#include "ui/rules/rule_commands.h"

namespace keys = parlivo::settings::keys;

namespace parlivo::ui {

// The controller and both menus are children of the window and go when it goes. The menus show the
// window's own actions, looked up by caption, so a change to an action's state shows wherever that
// action appears.
TContactPaneController::TContactPaneController(TfrmMain& owner, QComboBox* groups, QListWidget* contacts)
    : QObject(&owner), m_owner(owner), m_groups(groups), m_contacts(contacts) {
  m_contactPopup = new QMenu(&owner);
  for (const char* c : {"New Contact", "/", "Send Mail", "Visit Home Page", "Create an incoming rule...",
                        "Send mail to group", "/", "Properties", "Rename", "Delete", "/", "Hide Contact Pane",
                        "Open Address Book"}) {
    // Only the first character is tested, so a caption starting with a slash would turn into a
    // separator.
    if (*c == '/')
      m_contactPopup->addSeparator();
    else
      m_contactPopup->addAction(owner.action(c));
  }
  m_panePopup = new QMenu(&owner);
  m_panePopup->addAction(owner.action("Add contact"));
  m_panePopup->addSeparator();
  m_panePopup->addAction(owner.action("Hide Contact Pane"));
  m_panePopup->addAction(owner.action("Open Address Book"));
  m_contacts->setContextMenuPolicy(Qt::CustomContextMenu);
  m_contacts->setSelectionMode(QAbstractItemView::ExtendedSelection);
  // No click or key opens an editor by itself; rename does so explicitly, after it has stored the
  // old name that edited depends on.
  m_contacts->setEditTriggers(QAbstractItemView::NoEditTriggers);
  m_contacts->installEventFilter(&owner);  // the window's Delete key
  connect(m_contacts, &QWidget::customContextMenuRequested, this, &TContactPaneController::contextMenu);
  // An exception must not travel through Qt's event handling, so it is caught here and handed to
  // the window's exception handler.
  connect(m_contacts, &QListWidget::itemDoubleClicked, this, [this] {
    try {
      sendMail();
    } catch (const std::exception& e) {
      TfrmMain::ApplicationEventsException(e.what());
    }
  });
  // itemChanged reports any change to an item, flags included, not just finished edits. That is
  // why edited checks its state first and the code below blocks the list's signals around its own
  // changes.
  connect(m_contacts, &QListWidget::itemChanged, this, &TContactPaneController::edited);
}

QString TContactPaneController::selectedGroup() const { return m_groups->currentText(); }

QMenu* TContactPaneController::popup() const {
  return m_contacts->currentItem() ? m_contactPopup : m_panePopup;
}

void TContactPaneController::contextMenu(const QPoint& pos) {
  // Makes the contact under the pointer current, so that popup and the commands chosen from the
  // menu refer to it. On empty space the current row is left as it was, and if there is one the
  // contact popup still opens.
  if (QListWidgetItem* item = m_contacts->itemAt(pos)) m_contacts->setCurrentItem(item);
  // The position arrives in the viewport's coordinates, so the viewport has to map it, not the
  // list widget.
  popup()->exec(m_contacts->viewport()->mapToGlobal(pos));
}

void TContactPaneController::newContact() {
  addressbook::ui::NewContactDialog(selectedGroup().toStdString(), "", "", nullptr, nullptr, &m_owner);
}

// One selected contact is handed over by name. For several, the addresses are read from the
// group's file and joined with commas for a single message, so three contacts give three fields
// and two commas.
void TContactPaneController::sendMail() {
  const QList<QListWidgetItem*> items = m_contacts->selectedItems();
  const std::string group = selectedGroup().toStdString();
  if (items.isEmpty()) return;
  if (items.size() == 1) {
    addressbook::SendMailToContact(items.first()->text().toStdString(), group, "");
    return;
  }
  settings::TIniFile ini(addressbook::GetGroupFileName(group));
  std::string to;
  // Walks the rows instead of using the selection list, so the recipients follow the order shown
  // in the pane.
  for (int i = 0; i < m_contacts->count(); ++i) {
    QListWidgetItem* item = m_contacts->item(i);
    if (!item->isSelected()) continue;
    if (!to.empty()) to += ",";
    to += ini.readString(item->text().toStdString(), keys::kEmail, "");
  }
  m_owner.prompts().compose(0, false, to);
}

void TContactPaneController::visitHomePage() {
  if (QListWidgetItem* item = m_contacts->currentItem())
    addressbook::VisitContactHomePage(item->text().toStdString(), selectedGroup().toStdString());
}

// Works from the current contact's stored address, read from the group's file, and does nothing
// without a current row.
void TContactPaneController::createRule() {
  QListWidgetItem* item = m_contacts->currentItem();
  if (!item) return;
  settings::TIniFile ini(addressbook::GetGroupFileName(selectedGroup().toStdString()));
  createIncomingRuleFromContact(
      QString::fromStdString(ini.readString(item->text().toStdString(), keys::kEmail, "")), &m_owner);
}

void TContactPaneController::sendMailToGroup() {
  addressbook::SendMailToGroup(selectedGroup().toStdString());
}

void TContactPaneController::properties() {
  QListWidgetItem* item = m_contacts->currentItem();
  if (!item) return;
  const std::string group = selectedGroup().toStdString();
  // The pane is filled again only when the dialog reports a change. The item is not used after
  // that, since the refill may replace the rows.
  if (addressbook::ui::EditContactProperties(&m_owner, item->text().toStdString(), group))
    addressbook::FillContactPane(group);
}

void TContactPaneController::rename() {
  QListWidgetItem* item = m_contacts->currentItem();
  if (!item) return;
  // A non-empty old name marks a rename as under way; edited returns at once without it.
  m_oldName = item->text();
  {
    // Setting the flag would itself raise itemChanged. With the old name stored and the item
    // editable, edited would take that for the finished edit and make the item read-only before
    // the editor opens.
    const QSignalBlocker block(m_contacts);
    item->setFlags(item->flags() | Qt::ItemIsEditable);
  }
  m_contacts->editItem(item);
}

// Accepts a change only while a rename is under way and the item is editable. It ends the rename
// state first, then compares the names and asks for the rename on file.
void TContactPaneController::edited(QListWidgetItem* item) {
  if (!item || m_oldName.isEmpty() || !(item->flags() & Qt::ItemIsEditable)) return;
  const QString oldName = m_oldName;
  // Cleared before anything else is changed, so a further itemChanged finds no rename under way.
  m_oldName.clear();
  {
    const QSignalBlocker block(m_contacts);
    item->setFlags(item->flags() & ~Qt::ItemIsEditable);
  }
  const QString newName = item->text().trimmed();
  if (newName == oldName) return;
  const std::string group = selectedGroup().toStdString();
  // An empty name is refused before RenameContact is tried; a false result from that call is
  // treated the same way.
  if (newName.isEmpty() || !addressbook::RenameContact(oldName.toStdString(), newName.toStdString(), group)) {
    const QSignalBlocker block(m_contacts);
    item->setText(oldName);  // refused: the list keeps the name on file
    return;
  }
  refreshAddressBookIfShowing(group);
}

void TContactPaneController::refreshAddressBookIfShowing(const std::string& group) {
  if (auto* book = addressbook::ui::TfrmAddressBook::instance();
      book && settings::sameText(book->shownGroup(), group))
    book->fillContacts();
}

void TContactPaneController::deleteSelected() {
  const QList<QListWidgetItem*> items = m_contacts->selectedItems();
  if (items.isEmpty()) return;
  if (!m_owner.prompts().question(&m_owner, "Delete confirmation",
                                  "Are you certain you wish to delete the selected contact(s)?", false))
    return;
  const std::string group = selectedGroup().toStdString();
  // Deleting a QListWidgetItem also takes its row out of the list. The loop runs over a copied
  // list of pointers, so removing rows does not disturb it, and a contact whose deletion fails
  // keeps its row.
  for (QListWidgetItem* item : items) {
    if (addressbook::DeleteContact(item->text().toStdString(), group)) delete item;
  }
  refreshAddressBookIfShowing(group);
}

void TContactPaneController::hide() {
  m_owner.action("&Contact Pane")->setChecked(false);
  m_owner.SetContactPaneVisible(false, true, false);
}

}  // namespace parlivo::ui
