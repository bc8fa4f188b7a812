/*
 * Lets the user gather contacts from different groups in a dialog and hands back their emails as
 * one comma-separated string. Choosing a group reads its file into the upper tree; move() passes
 * rows from there to the lower tree, where they stay when another group is chosen. Only the
 * widgets change, never the group files. addresses() reads the lower tree after the dialog was
 * accepted, and pickContactsInto() appends the result to a line edit.
 */
#include "ui/addressbook/frm_browse_contacts.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QSplitter>
#include <QStyle>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "core/addressbook/contact_groups.h"
#include "core/settings/ini_file.h"
#include "core/settings/setting_keys.h"
#include "core/shell/locations.h"
#include "ui/addressbook/contact_dialogs.h"
#include "ui/base/qt_text.h"
#include "ui/base/window_fit.h"

namespace keys = parlivo::settings::keys;

namespace parlivo::addressbook::ui {

namespace {

// Both trees need the same columns because rows move between them as they are; addresses() relies
// on the email being in column 1.
QTreeWidget* twoColumns(QWidget* parent, const char* name) {
  auto* t = new QTreeWidget(parent);
  t->setObjectName(name);
  t->setHeaderLabels({" Name", " Email"});
  t->setRootIsDecorated(false);
  t->setSelectionMode(QAbstractItemView::ExtendedSelection);
  t->header()->resizeSection(0, 150);
  return t;
}
}  // namespace

TfrmBrowseContacts::TfrmBrowseContacts(QWidget* parent) : QDialog(parent) {
  setObjectName("frmBrowseContacts");
  setWindowTitle("Browse contacts");
  setMinimumHeight(360);
  m_groups = new QTreeWidget(this);
  m_groups->setObjectName("tvGroups");
  m_groups->setHeaderLabels({" Groups"});
  m_groups->setRootIsDecorated(false);
  // Rows follow the order of groupNames(), since fillUpper() uses the row position as the index
  // into it.
  for (size_t i = 0; i < groupNames().size(); ++i) {
    auto* item = new QTreeWidgetItem(m_groups, QStringList{q(groupNames()[i])});
    item->setIcon(0, style()->standardIcon(i == 0 ? QStyle::SP_DirHomeIcon : QStyle::SP_DirIcon));
  }
  m_upper = twoColumns(this, "lstContacts");
  m_lower = twoColumns(this, "lstChosen");
  m_add = new QPushButton("&Add", this);
  m_addAll = new QPushButton("&Add all", this);
  m_remove = new QPushButton("&Remove", this);
  m_removeAll = new QPushButton("Remove all", this);
  m_add->setObjectName("btnAdd");
  m_addAll->setObjectName("btnAddAll");
  m_remove->setObjectName("btnRemove");
  m_removeAll->setObjectName("btnRemoveAll");
  auto* middle = new QWidget(this);
  auto* ml = new QHBoxLayout(middle);
  ml->setContentsMargins(0, 0, 0, 0);
  for (auto* b : {m_add, m_addAll, m_remove, m_removeAll}) ml->addWidget(b);
  ml->addStretch(1);
  m_right = new QSplitter(Qt::Vertical, this);
  m_right->addWidget(m_upper);
  m_right->addWidget(middle);
  m_right->addWidget(m_lower);
  m_main = new QSplitter(Qt::Horizontal, this);
  m_main->addWidget(m_groups);
  m_main->addWidget(m_right);
  m_main->setStretchFactor(1, 1);
  m_ok = new QPushButton("&OK", this);
  m_ok->setObjectName("btnOK");
  m_ok->setDefault(true);
  m_cancel = new QPushButton("&Cancel", this);
  m_cancel->setObjectName("btnCancel");
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(m_ok);
  buttons->addWidget(m_cancel);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(m_main, 1);
  layout->addLayout(buttons);

  connect(m_groups, &QTreeWidget::currentItemChanged, this, [this] { fillUpper(); });
  // move(false) takes the selected rows, which after a plain double click is the row that was
  // clicked.
  connect(m_upper, &QTreeWidget::itemDoubleClicked, this, [this] { move(false); });
  connect(m_upper, &QTreeWidget::currentItemChanged, this, [this] { updateButtons(); });
  connect(m_lower, &QTreeWidget::currentItemChanged, this, [this] { updateButtons(); });
  connect(m_add, &QPushButton::clicked, this, [this] { move(false); });
  connect(m_addAll, &QPushButton::clicked, this, [this] { move(true); });
  connect(m_remove, &QPushButton::clicked, this, [this] { remove(false); });
  connect(m_removeAll, &QPushButton::clicked, this, [this] { remove(true); });
  connect(m_ok, &QPushButton::clicked, this, &QDialog::accept);
  connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);

  settings::TIniFile options(shell::paths().OptionsFile);
  resize(static_cast<int>(options.readInteger(keys::kBrowseContacts, keys::kWidth, 560)),
         std::max(360, static_cast<int>(options.readInteger(keys::kBrowseContacts, keys::kHeight, 400))));
  parlivo::ui::fitToScreen(*this);
  int left = static_cast<int>(options.readInteger(keys::kBrowseContacts, keys::kLeftPaneWidth, 140));
  int top = static_cast<int>(options.readInteger(keys::kBrowseContacts, keys::kTopPaneHeight, 160));
  // The sizes are worked out after fitToScreen(), which may have changed the window. At 560 by 400
  // with the default panes, the left side gets 140 and the right 420; the right side splits into
  // 160 above, 30 for the buttons and 400 - 160 - 30 = 210 below.
  m_main->setSizes({left, width() - left});
  m_right->setSizes({top, 30, height() - top - 30});
  if (m_groups->topLevelItemCount() > 0) m_groups->setCurrentItem(m_groups->topLevelItem(0));
  // Needed when there are no groups: no signal comes then, and the buttons would stay enabled over
  // empty lists.
  fillUpper();
}

// Saving here covers OK and Cancel alike. The child widgets are still alive while this body runs,
// so the splitter sizes can be read.
TfrmBrowseContacts::~TfrmBrowseContacts() {
  settings::TIniFile options(shell::paths().OptionsFile);
  const QSize saved = parlivo::ui::sizeToSave(*this, size());
  options.writeInteger(keys::kBrowseContacts, keys::kHeight, saved.height());
  options.writeInteger(keys::kBrowseContacts, keys::kWidth, saved.width());
  options.writeInteger(keys::kBrowseContacts, keys::kLeftPaneWidth, m_main->sizes().value(0));
  options.writeInteger(keys::kBrowseContacts, keys::kTopPaneHeight, m_right->sizes().value(0));
  options.updateFile();
}

void TfrmBrowseContacts::fillUpper() {
  m_upper->clear();
  int pos = m_groups->indexOfTopLevelItem(m_groups->currentItem());
  if (pos >= 0 && pos < static_cast<int>(groupNames().size())) {
    cContactFile file(GetGroupFileName(groupNames()[static_cast<size_t>(pos)]));
    // Sorts pointers instead of copying sections. They point into the data of file, which
    // therefore has to live until the rows are built.
    std::vector<const cContactFile::Section*> sorted;
    for (const auto& s : file.sections()) sorted.push_back(&s);
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const auto* a, const auto* b) { return lessNoCase(a->name, b->name); });
    for (const auto* s : sorted)
      new QTreeWidgetItem(m_upper, QStringList{q(s->name), q(cContactFile::value(*s, keys::kEmail))});
  }
  if (m_upper->topLevelItemCount() > 0) m_upper->setCurrentItem(m_upper->topLevelItem(0));
  updateButtons();
}

void TfrmBrowseContacts::move(bool all) {
  QList<QTreeWidgetItem*> rows;
  // The rows are collected before any is taken out, because each removal shifts the positions of
  // those after it.
  for (int i = 0; i < m_upper->topLevelItemCount(); ++i)
    if (all || m_upper->topLevelItem(i)->isSelected()) rows << m_upper->topLevelItem(i);
  if (rows.isEmpty()) return;
  int previous = m_upper->indexOfTopLevelItem(m_upper->currentItem());
  for (auto* row : rows) {
    // takeTopLevelItem() releases the row without deleting it and addTopLevelItem() gives it to
    // the lower tree, so the same object always has one owner.
    m_upper->takeTopLevelItem(m_upper->indexOfTopLevelItem(row));
    row->setSelected(false);
    m_lower->addTopLevelItem(row);
  }
  int n = m_upper->topLevelItemCount();
  // Keeps the current row near its old place. With five rows, moving rows 3 and 4 while 3 is
  // current leaves n = 3, and 3 is clamped to 2. The test for n > 0 also keeps the upper limit
  // from falling below the lower one.
  if (n > 0) m_upper->setCurrentItem(m_upper->topLevelItem(std::clamp(previous, 0, n - 1)));
  m_lower->setCurrentItem(m_lower->topLevelItem(m_lower->topLevelItemCount() - 1));
  updateButtons();
}

void TfrmBrowseContacts::remove(bool all) {
  if (all) {
    m_lower->clear();
  } else {
    int previous = m_lower->indexOfTopLevelItem(m_lower->currentItem());
    // Removed rows are deleted, not returned to the upper tree; choosing their group again reads
    // them anew. The loop runs over a separate list of pointers, so deleting is possible inside
    // it.
    for (auto* row : m_lower->selectedItems()) delete row;
    int n = m_lower->topLevelItemCount();
    if (n > 0) m_lower->setCurrentItem(m_lower->topLevelItem(std::clamp(previous, 0, n - 1)));
  }
  updateButtons();
}

void TfrmBrowseContacts::updateButtons() {
  // A current row stands for "not empty" here, as the filling and moving code makes one current
  // whenever rows remain. OK therefore needs at least one chosen contact.
  bool upper = m_upper->currentItem() != nullptr;
  bool lower = m_lower->currentItem() != nullptr;
  m_add->setEnabled(upper);
  m_addAll->setEnabled(upper);
  m_remove->setEnabled(lower);
  m_removeAll->setEnabled(lower);
  m_ok->setEnabled(lower);
}

QString TfrmBrowseContacts::addresses() const {
  QStringList out;
  for (int i = 0; i < m_lower->topLevelItemCount(); ++i) out << m_lower->topLevelItem(i)->text(1);
  return out.join(",");
}

bool BrowseContacts(QWidget* parent, std::string* addresses) {
  TfrmBrowseContacts dlg(parent);
  if (runDialog(dlg) != QDialog::Accepted) return false;
  // On Cancel the caller's string is left as it was. A null pointer is accepted and merely drops
  // the result.
  if (addresses) *addresses = dlg.addresses().toStdString();
  return true;
}

bool pickContactsInto(QLineEdit* edit) {
  std::string chosen;
  if (!BrowseContacts(edit ? edit->window() : nullptr, &chosen)) return false;
  if (edit) {
    QString text = edit->text();
    // A comma is added only between existing text and the new addresses: "ann" plus "bob" gives
    // "ann,bob", while an empty field or one ending in a comma gets no extra one. Trimming is just
    // for the test; the user's spaces stay.
    if (!text.trimmed().isEmpty() && !text.trimmed().endsWith(',')) text += ",";
    edit->setText(text + QString::fromStdString(chosen));
  }
  return true;
}

}  // namespace parlivo::addressbook::ui
