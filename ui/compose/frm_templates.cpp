/*
 * Edits message templates, lists them for management and lets the user pick one to start a message
 * from. The editor copies its fields to and from a cMessageTemplate, with the description serving
 * as the name under which it is stored. Accepting the editor does not save by itself: the manager
 * calls save once runDialog reports acceptance. The selection dialog returns just a name, which
 * newMessageFromTemplate passes on to LaunchTemplate.
 */
#include "ui/compose/frm_templates.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QShowEvent>
#include <QToolButton>
#include <QVBoxLayout>

#include "core/compose/signatures.h"
#include "core/compose/templates.h"
#include "core/mailops/accounts.h"
#include "ui/addressbook/frm_browse_contacts.h"
#include "ui/compose/compose_dialogs.h"
#include "ui/compose/compose_message.h"

namespace parlivo::compose::ui {

// --- the editor ------------------------------------------------------------

TfrmTemplate::TfrmTemplate(QWidget* parent) : QDialog(parent) {
  setWindowTitle("Message template properties");
  setObjectName("frmTemplate");
  auto* v = new QVBoxLayout(this);
  auto* form = new QFormLayout;
  auto line = [this](const char* name) {
    auto* e = new QLineEdit(this);
    e->setObjectName(name);
    return e;
  };
  // Adding the edit to the layout makes the new row widget its parent in place of the dialog. The
  // click handler is connected with the dialog as context, so it is dropped when the dialog is
  // destroyed.
  auto withButton = [this](QLineEdit* edit, std::function<void()> click) {
    auto* w = new QWidget(this);
    auto* h = new QHBoxLayout(w);
    h->setContentsMargins(0, 0, 0, 0);
    h->addWidget(edit, 1);
    auto* b = new QToolButton(w);
    b->setText("...");
    connect(b, &QToolButton::clicked, this, std::move(click));
    h->addWidget(b);
    return w;
  };
  m_description = line("edtDescription");
  m_subject = line("edtSubject");
  m_to = line("edtTo");
  m_cc = line("edtCC");
  m_bcc = line("edtBCC");
  m_textFile = line("edtTextFile");
  form->addRow("&Description", m_description);
  form->addRow("Subject", m_subject);
  form->addRow("To", withButton(m_to, [this] { addressbook::ui::pickContactsInto(m_to); }));
  form->addRow("CC", withButton(m_cc, [this] { addressbook::ui::pickContactsInto(m_cc); }));
  form->addRow("BCC", withButton(m_bcc, [this] { addressbook::ui::pickContactsInto(m_bcc); }));
  m_signature = new QComboBox(this);
  m_signature->setObjectName("cmbSignature");
  // Editable, so a template can hold a signature name that is not in the current list, such as one
  // deleted since.
  m_signature->setEditable(true);
  for (const auto& n : signatureNames()) m_signature->addItem(q(n));
  // Adding the first item to an empty combo box makes it current. With "Work" and "Home" in the
  // list the box would show "Work", and save would store it although the user chose nothing.
  m_signature->setCurrentText(QString());
  form->addRow("Signature", m_signature);
  m_account = new QComboBox(this);
  m_account->setObjectName("cmbAccount");
  m_account->setEditable(true);
  for (const auto& n : mailops::accountNames()) m_account->addItem(q(n));
  // Cleared for the same reason as the signature: an untouched account box must save as empty.
  m_account->setCurrentText(QString());
  form->addRow("Account", m_account);
  m_focus = new QComboBox(this);
  m_focus->setObjectName("cmbFocus");
  // save stores the index of the chosen caption, not its text, so reordering kFocusCaptions would
  // change the meaning of templates already stored.
  for (const char* c : kFocusCaptions) m_focus->addItem(c);
  m_focus->setCurrentIndex(0);
  form->addRow("Start with focus to the", m_focus);
  form->addRow("Insert textfile", withButton(m_textFile, [this] { btnTextFileClick(); }));
  v->addLayout(form);
  m_ok = addOkCancelRow(this, v).ok;
  connect(m_description, &QLineEdit::textChanged, this,
          [this] { m_ok->setEnabled(!m_description->text().isEmpty()); });
  connect(m_ok, &QPushButton::clicked, this, [this] {
    if (m_ok->isEnabled()) accept();
  });
  // The description is empty at this point and has sent no textChanged yet. loadFrom enables OK
  // later through its setText call.
  m_ok->setEnabled(false);
  resize(420, 320);
}

// An empty description means a new template, where typing should start with the name. After
// loadFrom the field is filled and read-only, so the focus is left where Qt puts it.
void TfrmTemplate::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (m_description->text().isEmpty()) m_description->setFocus();
}

void TfrmTemplate::loadFrom(const std::string& name) {
  const cMessageTemplate t = loadTemplate(name);
  m_description->setText(q(name));
  // The description is the name save writes to, so changing it would address a different template
  // instead of the one loaded.
  m_description->setReadOnly(true);
  m_subject->setText(q(t.Subject));
  m_to->setText(q(t.To));
  m_cc->setText(q(t.CC));
  m_bcc->setText(q(t.BCC));
  m_signature->setCurrentText(q(t.Signature));
  m_account->setCurrentText(q(t.Account));
  // A stored index outside 0 to kFocusItemCount - 1 falls back to the first entry. Passing -1
  // through would leave the box without a selection, and the next save would write -1 again.
  m_focus->setCurrentIndex(t.FocusedItem >= 0 && t.FocusedItem < kFocusItemCount ? t.FocusedItem : 0);
  m_textFile->setText(q(t.TextFile));
}

// Relies on OK having been enabled, which needs a description that is not empty. The combo boxes
// are read by their text, so typed names that match no list item are stored too.
bool TfrmTemplate::save() const {
  cMessageTemplate t;
  t.Subject = s(m_subject->text());
  t.To = s(m_to->text());
  t.CC = s(m_cc->text());
  t.BCC = s(m_bcc->text());
  t.Signature = s(m_signature->currentText());
  t.Account = s(m_account->currentText());
  t.TextFile = s(m_textFile->text());
  t.FocusedItem = m_focus->currentIndex();
  return saveTemplate(s(m_description->text()), t);
}

void TfrmTemplate::btnTextFileClick() {
  const QStringList files = chooseFiles(this, kTextFileFilter, false);
  // An empty result leaves the path already in the field.
  if (!files.isEmpty()) m_textFile->setText(files.first());
}

// --- the manager ---------------------------------------------------------------

namespace {

NamedListManager::Look templatesLook() {
  NamedListManager::Look look;
  look.objectName = "frmTemplates";
  look.windowTitle = "Message templates configuration";
  look.heading = "Message templates";
  look.intro = "use this window to manage message templates";
  look.listName = "lstTemplates";
  look.deleteQuestion = "Are you certain you wish to delete this template?";
  return look;
}

}  // namespace

// fillList has to run from this constructor, since during the base constructor the override of
// addRows is not yet in effect.
TfrmTemplates::TfrmTemplates(QWidget* parent) : NamedListManager(templatesLook(), parent) { fillList(); }

void TfrmTemplates::addRows() {
  for (const auto& n : templateNames()) list()->addItem(q(n));
}

// False means the dialog was cancelled and nothing was written.
bool TfrmTemplates::addEntry() {
  TfrmTemplate d(this);
  if (runDialog(d) != QDialog::Accepted) return false;
  d.save();
  return true;
}

// The rows are plain items without the editable flag, so the caption is still the stored name and
// can be used as the key directly.
bool TfrmTemplates::editEntry(QListWidgetItem* item) {
  TfrmTemplate d(this);
  d.loadFrom(s(item->text()));
  if (runDialog(d) != QDialog::Accepted) return false;
  d.save();
  return true;
}

void TfrmTemplates::deleteEntry(QListWidgetItem* item) { deleteTemplate(s(item->text())); }

// --- the selection ------------------------------------------------------------------

TfrmTemplateSelection::TfrmTemplateSelection(QWidget* parent) : QDialog(parent) {
  setWindowTitle("Template Selection");
  setObjectName("frmTemplateSelection");
  auto* v = new QVBoxLayout(this);
  v->addWidget(heading("Please select the template to use:", this));
  m_list = new QListWidget(this);
  m_list->setObjectName("lstTemplates");
  v->addWidget(m_list, 1);
  m_ok = addOkCancelRow(this, v).ok;
  for (const auto& n : templateNames()) m_list->addItem(q(n));
  if (m_list->count() > 0) m_list->setCurrentRow(0);
  auto update = [this] { m_ok->setEnabled(!m_list->selectedItems().isEmpty()); };
  connect(m_list, &QListWidget::itemSelectionChanged, this, update);
  connect(m_list, &QListWidget::itemClicked, this, update);
  connect(m_ok, &QPushButton::clicked, this, [this] {
    if (m_ok->isEnabled()) accept();
  });
  // Row 0 was selected before the signals were connected, so the state of OK is set by hand. With
  // no templates the selection is empty and OK stays disabled.
  update();
  resize(320, 280);
}

// Uses the selection instead of the current item, because a Ctrl+click can deselect a row that
// remains current. This matches the test that enables OK.
std::string TfrmTemplateSelection::chosen() const {
  const auto items = m_list->selectedItems();
  return items.isEmpty() ? std::string() : s(items.first()->text());
}

// *name is written only when the result is true.
bool SelectTemplate(QWidget* parent, std::string* name) {
  TfrmTemplateSelection d(parent);
  if (runDialog(d) != QDialog::Accepted || d.chosen().empty()) return false;
  *name = d.chosen();
  return true;
}

void newMessageFromTemplate(QWidget* parent) {
  std::string name;
  // The selection dialog is local to SelectTemplate, so it is already destroyed when
  // LaunchTemplate runs. Cancelling launches nothing.
  if (SelectTemplate(parent, &name)) LaunchTemplate(name);
}

void showTemplateManager(QWidget* parent) {
  TfrmTemplates d(parent);
  runDialog(d);
}

}  // namespace parlivo::compose::ui
