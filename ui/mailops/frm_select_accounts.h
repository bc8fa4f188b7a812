#pragma once
// "Accounts selection": every account name in file order, each with an
// account picture; the first is selected when there is one. "&OK" is
// enabled only while an entry is selected; a double-click is OK.
#include <QDialog>
#include <optional>
#include <string>

class QListWidget;
class QPushButton;

class TfrmSelectAccounts : public QDialog {
  Q_OBJECT
 public:
  explicit TfrmSelectAccounts(QWidget* parent = nullptr);
  QListWidget* lstAccounts() const { return m_list; }
  QPushButton* btnOK() const { return m_ok; }
  QPushButton* btnCancel() const { return m_cancel; }
  // The selected name, or nothing.
  std::optional<std::string> selectedAccount() const;

 private:
  QListWidget* m_list;
  QPushButton *m_ok, *m_cancel;
};

// Runs the dialog modally: the chosen account name, or nothing.
std::optional<std::string> selectAccount(QWidget* parent = nullptr);
