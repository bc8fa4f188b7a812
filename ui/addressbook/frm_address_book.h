#pragma once
// The address book window: groups on the left, the focused group's contacts
// on the right, the focused contact's home and contact information below.
// At most one exists: show() creates it on first use and afterwards brings
// the same one forward; closing it destroys it (and clears the reference).
// Registers itself as the address book view while it exists.
#include <QMainWindow>
#include <QTreeWidget>
#include <functional>

#include "core/addressbook/contact_groups.h"

class QAction;
class QPlainTextEdit;

namespace parlivo::addressbook::ui {

class TfrmAddressBook;

// The group tree: accepts contacts dropped from the contact list.
class GroupTree : public QTreeWidget {
  Q_OBJECT
 public:
  explicit GroupTree(TfrmAddressBook* owner);

 protected:
  void dragEnterEvent(QDragEnterEvent* e) override;
  void dragMoveEvent(QDragMoveEvent* e) override;
  void dropEvent(QDropEvent* e) override;

 private:
  TfrmAddressBook* m_owner;
};

// The contact list: starts drags of the selected contacts.
class ContactList : public QTreeWidget {
  Q_OBJECT
 public:
  explicit ContactList(TfrmAddressBook* owner);

 protected:
  void startDrag(Qt::DropActions actions) override;

 private:
  TfrmAddressBook* m_owner;
};

class TfrmAddressBook : public QMainWindow, public AddressBookView {
  Q_OBJECT
 public:
  // The one window, created when needed, shown and raised.
  static TfrmAddressBook* showAddressBook();
  static TfrmAddressBook* instance();

  QTreeWidget* tvGroups() const { return m_groups; }
  QTreeWidget* lstContacts() const { return m_contacts; }
  QPlainTextEdit* memHome() const { return m_home; }
  QPlainTextEdit* memContactInfo() const { return m_info; }
  QAction* action(const QString& objectName) const;

  // AddressBookView
  std::string shownGroup() const override;
  void contactAdded(const cContact& contact) override;
  void groupAdded(const std::string& name) override;

  // The commands, as the menus, toolbar and popups run them.
  void mnuNewContactClick();
  void mnuPropertiesClick();
  void mnuDeleteContactClick();
  void mnuSendMailClick();
  void mnuVisitHomePageClick();
  void mnuNewGroupClick();
  void mnuRenameGroupClick();
  void mnuDeleteGroupClick();
  void mnuSendMailToGroupClick();
  // vCard files: the shown group's cards in, or out (vCard 4.0).
  void mnuImportContactsClick();
  void mnuExportGroupClick();
  // Replaces the file dialogs (tests): the chosen path or empty.
  std::function<QString(bool save)> fileDialogHook;

  // Dragging: the group the drag began in, and the drop on a group.
  void beginContactDrag();
  void endContactDrag();
  bool canDropOn(QTreeWidgetItem* groupItem) const;
  // .vcf files dropped on a group: their cards go into it.
  void importVCardsInto(QTreeWidgetItem* groupItem, const QStringList& files);
  void dropContactsOnGroup(QTreeWidgetItem* groupItem, bool copy);

  void fillContacts();

 protected:
  void closeEvent(QCloseEvent* e) override;

 private:
  TfrmAddressBook();
  ~TfrmAddressBook() override;
  void buildMenus();
  void contactFocused();
  QStringList selectedNames() const;
  void refillPaneIf(const std::string& group);

  GroupTree* m_groups;
  ContactList* m_contacts;
  QPlainTextEdit* m_home;
  QPlainTextEdit* m_info;
  QList<QAction*> m_actions;
  bool m_reloadOnFocus = true;
  int m_dragSource = -1;
  bool m_filling = false;
};

}  // namespace parlivo::addressbook::ui
