/*
 * Lets the user create, edit, rename, delete, pick and preview stored signatures. The manager
 * opens the editor dialog for adding and changing, and writes to the store only after that dialog
 * was accepted. Its rows keep the stored name in Qt::UserRole beside the visible caption, so a
 * caption edited in place can still be traced to its entry. The chooser only reads, and hands back
 * the name of the current row. Signature text is a vector of lines in the store calls and one
 * newline-joined string in the widgets.
 */
#include "ui/compose/frm_signatures.h"

#include <QApplication>
#include <QFont>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include "core/compose/signatures.h"
#include "core/settings/ini_file.h"
#include "core/shell/locations.h"
#include "ui/compose/compose_dialogs.h"

namespace parlivo::compose::ui {

namespace {

// Splitting an empty string would yield one empty line, so an empty editor is returned early as no
// lines at all. A trailing newline is kept as a last empty line: "a\n" gives "a" and "".
std::vector<std::string> linesOf(const QPlainTextEdit& edit) {
  std::vector<std::string> out;
  const QString text = edit.toPlainText();
  if (text.isEmpty()) return out;
  for (const QString& l : text.split('\n')) out.push_back(s(l));
  return out;
}

// Adds no newline after the last line, so linesOf gets the same lines back: "a", "" becomes "a\n"
// and splits into "a", "" again. A single empty line is the exception and comes back as no lines.
QString textOf(const std::vector<std::string>& lines) {
  QStringList l;
  for (const auto& line : lines) l << q(line);
  return l.join('\n');
}

// Sits one above Qt::UserRole because that role already holds the row's stored name.
constexpr int kDefaultRole = Qt::UserRole + 1;

}  // namespace

// --- the create/edit dialog -------------------------------------------------

TfrmSignature::TfrmSignature(bool createMode, QWidget* parent) : QDialog(parent), m_create(createMode) {
  setWindowTitle("Create or modify signature");
  setObjectName("frmSignature");
  auto* v = new QVBoxLayout(this);
  v->addWidget(heading("Create/Edit signature", this));
  v->addWidget(new QLabel("Please fill in the required information here below.", this));
  auto* nameLabel = new QLabel("&Signature name", this);
  m_name = new QLineEdit(this);
  m_name->setObjectName("edtName");
  nameLabel->setBuddy(m_name);
  v->addWidget(nameLabel);
  v->addWidget(m_name);
  auto* textLabel = new QLabel("&Signature's message:", this);
  m_text = new QPlainTextEdit(this);
  m_text->setObjectName("memSignature");
  // linesOf splits only at real newlines, so with wrapping on, one stored line could look like
  // several.
  m_text->setLineWrapMode(QPlainTextEdit::NoWrap);
  m_text->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  textLabel->setBuddy(m_text);
  v->addWidget(textLabel);
  v->addWidget(m_text, 1);
  const OkCancel row = addOkCancelRow(this, v);
  m_ok = row.ok;
  m_cancel = row.cancel;
  connect(m_name, &QLineEdit::textChanged, this, &TfrmSignature::updateOK);
  connect(m_text, &QPlainTextEdit::textChanged, this, &TfrmSignature::updateOK);
  connect(m_ok, &QPushButton::clicked, this, &TfrmSignature::btnOKClick);
  resize(380, 300);
  // Both fields start empty and no textChanged has fired yet, so OK gets its first state here.
  // This must come after m_ok is set, because updateOK dereferences it. When editEntry fills the
  // fields later, the signals enable the button.
  updateOK();
}

// Only emptiness counts: a name of one space is enough to enable OK.
void TfrmSignature::updateOK() {
  m_ok->setEnabled(!m_name->text().isEmpty() && !m_text->toPlainText().isEmpty());
}

void TfrmSignature::btnOKClick() {
  if (!m_ok->isEnabled()) return;
  // In edit mode an unchanged name is in the list already, so the check applies to new entries
  // only. A refusal returns before accept, which keeps the dialog open with the typed text.
  if (m_create && signatureExists(s(m_name->text()))) {
    showWarning(this, "A signature with this name already exists!");
    m_name->setFocus();
    return;
  }
  accept();
}

// --- the manager ----------------------------------------------------------------

namespace {

NamedListManager::Look signaturesLook() {
  NamedListManager::Look look;
  look.objectName = "frmSignatures";
  look.windowTitle = "Signatures window";
  look.heading = "Manage signatures";
  look.intro = "This window contains your signatures.";
  look.listName = "SignaturesList";
  look.deleteQuestion = "Are you certain you wish to delete this signature?";
  return look;
}

// Gives the name the row was filled with, which differs from item->text() once the user has edited
// the caption.
QString nameOf(const QListWidgetItem* item) { return item->data(Qt::UserRole).toString(); }

}  // namespace

TfrmSignatures::TfrmSignatures(QWidget* parent) : NamedListManager(signaturesLook(), parent) {
  QListWidget* rows = list();
  rows->setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked);
  rows->setContextMenuPolicy(Qt::CustomContextMenu);

  m_popup = new QMenu(this);
  connect(m_popup->addAction("&Set as the default signature"), &QAction::triggered, this,
          &TfrmSignatures::popSetDefaultClick);
  connect(m_popup->addAction("&Properties"), &QAction::triggered, this, &TfrmSignatures::btnPropertiesClick);
  connect(m_popup->addAction("&Delete"), &QAction::triggered, this, &TfrmSignatures::btnDeleteClick);
  m_popup->addSeparator();
  connect(m_popup->addAction("&New..."), &QAction::triggered, this, &TfrmSignatures::btnAddClick);
  // The first three commands act on the current row, so without one the menu stays shut. The
  // position arrives in viewport coordinates and has to be mapped from the viewport, not from the
  // list widget.
  connect(rows, &QWidget::customContextMenuRequested, this, [this, rows](const QPoint& p) {
    if (rows->currentItem()) m_popup->popup(rows->viewport()->mapToGlobal(p));
  });
  // itemChanged also fires when addRows sets icons, data and flags on rows already in the list.
  // The filling() test keeps those from being taken for renames.
  connect(rows, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
    if (!filling()) captionEdited(item);
  });
  // The first fill happens here because a virtual call made in the base constructor would not
  // reach this class's addRows.
  fillList();
}

void TfrmSignatures::addRows() {
  const std::string def = GetDefaultSignature();
  const QIcon defaultIcon = style()->standardIcon(QStyle::SP_DialogApplyButton);
  const QIcon plainIcon = style()->standardIcon(QStyle::SP_FileIcon);
  for (const auto& name : signatureNames()) {
    auto* item = new QListWidgetItem(q(name), list());
    // With no default set, def is empty and no row gets the default icon.
    const bool isDefault = !def.empty() && settings::sameText(def, name);
    item->setIcon(isDefault ? defaultIcon : plainIcon);
    item->setData(kDefaultRole, isDefault);
    item->setData(Qt::UserRole, q(name));
    item->setFlags(item->flags() | Qt::ItemIsEditable);
  }
}

bool TfrmSignatures::addEntry() {
  TfrmSignature d(true, this);
  if (runDialog(d) != QDialog::Accepted) return false;
  createSignature(s(d.edtName()->text()), linesOf(*d.memSignature()));
  return true;
}

bool TfrmSignatures::editEntry(QListWidgetItem* item) {
  // addRows adds the rows in signatureNames order, and the row number goes to updateSignature
  // together with the old name. If the text cannot be loaded, the dialog does not open and nothing
  // is written.
  const int index = list()->row(item);
  const std::string oldName = s(nameOf(item));
  std::vector<std::string> lines;
  if (!LoadSignatureText(oldName, lines)) return false;
  TfrmSignature d(false, this);
  d.edtName()->setText(q(oldName));
  d.memSignature()->setPlainText(textOf(lines));
  if (runDialog(d) != QDialog::Accepted) return false;
  updateSignature(index, oldName, s(d.edtName()->text()), linesOf(*d.memSignature()));
  return true;
}

// When the signal arrives the item already shows the new caption. Renaming "Work" to "Home" gives
// oldName "Work" from the data role and newName "Home" from the text.
void TfrmSignatures::captionEdited(QListWidgetItem* item) {
  const std::string oldName = s(nameOf(item));
  const std::string newName = s(item->text());
  // An empty caption is not stored; refilling the list brings the old one back.
  if (newName == oldName || newName.empty()) {
    fillList();
    return;
  }
  // Row and names are read before fillList, since a refill may replace the items.
  renameSignatureAt(list()->row(item), oldName, newName);
  fillList();
}

void TfrmSignatures::deleteEntry(QListWidgetItem* item) { deleteSignature(s(nameOf(item))); }

void TfrmSignatures::popSetDefaultClick() {
  QListWidgetItem* item = list()->currentItem();
  if (!item) return;
  SetDefaultSignature(s(nameOf(item)));
  // Refilling moves the default icon to the newly chosen row.
  fillList();
}

// --- the chooser -------------------------------------------------------------------

TfrmInsertSignature::TfrmInsertSignature(QWidget* parent) : QDialog(parent) {
  setWindowTitle("Insert signature");
  setObjectName("frmInsertSignature");
  auto* v = new QVBoxLayout(this);
  v->addWidget(heading("Insert signature", this));
  v->addWidget(new QLabel("Please select a signature from the list and press on \"OK\"", this));
  m_list = new QListWidget(this);
  m_list->setObjectName("lstSignatures");
  v->addWidget(m_list, 1);
  v->addWidget(new QLabel("Preview:", this));
  m_preview = new QPlainTextEdit(this);
  m_preview->setObjectName("memPreview");
  m_preview->setReadOnly(true);
  v->addWidget(m_preview, 1);
  m_ok = addOkCancelRow(this, v).ok;
  connect(m_ok, &QPushButton::clicked, this, &QDialog::accept);
  connect(m_list, &QListWidget::itemDoubleClicked, this, &QDialog::accept);
  // Connected before the rows are added, so that selecting row 0 below already loads its preview.
  connect(m_list, &QListWidget::currentItemChanged, this, &TfrmInsertSignature::focusChanged);
  const QIcon plainIcon = style()->standardIcon(QStyle::SP_FileIcon);
  for (const auto& name : signatureNames()) new QListWidgetItem(plainIcon, q(name), m_list);
  if (m_list->count() > 0) m_list->setCurrentRow(0);
  // Needed for an empty list, where no current row is set and no signal would disable OK.
  focusChanged();
  resize(380, 360);
}

void TfrmInsertSignature::focusChanged() {
  QListWidgetItem* item = m_list->currentItem();
  m_ok->setEnabled(item != nullptr);
  if (!item) return;
  std::vector<std::string> lines;
  if (LoadSignatureText(s(item->text()), lines)) m_preview->setPlainText(textOf(lines));
}

std::string TfrmInsertSignature::chosen() const {
  QListWidgetItem* item = m_list->currentItem();
  return item ? s(item->text()) : std::string();
}

// On cancel *name is left untouched, so a caller may keep a previous value in it.
bool ChooseSignature(QWidget* parent, std::string* name) {
  TfrmInsertSignature d(parent);
  if (runDialog(d) != QDialog::Accepted || d.chosen().empty()) return false;
  *name = d.chosen();
  return true;
}

void showSignatureManager(QWidget* parent) {
  TfrmSignatures d(parent);
  runDialog(d);
}

}  // namespace parlivo::compose::ui
