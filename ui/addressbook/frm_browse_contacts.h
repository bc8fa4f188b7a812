#pragma once
// The contact picker ("Browse contacts"): a modal dialog in which the user
// collects recipients from the groups; OK returns their e-mail addresses
// joined with ",". Created, run and destroyed on each use.
#include <QDialog>
#include <string>

class QLineEdit;
class QPushButton;
class QSplitter;
class QTreeWidget;

namespace parlivo::addressbook::ui {

class TfrmBrowseContacts : public QDialog {
  Q_OBJECT
 public:
  explicit TfrmBrowseContacts(QWidget* parent = nullptr);
  ~TfrmBrowseContacts() override;

  QTreeWidget* tvGroups() const { return m_groups; }
  QTreeWidget* lstContacts() const { return m_upper; }
  QTreeWidget* lstChosen() const { return m_lower; }
  QPushButton* btnAdd() const { return m_add; }
  QPushButton* btnAddAll() const { return m_addAll; }
  QPushButton* btnRemove() const { return m_remove; }
  QPushButton* btnRemoveAll() const { return m_removeAll; }
  QPushButton* btnOK() const { return m_ok; }
  QPushButton* btnCancel() const { return m_cancel; }

  // The chosen e-mail addresses in list order, joined with ",".
  QString addresses() const;

 private:
  void fillUpper();
  void move(bool all);
  void remove(bool all);
  void updateButtons();

  QTreeWidget* m_groups;
  QTreeWidget* m_upper;
  QTreeWidget* m_lower;
  QSplitter* m_main;
  QSplitter* m_right;
  QPushButton* m_add;
  QPushButton* m_addAll;
  QPushButton* m_remove;
  QPushButton* m_removeAll;
  QPushButton* m_ok;
  QPushButton* m_cancel;
};

// Runs the picker. True on OK with *addresses set.
bool BrowseContacts(QWidget* parent, std::string* addresses);

// For the address fields of other windows (composition To/CC/BCC labels,
// the incoming rule's forward "...", the template's To, the redirect
// dialog): runs the picker and, on OK, appends the chosen addresses to the
// edit (after a "," when it already holds text).
bool pickContactsInto(QLineEdit* edit);

}  // namespace parlivo::addressbook::ui
