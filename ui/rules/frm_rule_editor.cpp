/*
 * Edits one incoming or outgoing rule in a dialog whose widgets hold the working state. The base
 * class creates the shared widgets and handles suggestions, the destination and the sound file;
 * each derived constructor adds its option rows, calls finishLayout and then sets the defaults of
 * a new rule. A caller may load an existing record with setRule, runs the dialog, and reads the
 * result with rule(), which builds a fresh record from the widgets. Combo box positions and option
 * numbers serve directly as the codes stored in the rule, so their order matters.
 */
#include "ui/rules/frm_rule_editor.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>
#include <QVBoxLayout>

#include "core/rules/rule_keys.h"
#include "core/shell/locations.h"
#include "ui/base/qt_text.h"
#include "ui/rules/frm_browse_for_folder.h"

using namespace parlivo;
using namespace parlivo::rules;

namespace {

// One picker is shared by all incoming editors. It is empty until setContactPicker is called.
std::function<QString(QWidget*)> g_contactPicker;

QPushButton* dotsButton(QWidget* parent, const char* name) {
  auto* b = new QPushButton("...", parent);
  b->setObjectName(name);
  b->setFixedWidth(28);
  return b;
}

}  // namespace

TfrmRuleEditor::TfrmRuleEditor(const QString& caption, const QString& accountItem, QWidget* parent)
    : QDialog(parent) {
  setWindowTitle(caption);
  setModal(true);
  m_field = new QComboBox(this);
  m_field->setObjectName("cboField");
  // The position in this list is the CriteriaField code that rule() stores and the index into
  // m_suggestions, so entries must not be reordered. The account entry differs between the two
  // editors but keeps position 5.
  m_field->addItems({"Author", "Subject", "Recipient", "\"Sender\" field", "CC field", accountItem, "Body"});
  m_operator = new QComboBox(this);
  m_operator->setObjectName("cboOperator");
  // Here too the position is the stored code, in this case CriteriaType.
  m_operator->addItems({"Is", "Is not", "Contains", "Doesn't contain"});
  m_criteria = new QLineEdit(this);
  m_criteria->setObjectName("edtCriteria");
  m_destEdit = new QLineEdit(this);
  m_destEdit->setObjectName("edtDestination");
  m_destEdit->setReadOnly(true);
  m_destButton = dotsButton(this, "btnDestination");
  m_soundEdit = new QLineEdit(this);
  m_soundEdit->setObjectName("edtSound");
  m_soundButton = dotsButton(this, "btnSound");
  m_ok = new QPushButton("&OK", this);
  m_ok->setObjectName("btnOK");
  m_ok->setDefault(true);
  m_cancel = new QPushButton("&Cancel", this);
  m_cancel->setObjectName("btnCancel");
  // Created without a parent; finishLayout hands it to the dialog's layout, which then owns it.
  m_options = new QGridLayout;
  m_options->setColumnStretch(1, 1);

  // Only a click in the list brings the suggestion, not a programmatic change.
  connect(m_field, &QComboBox::activated, this, &TfrmRuleEditor::cboFieldClick);
  connect(m_destButton, &QPushButton::clicked, this, &TfrmRuleEditor::btnDestinationClick);
  connect(m_soundButton, &QPushButton::clicked, this, &TfrmRuleEditor::btnSoundClick);
  connect(m_ok, &QPushButton::clicked, this, &QDialog::accept);
  connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
}

QRadioButton* TfrmRuleEditor::addOption(const QString& caption) { return new QRadioButton(caption, this); }

// Each call fills the next grid row: option in column 0, edit in column 1, button in column 2. A
// null edit or button leaves its cell empty, and the counter still moves on by one.
void TfrmRuleEditor::addOptionRow(QRadioButton* option, QWidget* edit, QPushButton* button) {
  m_options->addWidget(option, m_optionRows, 0);
  if (edit) m_options->addWidget(edit, m_optionRows, 1);
  if (button) m_options->addWidget(button, m_optionRows, 2);
  ++m_optionRows;
}

// Call this once, at the end of the derived constructor's widget set-up: it installs the dialog's
// only top-level layout and places m_options in it.
void TfrmRuleEditor::finishLayout() {
  auto* criteriaRow = new QHBoxLayout;
  criteriaRow->addWidget(m_operator);
  criteriaRow->addWidget(m_criteria, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(m_ok);
  buttons->addWidget(m_cancel);
  auto* lay = new QVBoxLayout(this);
  auto* ifLabel = new QLabel("If the message's", this);
  lay->addWidget(ifLabel);
  lay->addWidget(m_field);
  lay->addLayout(criteriaRow);
  lay->addSpacing(8);
  lay->addWidget(new QLabel("Then:", this));
  lay->addLayout(m_options);
  lay->addSpacing(8);
  lay->addLayout(buttons);
  m_criteria->setMinimumWidth(280);
  // The dialog follows its size hint and cannot be resized by the user.
  layout()->setSizeConstraint(QLayout::SetFixedSize);
}

void TfrmRuleEditor::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  // Suggestions arrive through setSuggestions after construction, so they can first be applied
  // here. A spontaneous event comes from the window system, for example on restoring a minimised
  // window, and must not refill the criteria.
  if (!e->spontaneous()) applySuggestion();
}

void TfrmRuleEditor::cboFieldClick() { applySuggestion(); }

// Text the user typed, or that fillCriteria loaded, carries the modified mark and is left alone.
// Otherwise the text is replaced, even by an empty suggestion. With no field selected (index -1)
// the text stays, and the mark is off in either case.
void TfrmRuleEditor::applySuggestion() {
  if (m_criteria->isModified()) return;
  const int f = m_field->currentIndex();
  if (f >= 0 && f < kCriteriaFieldCount) m_criteria->setText(q(m_suggestions[static_cast<size_t>(f)]));
  m_criteria->setModified(false);
}

// The edit shows only the mailbox name, while rule() reads m_destination. Change the two together
// through this method; the edit is read-only, so typing cannot part them.
void TfrmRuleEditor::setDestination(const std::string& relative) {
  m_destination = relative;
  m_destEdit->setText(q(mailboxNameOf(relative)));
}

void TfrmRuleEditor::fillCriteria(const std::string& criteria, int type, int field) {
  m_criteria->setText(q(criteria));
  // QLineEdit::setText clears the modified mark, so it has to be set after the text. Without it,
  // showEvent would overwrite the loaded criteria with a suggestion.
  m_criteria->setModified(true);
  // An unknown code selects no entry: a type equal to kCriteriaTypeCount gives index -1, not the
  // nearest entry. Unless the user then picks one, rule() returns -1. The field below is treated
  // the same way.
  m_operator->setCurrentIndex(type >= 0 && type < kCriteriaTypeCount ? type : -1);
  m_field->setCurrentIndex(field >= 0 && field < kCriteriaFieldCount ? field : -1);
}

// The picker returns a full path, which is cut down to one relative to the mail folder before it
// is kept. A cancel returns an empty path and leaves the former destination. The checked option
// does not change.
void TfrmRuleEditor::btnDestinationClick() {
  const QString path = folderBrowseHook ? folderBrowseHook() : browseForMailbox(this);
  if (path.isEmpty()) return;
  setDestination(relativeToMailFolder(s(path), shell::paths().MailFolder));
}

void TfrmRuleEditor::btnSoundClick() {
  QString path;
  if (soundBrowseHook) {
    path = soundBrowseHook();
  } else {
    QFileDialog dlg(this, "Select a sound", QString(), "Wave files (*.wav);;All files (*)");
    dlg.setFileMode(QFileDialog::ExistingFile);
    if (dlg.exec() == QDialog::Accepted && !dlg.selectedFiles().isEmpty()) path = dlg.selectedFiles().first();
  }
  // Cancelling keeps both the former sound file and the checked option; only a real choice goes on
  // to soundChosen, which checks the sound option of the editor in use.
  if (path.isEmpty()) return;
  m_soundEdit->setText(path);
  soundChosen();
}

// ---- incoming ----

void TfrmIncomingRuleEditor::setContactPicker(std::function<QString(QWidget*)> picker) {
  g_contactPicker = std::move(picker);
}

TfrmIncomingRuleEditor::TfrmIncomingRuleEditor(QWidget* parent)
    : TfrmRuleEditor("Incoming rule properties", "Account with which it was received", parent) {
  setObjectName("frmIncomingRuleEditor");
  // The array index is the action code: setRule, rule() and the ia constants all index m_actions
  // with it. Keep the order, and change the literal 6 in the loops and checks together with the
  // array.
  const char* captions[6] = {
      "Delete message off server",   "Download it to", "Download but do not delete from server",
      "Do not download from server", "Play a sound",   "Forward to address"};
  auto* group = new QButtonGroup(this);
  for (int i = 0; i < 6; ++i) {
    m_actions[i] = addOption(captions[i]);
    m_actions[i]->setObjectName(QString("optAction%1").arg(i));
    group->addButton(m_actions[i], i);
  }
  m_forward = new QLineEdit(this);
  m_forward->setObjectName("edtForward");
  m_forwardButton = dotsButton(this, "btnForward");
  // Decided once, at construction: an editor that already exists keeps its button hidden when a
  // picker is installed later.
  m_forwardButton->setVisible(static_cast<bool>(g_contactPicker));
  connect(m_forwardButton, &QPushButton::clicked, this, [this] {
    if (!g_contactPicker) return;
    const QString address = g_contactPicker(this);
    if (address.isEmpty()) return;
    // Picked addresses are added to the list, not put in its place: with "A" in the edit, picking
    // "B" gives "A,B".
    m_forward->setText(m_forward->text().isEmpty() ? address : m_forward->text() + "," + address);
  });
  addOptionRow(m_actions[0]);
  addOptionRow(m_actions[1], m_destEdit, m_destButton);
  addOptionRow(m_actions[2]);
  addOptionRow(m_actions[3]);
  addOptionRow(m_actions[4], m_soundEdit, m_soundButton);
  addOptionRow(m_actions[5], m_forward, m_forwardButton);
  finishLayout();

  m_field->setCurrentIndex(cfSubject);
  m_operator->setCurrentIndex(ctContains);
  m_actions[iaDownloadTo]->setChecked(true);
  setDestination(kInboxFile);
}

// Meant for a newly built editor. An action code outside 0 to 5, say 7, checks nothing, so the
// constructor's "Download it to" stays checked and is what rule() returns.
void TfrmIncomingRuleEditor::setRule(const cIncomingRule& r) {
  fillCriteria(r.Criteria, r.CriteriaType, r.CriteriaField);
  setDestination(r.DownloadDestination);
  m_soundEdit->setText(q(r.SoundFile));
  m_forward->setText(q(r.ForwardAddress));
  if (r.ActionType >= 0 && r.ActionType < 6) m_actions[r.ActionType]->setChecked(true);
}

// Destination, sound file and forward address are all stored whichever action is checked, so
// switching the action does not lose the others.
cIncomingRule TfrmIncomingRuleEditor::rule() const {
  cIncomingRule r;
  r.Criteria = s(m_criteria->text());
  r.CriteriaType = m_operator->currentIndex();
  r.CriteriaField = m_field->currentIndex();
  r.DownloadDestination = destination();
  r.ForwardAddress = s(m_forward->text());
  r.SoundFile = s(m_soundEdit->text());
  r.ActionType = iaDownloadTo;
  for (int i = 0; i < 6; ++i)
    if (m_actions[i]->isChecked()) r.ActionType = i;
  return r;
}

void TfrmIncomingRuleEditor::soundChosen() { m_actions[iaPlaySound]->setChecked(true); }

// ---- outgoing ----

TfrmOutgoingRuleEditor::TfrmOutgoingRuleEditor(QWidget* parent)
    : TfrmRuleEditor("Outgoing rule properties", "Account with which it was sent", parent) {
  setObjectName("frmOutgoingRuleEditor");
  auto* group = new QButtonGroup(this);
  m_copy = addOption("Copy it to...");
  m_copy->setObjectName("optCopy");
  m_move = addOption("Move it to...");
  m_move->setObjectName("optMove");
  m_sound = addOption("Play a sound");
  m_sound->setObjectName("optSound");
  for (QRadioButton* b : {m_copy, m_move, m_sound}) group->addButton(b);
  addOptionRow(m_copy);
  // Copy and move share the one destination edit, which stands in the move row; rule() writes it
  // to MoveDestination for both.
  addOptionRow(m_move, m_destEdit, m_destButton);
  addOptionRow(m_sound, m_soundEdit, m_soundButton);
  finishLayout();

  m_field->setCurrentIndex(cfSubject);
  m_operator->setCurrentIndex(ctContains);
  m_move->setChecked(true);
  setDestination(kSentItemsFile);
}

// Codes without an option give null, which callers have to check.
QRadioButton* TfrmOutgoingRuleEditor::optAction(int code) const {
  switch (code) {
    case oaMoveTo:
      return m_move;
    case oaCopyTo:
      return m_copy;
    case oaPlaySound:
      return m_sound;
    default:
      return nullptr;
  }
}

void TfrmOutgoingRuleEditor::setRule(const cOutgoingRule& r) {
  fillCriteria(r.Criteria, r.CriteriaType, r.CriteriaField);
  setDestination(r.MoveDestination);
  m_soundEdit->setText(q(r.SoundFile));
  // For a code such as 2, which has no option, the default "Move it to..." remains checked in a
  // new editor, and rule() then returns oaMoveTo.
  if (QRadioButton* b = optAction(r.ActionType)) b->setChecked(true);
}

cOutgoingRule TfrmOutgoingRuleEditor::rule() const {
  cOutgoingRule r;
  r.Criteria = s(m_criteria->text());
  r.CriteriaType = m_operator->currentIndex();
  r.CriteriaField = m_field->currentIndex();
  r.MoveDestination = destination();
  r.SoundFile = s(m_soundEdit->text());
  // Move is the fallback when neither copy nor sound is checked.
  r.ActionType = m_copy->isChecked() ? oaCopyTo : m_sound->isChecked() ? oaPlaySound : oaMoveTo;
  return r;
}

void TfrmOutgoingRuleEditor::soundChosen() { m_sound->setChecked(true); }
