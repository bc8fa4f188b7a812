#pragma once
// "Accounts": one row per account in file order with a check box ("check
// this account for mail", written to "DoNotCheckMail" at once as -1 / 0),
// the name (renamed in place; the default account follows) and the e-mail.
// The default account's row shows the default-account picture. Every
// command rebuilds the rows from the file.
#include <QDialog>

class QAction;
class QMenu;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

class TfrmAccounts : public QDialog {
  Q_OBJECT
 public:
  explicit TfrmAccounts(QWidget* parent = nullptr);
  ~TfrmAccounts() override;
  QTreeWidget* lstAccounts() const { return m_list; }
  QPushButton* btnNew() const { return m_new; }
  QPushButton* btnProperties() const { return m_properties; }
  QPushButton* btnDelete() const { return m_delete; }
  QPushButton* btnClose() const { return m_close; }
  QMenu* popupMenu() const { return m_menu; }
  QAction* mnuSetDefault() const { return m_setDefault; }
  QAction* mnuProperties() const { return m_mnuProperties; }
  QAction* mnuRename() const { return m_rename; }
  QAction* mnuDelete() const { return m_mnuDelete; }
  QAction* mnuNew() const { return m_mnuNew; }

  void rebuildRows();

 public slots:
  void btnNewClick();
  void btnPropertiesClick();
  void btnDeleteClick();
  void mnuSetDefaultClick();
  void mnuRenameClick();

 private:
  void updateButtons();
  void itemChanged(QTreeWidgetItem* item, int column);
  QTreeWidget* m_list;
  QPushButton *m_new, *m_properties, *m_delete, *m_close;
  QMenu* m_menu;
  QAction *m_setDefault, *m_mnuProperties, *m_rename, *m_mnuDelete, *m_mnuNew;
  bool m_filling = false;
};
