#pragma once
// Asks whether Parlivo should become the desktop's mail client.
#include <QDialog>
#include <functional>

class QCheckBox;
class QPushButton;

class TfrmDefClientPrompt : public QDialog {
  Q_OBJECT
 public:
  explicit TfrmDefClientPrompt(QWidget* parent = nullptr);
  QCheckBox* chkDontAsk() const { return m_dontAsk; }
  QPushButton* btnYes() const { return m_yes; }
  QPushButton* btnNo() const { return m_no; }

 private:
  QCheckBox* m_dontAsk;
  QPushButton* m_yes;
  QPushButton* m_no;
};

// The mail-client check of start-up ("VerifyDefClient"). A hook answers the
// prompt in tests.
void runMailClientCheck(const QString& executable,
                        const std::function<void(TfrmDefClientPrompt&)>& hook = {});
