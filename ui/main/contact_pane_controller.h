#pragma once
// The main window's contact pane: its two popups and the commands on the
// contacts of the chosen group (new, send mail, home page, incoming rule,
// mail to the group, properties, rename in place, delete, hide). The pane's
// widgets are the address book's ContactPane, which the window places; the
// window owns this controller and forwards its contact commands to it.
#include <QObject>
#include <QString>
#include <string>

class QComboBox;
class QListWidget;
class QListWidgetItem;
class QMenu;
class QPoint;
class TfrmMain;

namespace parlivo::ui {

class TContactPaneController : public QObject {
  Q_OBJECT
 public:
  // The window's actions of the contact commands must exist already.
  TContactPaneController(TfrmMain& owner, QComboBox* groups, QListWidget* contacts);

  QString selectedGroup() const;
  // The contact popup when a contact is focused, else the pane's popup.
  QMenu* popup() const;
  QMenu* contactMenu() const { return m_contactPopup; }
  QMenu* paneMenu() const { return m_panePopup; }

  void newContact();
  void sendMail();
  void visitHomePage();
  void createRule();
  void sendMailToGroup();
  void properties();
  void rename();
  // Asks, then deletes the selected contacts.
  void deleteSelected();
  void hide();

 private:
  void contextMenu(const QPoint& pos);
  void edited(QListWidgetItem* item);
  void refreshAddressBookIfShowing(const std::string& group);

  TfrmMain& m_owner;
  QComboBox* m_groups;
  QListWidget* m_contacts;
  QMenu* m_contactPopup = nullptr;
  QMenu* m_panePopup = nullptr;
  QString m_oldName;  // the name on file while one is renamed in place
};

}  // namespace parlivo::ui
