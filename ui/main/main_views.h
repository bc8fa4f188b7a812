#pragma once
// The two lists of the main window as views that tell the window about the
// drags they start and the mouse moves that start a mailbox drag.
#include <QTreeView>

class TfrmMain;

namespace parlivo::ui {

class TMessageListView : public QTreeView {
 public:
  TMessageListView(TfrmMain& owner, QWidget* parent);

 protected:
  void startDrag(Qt::DropActions actions) override;

 private:
  TfrmMain& m_owner;
};

class TFolderTreeView : public QTreeView {
 public:
  TFolderTreeView(TfrmMain& owner, QWidget* parent);
  // Runs the mailbox drag of the focused node through the window's prompts.
  void startMailboxDrag();

 protected:
  void mouseMoveEvent(QMouseEvent* event) override;
  void startDrag(Qt::DropActions actions) override;

 private:
  TfrmMain& m_owner;
};

}  // namespace parlivo::ui
