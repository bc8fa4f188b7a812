#pragma once
// The rules management window, one layout for both rule kinds ("Incoming
// rules", "Outgoing rules"): a one-column list of rule descriptions, move
// up/down buttons centred beside it, New/Properties/Delete/Close. Modal,
// resizable, no smaller than 427 x 305; its size is kept in
// "RulesWindow"/"Height","Width" of the options file (read at creation,
// written at closing). Every change goes straight to the rules file through
// the core list operations.
#include <QDialog>

class QPushButton;
class QTreeWidget;

class TfrmRules : public QDialog {
  Q_OBJECT
 public:
  QTreeWidget* lstRules() const { return m_list; }
  QPushButton* btnUp() const { return m_up; }
  QPushButton* btnDown() const { return m_down; }
  QPushButton* btnNew() const { return m_new; }
  QPushButton* btnProperties() const { return m_properties; }
  QPushButton* btnDelete() const { return m_delete; }
  QPushButton* btnClose() const { return m_close; }

  // Reloads the list from the file and rebuilds the rows.
  void reloadRules();
  // Exchanges two rules of this window's list (and saves).
  virtual void SwapRulePositions(int a, int b) = 0;

 public slots:
  void btnNewClick();
  void btnPropertiesClick();
  void btnDeleteClick();
  void btnUpClick();
  void btnDownClick();

 protected:
  TfrmRules(const QString& caption, QWidget* parent);
  void rebuildRows();
  void done(int r) override;
  bool eventFilter(QObject* watched, QEvent* e) override;

  virtual void loadRules() = 0;
  virtual int ruleCount() const = 0;
  virtual QString ruleDescription(int index) const = 0;
  virtual void newRule() = 0;
  virtual void editRule(int index) = 0;
  virtual void deleteRule(int index) = 0;

 private:
  void updateButtons();
  void placeMoveButtons();
  void moveRow(int from, int to);
  QTreeWidget* m_list;
  QWidget* m_moveColumn;
  QPushButton* m_up;
  QPushButton* m_down;
  QPushButton* m_new;
  QPushButton* m_properties;
  QPushButton* m_delete;
  QPushButton* m_close;
};

class TfrmIncomingRules : public TfrmRules {
  Q_OBJECT
 public:
  explicit TfrmIncomingRules(QWidget* parent = nullptr);
  void SwapRulePositions(int a, int b) override;

 protected:
  void loadRules() override;
  int ruleCount() const override;
  QString ruleDescription(int index) const override;
  void newRule() override;
  void editRule(int index) override;
  void deleteRule(int index) override;
};

class TfrmOutgoingRules : public TfrmRules {
  Q_OBJECT
 public:
  explicit TfrmOutgoingRules(QWidget* parent = nullptr);
  void SwapRulePositions(int a, int b) override;

 protected:
  void loadRules() override;
  int ruleCount() const override;
  QString ruleDescription(int index) const override;
  void newRule() override;
  void editRule(int index) override;
  void deleteRule(int index) override;
};
