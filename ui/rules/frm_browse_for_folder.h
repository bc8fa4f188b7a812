#pragma once
// "Browse for folder": picks a mailbox from the folder tree. OK is enabled
// only while a mailbox (not a folder or the root) is selected; the result
// is the mailbox file's full path.
//
// The tree shown is the main window's folder tree model when the main
// window has installed a provider (setFolderTreeModelProvider); otherwise
// the dialog builds a folder tree of its own from the mail folder on disk.
#include <QDialog>
#include <functional>
#include <memory>

class QPushButton;
class QTreeView;

namespace parlivo::store {
class TFolderTree;
}
namespace parlivo::ui {
class TFolderTreeModel;
}

// The provider returns a model it keeps owning (it outlives the dialog),
// or null to let the dialog build its own.
using FolderTreeModelProvider = std::function<parlivo::ui::TFolderTreeModel*()>;
void setFolderTreeModelProvider(FolderTreeModelProvider provider);

class TfrmBrowseForFolder : public QDialog {
  Q_OBJECT
 public:
  explicit TfrmBrowseForFolder(QWidget* parent = nullptr);
  ~TfrmBrowseForFolder() override;
  QTreeView* lstFolders() const { return m_tree; }
  QPushButton* btnOK() const { return m_ok; }
  // The chosen mailbox's path (valid after OK).
  QString selectedPath() const;
  // Selects the mailbox whose path is path; false when there is none.
  bool selectPath(const QString& path);

 private:
  void updateButtons();
  std::unique_ptr<parlivo::store::TFolderTree> m_ownTree;
  parlivo::ui::TFolderTreeModel* m_model = nullptr;
  QTreeView* m_tree;
  QPushButton* m_ok;
  QPushButton* m_cancel;
};

// Runs the dialog modally; the chosen path, or empty when cancelled.
QString browseForMailbox(QWidget* parent);
