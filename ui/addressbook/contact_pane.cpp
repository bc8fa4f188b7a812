/*
 * Shows a drop-down of group names above a list of contact names and holds no address book data of
 * its own. Names and rows are pushed in through the ContactPaneView overrides, while a choice made
 * by the user goes out as a call to FillContactPane. The overrides that touch the drop-down block
 * its signals, so only the user's own choice starts a fill from here.
 */
#include "ui/addressbook/contact_pane.h"

#include <QComboBox>
#include <QListWidget>
#include <QSignalBlocker>
#include <QStyle>
#include <QVBoxLayout>

namespace parlivo::addressbook::ui {

ContactPane::ContactPane(QWidget* parent) : QWidget(parent) {
  setObjectName("ContactPane");
  m_groups = new QComboBox(this);
  m_groups->setObjectName("cmbContactGroups");
  m_contacts = new QListWidget(this);
  m_contacts->setObjectName("lstContacts");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(m_groups);
  layout->addWidget(m_contacts, 1);
  connect(m_groups, &QComboBox::currentIndexChanged, this,
          [this](int) { FillContactPane(m_groups->currentText().toStdString()); });
  setContactPane(this);
}

ContactPane::~ContactPane() {
  // Another pane may have registered since, so the registration is cleared only while it still
  // points to this one.
  if (contactPane() == this) setContactPane(nullptr);
}

// Core changes the drop-down itself and then fills the list, so the
// selection handler stays quiet meanwhile.
void ContactPane::setGroupNames(const std::vector<std::string>& names) {
  QSignalBlocker block(m_groups);
  m_groups->clear();
  for (const auto& n : names) m_groups->addItem(QString::fromStdString(n));
}

void ContactPane::appendGroupName(const std::string& name) {
  QSignalBlocker block(m_groups);
  m_groups->addItem(QString::fromStdString(name));
}

void ContactPane::renameGroupName(int position, const std::string& name) {
  QSignalBlocker block(m_groups);
  m_groups->setItemText(position, QString::fromStdString(name));
}

void ContactPane::removeGroupName(int position) {
  QSignalBlocker block(m_groups);
  m_groups->removeItem(position);
}

int ContactPane::selectedGroupIndex() const { return m_groups->currentIndex(); }

void ContactPane::selectGroupIndex(int position) {
  QSignalBlocker block(m_groups);
  m_groups->setCurrentIndex(position);
}

void ContactPane::beginUpdate() { m_contacts->setUpdatesEnabled(false); }
void ContactPane::endUpdate() { m_contacts->setUpdatesEnabled(true); }
void ContactPane::clearContacts() { m_contacts->clear(); }

void ContactPane::addContactRow(const std::string& name) {
  // The item is made without a parent; addItem hands it to the list, which deletes it in
  // clearContacts().
  auto* item = new QListWidgetItem(style()->standardIcon(QStyle::SP_FileIcon), QString::fromStdString(name));
  m_contacts->addItem(item);
}

void ContactPane::focusFirstContact() {
  // An empty list has no row 0 to make current.
  if (m_contacts->count() == 0) return;
  m_contacts->setCurrentRow(0);
}

}  // namespace parlivo::addressbook::ui
