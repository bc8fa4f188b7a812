#pragma once
// The main window's contact pane: a drop-down of the groups and the list of
// the selected group's contacts (shown on the pane). Registers itself as
// the contact pane while it exists; choosing a group fills the list.
#include <QWidget>

#include "core/addressbook/contact_groups.h"

class QComboBox;
class QListWidget;

namespace parlivo::addressbook::ui {

class ContactPane : public QWidget, public ContactPaneView {
  Q_OBJECT
 public:
  explicit ContactPane(QWidget* parent = nullptr);
  ~ContactPane() override;
  QComboBox* cmbGroups() const { return m_groups; }
  QListWidget* lstContacts() const { return m_contacts; }

  void setGroupNames(const std::vector<std::string>& names) override;
  void appendGroupName(const std::string& name) override;
  void renameGroupName(int position, const std::string& name) override;
  void removeGroupName(int position) override;
  int selectedGroupIndex() const override;
  void selectGroupIndex(int position) override;
  void beginUpdate() override;
  void endUpdate() override;
  void clearContacts() override;
  void addContactRow(const std::string& name) override;
  void focusFirstContact() override;

 private:
  QComboBox* m_groups;
  QListWidget* m_contacts;
};

}  // namespace parlivo::addressbook::ui
