/*
 * Shows a list of rules and lets the user add, edit, delete and reorder them, for incoming and
 * outgoing rules alike. The base class owns the window, the selection and the button handling, and
 * reaches the rules only through virtual methods that the two derived classes pass on to the core
 * lists. A row's position is the index of its rule, so each change to the core list must be
 * matched in the rows, either by rebuildRows or by moveRow. The window size is read in the
 * constructor and written in done.
 */
#include "ui/rules/frm_rules.h"

#include <QEvent>
#include <QFont>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "core/rules/incoming_rules.h"
#include "core/rules/outgoing_rules.h"
#include "core/settings/ini_file.h"
#include "core/settings/setting_keys.h"
#include "core/shell/locations.h"
#include "ui/base/modal.h"
#include "ui/base/window_fit.h"
#include "ui/rules/frm_rule_editor.h"

namespace keys = parlivo::settings::keys;

using namespace parlivo;
using namespace parlivo::rules;

namespace {
// Size used when the options file holds none yet.
constexpr int kDesignWidth = 520;
constexpr int kDesignHeight = 360;
}  // namespace

TfrmRules::TfrmRules(const QString& caption, QWidget* parent) : QDialog(parent) {
  setWindowTitle(caption);
  setModal(true);
  setSizeGripEnabled(true);
  setMinimumSize(427, 305);

  auto* heading = new QLabel("Rules management window", this);
  QFont big = heading->font();
  big.setBold(true);
  big.setPointSize(big.pointSize() + 2);
  heading->setFont(big);
  auto* line = new QLabel("Use this window to manage incoming and outgoing rules", this);

  m_list = new QTreeWidget(this);
  m_list->setObjectName("lstRules");
  m_list->setColumnCount(1);
  m_list->setHeaderLabels({" Rules"});
  m_list->setRootIsDecorated(false);
  m_list->setUniformRowHeights(true);
  // Lets eventFilter see the list's resizes and moves, which is when the move buttons have to
  // follow.
  m_list->installEventFilter(this);

  // The move buttons are placed by hand (see placeMoveButtons); this column
  // only reserves their width.
  m_moveColumn = new QWidget(this);
  m_moveColumn->setFixedWidth(36);
  // Both move buttons are created after m_moveColumn, so they stack above it. They belong to no
  // layout; placeMoveButtons alone sets their position.
  m_up = new QPushButton(this);
  m_up->setObjectName("btnUp");
  m_up->setIcon(style()->standardIcon(QStyle::SP_ArrowUp));
  m_up->setToolTip("Move up");
  m_up->setFixedSize(32, 32);
  m_down = new QPushButton(this);
  m_down->setObjectName("btnDown");
  m_down->setIcon(style()->standardIcon(QStyle::SP_ArrowDown));
  m_down->setToolTip("Move down");
  m_down->setFixedSize(32, 32);

  m_new = new QPushButton("&New", this);
  m_new->setObjectName("btnNew");
  m_properties = new QPushButton("&Properties", this);
  m_properties->setObjectName("btnProperties");
  m_delete = new QPushButton("&Delete", this);
  m_delete->setObjectName("btnDelete");
  m_close = new QPushButton("&Close", this);
  m_close->setObjectName("btnClose");
  m_close->setDefault(true);  // Escape rejects the dialog, which is the same as Close

  connect(m_new, &QPushButton::clicked, this, &TfrmRules::btnNewClick);
  connect(m_properties, &QPushButton::clicked, this, &TfrmRules::btnPropertiesClick);
  connect(m_delete, &QPushButton::clicked, this, &TfrmRules::btnDeleteClick);
  connect(m_up, &QPushButton::clicked, this, &TfrmRules::btnUpClick);
  connect(m_down, &QPushButton::clicked, this, &TfrmRules::btnDownClick);
  connect(m_close, &QPushButton::clicked, this, &QDialog::reject);
  connect(m_list, &QTreeWidget::currentItemChanged, this, [this] { updateButtons(); });
  // btnPropertiesClick works on the current item, which a double click has already set to the
  // clicked row.
  connect(m_list, &QTreeWidget::itemDoubleClicked, this, [this] { btnPropertiesClick(); });

  auto* middle = new QHBoxLayout;
  middle->addWidget(m_list, 1);
  middle->addWidget(m_moveColumn);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(m_new);
  buttons->addWidget(m_properties);
  buttons->addWidget(m_delete);
  buttons->addStretch(1);
  buttons->addWidget(m_close);
  auto* lay = new QVBoxLayout(this);
  lay->addWidget(heading);
  lay->addWidget(line);
  lay->addLayout(middle, 1);
  lay->addLayout(buttons);

  settings::TIniFile ini(shell::paths().OptionsFile);
  resize(static_cast<int>(ini.readInteger(keys::kRulesWindow, keys::kWidth, kDesignWidth)),
         static_cast<int>(ini.readInteger(keys::kRulesWindow, keys::kHeight, kDesignHeight)));
  parlivo::ui::fitToScreen(*this);
  // The list is still empty here, so this disables the four buttons that need a row. The rows come
  // later, from the derived constructor.
  updateButtons();
}

void TfrmRules::reloadRules() {
  loadRules();
  rebuildRows();
}

// Selection is not kept: after a rebuild the first row is current, so editing row 3 leaves row 0
// selected. With no rules nothing is current, and updateButtons disables the buttons.
void TfrmRules::rebuildRows() {
  m_list->clear();
  for (int i = 0; i < ruleCount(); ++i)
    m_list->addTopLevelItem(new QTreeWidgetItem(QStringList{ruleDescription(i)}));
  if (m_list->topLevelItemCount() > 0) {
    m_list->setCurrentItem(m_list->topLevelItem(0));
    m_list->setFocus();
  }
  updateButtons();
}

// Up and Down stay enabled on the first and last row as well; their handlers check for the ends.
void TfrmRules::updateButtons() {
  const bool focused = m_list->currentItem() != nullptr;
  for (QPushButton* b : {m_up, m_down, m_properties, m_delete}) b->setEnabled(focused);
}

void TfrmRules::btnNewClick() { newRule(); }

void TfrmRules::btnPropertiesClick() {
  QTreeWidgetItem* item = m_list->currentItem();
  if (!item) return;
  editRule(m_list->indexOfTopLevelItem(item));
}

// deleteRule changes just the core list, so the rows are rebuilt here. newRule and editRule
// rebuild for themselves, because they can be cancelled and then nothing has changed.
void TfrmRules::btnDeleteClick() {
  QTreeWidgetItem* item = m_list->currentItem();
  if (!item) return;
  deleteRule(m_list->indexOfTopLevelItem(item));
  rebuildRows();
}

// Swaps the rules in the core list, then moves the one row to match. This agrees only for
// neighbouring positions. With rows A B C, from 0 to 2, the core list would become C B A but the
// rows B C A.
void TfrmRules::moveRow(int from, int to) {
  SwapRulePositions(from, to);
  // takeTopLevelItem removes the row without deleting it, and the current row shifts to another
  // item meanwhile. Hence the moved item is made current again below, so repeated clicks carry the
  // same rule along.
  QTreeWidgetItem* item = m_list->takeTopLevelItem(from);
  m_list->insertTopLevelItem(to, item);
  m_list->setCurrentItem(item);
  m_list->setFocus();
}

void TfrmRules::btnUpClick() {
  QTreeWidgetItem* item = m_list->currentItem();
  if (!item) return;
  const int i = m_list->indexOfTopLevelItem(item);
  if (i > 0) moveRow(i, i - 1);
  // Also reached on the first row, where nothing moves: the focus still goes back from the button
  // to the list.
  m_list->setFocus();
}

void TfrmRules::btnDownClick() {
  QTreeWidgetItem* item = m_list->currentItem();
  if (!item) return;
  const int i = m_list->indexOfTopLevelItem(item);
  // With three rows the last index is 2, and 2 < 2 fails, so the bottom row stays where it is.
  if (i < m_list->topLevelItemCount() - 1) moveRow(i, i + 1);
  m_list->setFocus();
}

bool TfrmRules::eventFilter(QObject* watched, QEvent* e) {
  if (watched == m_list && (e->type() == QEvent::Resize || e->type() == QEvent::Move)) placeMoveButtons();
  // Passing the event on, not swallowing it, lets the list still handle its own resize.
  return QDialog::eventFilter(watched, e);
}

void TfrmRules::placeMoveButtons() {
  // The pair keeps its spacing and is centred vertically beside the list.
  const int gap = 8;
  const int span = m_up->height() + gap + m_down->height();  // move-up's top to move-down's bottom
  // List, column and buttons are all children of the dialog, so their geometries share one
  // coordinate system. With 32-pixel buttons span is 72; a list at top 60 and 200 high gives top =
  // 60 + 64 = 124, and the down button sits at 164. In the 36-pixel column the buttons are inset
  // by 2.
  const QRect list = m_list->geometry();
  const int top = list.top() + (list.height() - span) / 2;
  const int x = m_moveColumn->geometry().left() + (m_moveColumn->width() - m_up->width()) / 2;
  m_up->move(x, top);
  m_down->move(x, top + m_up->height() + gap);
}

// Close, Escape and the window's close box all end in reject, which calls done, so this is the one
// place to save the size. It is saved before the base class hides the dialog.
void TfrmRules::done(int r) {
  settings::TIniFile ini(shell::paths().OptionsFile);
  const QSize saved = parlivo::ui::sizeToSave(*this, size());
  ini.writeInteger(keys::kRulesWindow, keys::kHeight, saved.height());
  ini.writeInteger(keys::kRulesWindow, keys::kWidth, saved.width());
  ini.updateFile();
  QDialog::done(r);
}

// ---- incoming ----

TfrmIncomingRules::TfrmIncomingRules(QWidget* parent) : TfrmRules("Incoming rules", parent) {
  setObjectName("frmIncomingRules");
  // Must be called here and not in the base constructor: while that runs, the pure virtual
  // loadRules and ruleCount have no derived override to reach.
  reloadRules();
}

void TfrmIncomingRules::SwapRulePositions(int a, int b) { SwapIncomingRules(a, b); }
void TfrmIncomingRules::loadRules() { LoadIncomingRules(); }
int TfrmIncomingRules::ruleCount() const { return static_cast<int>(incomingRules().size()); }
// The index is not checked; rebuildRows passes only values below ruleCount.
QString TfrmIncomingRules::ruleDescription(int i) const {
  return QString::fromStdString(GetIncomingRuleDescription(incomingRules()[static_cast<size_t>(i)]));
}

// The editor lives on the stack, so its rule is read before the method returns. A cancel leaves
// list and rows untouched.
void TfrmIncomingRules::newRule() {
  TfrmIncomingRuleEditor ed(this);
  if (runModal(ed) != QDialog::Accepted) return;
  AddIncomingRule(ed.rule());
  rebuildRows();
}

void TfrmIncomingRules::editRule(int i) {
  // indexOfTopLevelItem returns -1 for an item it does not find, and this guard keeps such an
  // index away from the list.
  if (i < 0 || i >= ruleCount()) return;
  TfrmIncomingRuleEditor ed(this);
  ed.setRule(incomingRules()[static_cast<size_t>(i)]);
  if (runModal(ed) != QDialog::Accepted) return;
  // The whole record at this position is replaced by what the editor's widgets hold, so the rule
  // keeps its place in the order.
  UpdateIncomingRule(i, ed.rule());
  rebuildRows();
}

void TfrmIncomingRules::deleteRule(int i) { DeleteIncomingRule(i); }

// ---- outgoing ----

TfrmOutgoingRules::TfrmOutgoingRules(QWidget* parent) : TfrmRules("Outgoing rules", parent) {
  setObjectName("frmOutgoingRules");
  // Loaded from the derived constructor for the same reason as in the incoming window.
  reloadRules();
}

// From here on the overrides mirror the incoming ones over the outgoing list; a change to the flow
// of one kind usually belongs in the other too.
void TfrmOutgoingRules::SwapRulePositions(int a, int b) { SwapOutgoingRules(a, b); }
void TfrmOutgoingRules::loadRules() { LoadOutgoingRules(); }
int TfrmOutgoingRules::ruleCount() const { return static_cast<int>(outgoingRules().size()); }
QString TfrmOutgoingRules::ruleDescription(int i) const {
  return QString::fromStdString(GetOutgoingRuleDescription(outgoingRules()[static_cast<size_t>(i)]));
}

void TfrmOutgoingRules::newRule() {
  TfrmOutgoingRuleEditor ed(this);
  if (runModal(ed) != QDialog::Accepted) return;
  AddOutgoingRule(ed.rule());
  rebuildRows();
}

void TfrmOutgoingRules::editRule(int i) {
  if (i < 0 || i >= ruleCount()) return;
  TfrmOutgoingRuleEditor ed(this);
  ed.setRule(outgoingRules()[static_cast<size_t>(i)]);
  // The editor works on its own widgets, so the stored rule changes only after OK.
  if (runModal(ed) != QDialog::Accepted) return;
  UpdateOutgoingRule(i, ed.rule());
  rebuildRows();
}

// The caller has to rebuild the rows afterwards, since those below the deleted rule now stand for
// an index one lower.
void TfrmOutgoingRules::deleteRule(int i) { DeleteOutgoingRule(i); }
