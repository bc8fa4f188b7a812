#pragma once
// "Message properties window": From, To, Subject, date and account of one
// message and its raw header lines in a read-only box. Modal; Escape or
// "&Close" ends it; its size is kept in "MsgPropsWindow" (read at creation,
// written at close). The window only shows the record it was given.
#include <QDialog>

#include "core/store/pv3_message.h"

class QLabel;
class QPlainTextEdit;
class QPushButton;

class TfrmMessageProperties : public QDialog {
  Q_OBJECT
 public:
  // valueFont gives the value labels their face (the main window's From label).
  TfrmMessageProperties(const parlivo::store::cPV3Message& msg, const QFont& valueFont,
                        QWidget* parent = nullptr);

  QLabel* lblFrom() const { return m_from; }
  QLabel* lblTo() const { return m_to; }
  QLabel* lblSubject() const { return m_subject; }
  QLabel* lblDate() const { return m_date; }
  QLabel* lblAccount() const { return m_account; }
  QPlainTextEdit* memHeaders() const { return m_headers; }
  QPushButton* btnClose() const { return m_close; }

 protected:
  void done(int r) override;

 private:
  QLabel *m_from, *m_to, *m_subject, *m_date, *m_account;
  QPlainTextEdit* m_headers;
  QPushButton* m_close;
};
