#pragma once
// The small modal name dialog of "&New mailbox" and "&New folder": an icon,
// a bold title, a description, one edit, "&OK" (default, enabled only while
// the edit is not empty) and "&Cancel".
#include <QDialog>

class QLineEdit;
class QPushButton;

class TfrmNameDialog : public QDialog {
  Q_OBJECT
 public:
  TfrmNameDialog(const QString& caption, const QString& title, const QString& description,
                 QWidget* parent = nullptr);
  QLineEdit* edtName() const { return m_edit; }
  QPushButton* btnOK() const { return m_ok; }

 private:
  QLineEdit* m_edit;
  QPushButton* m_ok;
};
