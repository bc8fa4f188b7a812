#pragma once
// HangUpPanel: the main window's countdown bar before a dial-up hang-up
// (hidden at first). It installs itself as the process-wide bar while it
// lives; a click on its label keeps the connection.
#include <QFrame>

#include "core/mailops/dialup.h"

class QLabel;
class QTimer;

class HangUpPanel : public QFrame, public parlivo::mailops::HangUpPanelView {
  Q_OBJECT
 public:
  explicit HangUpPanel(QWidget* parent = nullptr);
  ~HangUpPanel() override;

  QLabel* HangUpCountLabel() const { return m_label; }
  QTimer* HangUpTimer() const { return m_timer; }

  void showPanel(bool visible) override;
  void setCountText(const std::string& text) override;
  void setTimerEnabled(bool enabled) override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QLabel* m_label;
  QTimer* m_timer;
};
