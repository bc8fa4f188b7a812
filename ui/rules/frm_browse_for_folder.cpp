/*
 * Lets the user pick one mailbox from a folder tree and hands back its path. browseForMailbox runs
 * the dialog and reads selectedPath while the dialog still exists. The constructor takes its model
 * from the installed provider or, failing that, builds a tree and a model of its own, which the
 * destructor must take down in the right order. What counts as a choice is decided in
 * mailboxNodeOf alone, so the OK button, the double click and the returned path agree.
 */
#include "ui/rules/frm_browse_for_folder.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeView>
#include <QVBoxLayout>

#include "core/store/folder_tree.h"
#include "ui/base/folder_tree_model.h"
#include "ui/base/modal.h"

using parlivo::store::TFolderNode;
using parlivo::ui::TFolderTreeModel;

namespace {
FolderTreeModelProvider g_provider;
}

void setFolderTreeModelProvider(FolderTreeModelProvider provider) { g_provider = std::move(provider); }

TfrmBrowseForFolder::TfrmBrowseForFolder(QWidget* parent) : QDialog(parent) {
  setObjectName("frmBrowseForFolder");
  setWindowTitle("Browse for folder");
  setModal(true);
  // An installed provider may itself return null, which leads to the same fallback as having none.
  m_model = g_provider ? g_provider() : nullptr;
  if (!m_model) {
    m_ownTree = std::make_unique<parlivo::store::TFolderTree>();
    m_ownTree->BuildFolderTree();
    m_model = new TFolderTreeModel(*m_ownTree, this);
  }
  m_tree = new QTreeView(this);
  m_tree->setObjectName("lstFolders");
  m_tree->header()->hide();
  m_tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
  m_tree->setDragEnabled(false);
  m_tree->setModel(m_model);
  m_tree->expand(m_model->index(0, 0));
  m_ok = new QPushButton("&OK", this);
  m_ok->setObjectName("btnOK");
  m_ok->setDefault(true);
  m_cancel = new QPushButton("&Cancel", this);
  m_cancel->setObjectName("btnCancel");
  connect(m_ok, &QPushButton::clicked, this, &QDialog::accept);
  connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
  // setModel gives the view a new selection model, so this connection has to come after it.
  connect(m_tree->selectionModel(), &QItemSelectionModel::currentChanged, this, [this] { updateButtons(); });
  // A double click closes the dialog only where OK would; on a folder or the root it accepts
  // nothing.
  connect(m_tree, &QTreeView::doubleClicked, this, [this] {
    if (m_ok->isEnabled()) accept();
  });

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(m_ok);
  buttons->addWidget(m_cancel);
  auto* lay = new QVBoxLayout(this);
  lay->addWidget(new QLabel("Select the mailbox:", this));
  lay->addWidget(m_tree, 1);
  lay->addLayout(buttons);
  resize(300, 360);
  updateButtons();
}

// The own tree must outlive its model (the model unregisters from it).
TfrmBrowseForFolder::~TfrmBrowseForFolder() {
  // As a child of the dialog, an own model would otherwise be deleted by the QObject destructor,
  // after the member m_ownTree is gone. The view lets go of it first. A provided model is not
  // deleted here.
  if (m_ownTree) {
    m_tree->setModel(nullptr);
    delete m_model;
  }
}

namespace {
const TFolderNode* mailboxNodeOf(const QModelIndex& i) {
  const TFolderNode* n = i.isValid() ? TFolderTreeModel::nodeOf(i) : nullptr;
  if (!n || !n->info() || n->info()->Kind != parlivo::store::kFolderKindMailbox) return nullptr;
  return n;
}
}  // namespace

QString TfrmBrowseForFolder::selectedPath() const {
  const TFolderNode* n = mailboxNodeOf(m_tree->currentIndex());
  return n ? QString::fromStdString(n->info()->Path) : QString();
}

bool TfrmBrowseForFolder::selectPath(const QString& path) {
  parlivo::store::TFolderNode* node = nullptr;
  parlivo::store::TFolderTree* tree = m_ownTree.get();
  if (!tree) return false;  // a provided model: the caller selects through lstFolders()
  if (!tree->FindMailboxNode(path.toStdString(), node)) return false;
  // Making the index current also refreshes the OK button, through currentChanged.
  m_tree->setCurrentIndex(m_model->indexOf(node));
  return true;
}

void TfrmBrowseForFolder::updateButtons() {
  m_ok->setEnabled(mailboxNodeOf(m_tree->currentIndex()) != nullptr);
}

QString browseForMailbox(QWidget* parent) {
  TfrmBrowseForFolder dlg(parent);
  if (runModal(dlg) != QDialog::Accepted) return QString();
  return dlg.selectedPath();
}
