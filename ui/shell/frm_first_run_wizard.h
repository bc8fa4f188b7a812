#pragma once
// Asks, at the first start, for the folder where mail, contacts,
// attachments and signatures are kept.
#include <QDialog>
#include <functional>

#include "core/shell/locations.h"

class QLineEdit;
class QPushButton;

class TfrmFirstRunWizard : public QDialog {
  Q_OBJECT
 public:
  explicit TfrmFirstRunWizard(QWidget* parent = nullptr);
  QLineEdit* edtFolder() const { return m_folder; }
  QPushButton* btnNext() const { return m_next; }
  QPushButton* btnCancel() const { return m_cancel; }
  QPushButton* btnBrowse() const { return m_browse; }

  // Replaces the folder browser (tests): returns the chosen folder or empty.
  std::function<QString()> browseHook;

 public slots:
  void btnNextClick();
  void btnBrowseClick();

 protected:
  void closeEvent(QCloseEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;

 private:
  QLineEdit* m_folder;
  QPushButton* m_browse;
  QPushButton* m_next;
  QPushButton* m_cancel;
};

// The location step's wizard, shown modally.
class UiFirstRunWizard : public parlivo::shell::FirstRunWizard {
 public:
  bool run() override;
};
