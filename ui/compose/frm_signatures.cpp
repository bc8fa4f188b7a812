#include "ui/compose/frm_signatures.h"

#include <QApplication>
#include <QFont>
#include <QHBoxLayout>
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

QLabel* heading(const QString& text, QWidget* parent) {
  auto* l = new QLabel(text, parent);
  QFont f = l->font();
  f.setBold(true);
  l->setFont(f);
  return l;
}

std::vector<std::string> linesOf(const QPlainTextEdit& edit) {
  std::vector<std::string> out;
  const QString text = edit.toPlainText();
  if (text.isEmpty()) return out;
  for (const QString& l : text.split('\n')) out.push_back(s(l));
  return out;
}

QString textOf(const std::vector<std::string>& lines) {
  QStringList l;
  for (const auto& line : lines) l << q(line);
  return l.join('\n');
}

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
  m_text->setLineWrapMode(QPlainTextEdit::NoWrap);
  m_text->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  textLabel->setBuddy(m_text);
  v->addWidget(textLabel);
  v->addWidget(m_text, 1);
  auto* h = new QHBoxLayout;
  h->addStretch(1);
  m_ok = new QPushButton("&OK", this);
  m_cancel = new QPushButton("&Cancel", this);
  m_ok->setDefault(true);
  h->addWidget(m_ok);
  h->addWidget(m_cancel);
  v->addLayout(h);
  connect(m_name, &QLineEdit::textChanged, this, &TfrmSignature::updateOK);
  connect(m_text, &QPlainTextEdit::textChanged, this, &TfrmSignature::updateOK);
  connect(m_ok, &QPushButton::clicked, this, &TfrmSignature::btnOKClick);
  connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
  resize(380, 300);
  updateOK();
}

void TfrmSignature::updateOK() { m_ok->setEnabled(!m_name->text().isEmpty() && !m_text->toPlainText().isEmpty()); }

void TfrmSignature::btnOKClick() {
  if (!m_ok->isEnabled()) return;
  if (m_create && signatureExists(s(m_name->text()))) {
    showWarning(this, "A signature with this name already exists!");
    m_name->setFocus();
    return;
  }
  accept();
}

// --- the manager ----------------------------------------------------------------

TfrmSignatures::TfrmSignatures(QWidget* parent) : QDialog(parent) {
  setWindowTitle("Signatures window");
  setObjectName("frmSignatures");
  auto* v = new QVBoxLayout(this);
  v->addWidget(heading("Manage signatures", this));
  v->addWidget(new QLabel("This window contains your signatures.", this));
  auto* h = new QHBoxLayout;
  m_list = new QListWidget(this);
  m_list->setObjectName("SignaturesList");
  m_list->setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked);
  m_list->setContextMenuPolicy(Qt::CustomContextMenu);
  h->addWidget(m_list, 1);
  auto* buttons = new QVBoxLayout;
  m_add = new QPushButton("&Add", this);
  m_properties = new QPushButton("&Properties", this);
  m_delete = new QPushButton("&Delete", this);
  m_close = new QPushButton("&Close", this);
  for (QPushButton* b : {m_add, m_properties, m_delete}) buttons->addWidget(b);
  buttons->addStretch(1);
  buttons->addWidget(m_close);
  h->addLayout(buttons);
  v->addLayout(h, 1);

  m_popup = new QMenu(this);
  connect(m_popup->addAction("&Set as the default signature"), &QAction::triggered, this,
          &TfrmSignatures::popSetDefaultClick);
  connect(m_popup->addAction("&Properties"), &QAction::triggered, this, &TfrmSignatures::btnPropertiesClick);
  connect(m_popup->addAction("&Delete"), &QAction::triggered, this, &TfrmSignatures::btnDeleteClick);
  m_popup->addSeparator();
  connect(m_popup->addAction("&New..."), &QAction::triggered, this, &TfrmSignatures::btnAddClick);
  connect(m_list, &QWidget::customContextMenuRequested, this, [this](const QPoint& p) {
    if (m_list->currentItem()) m_popup->popup(m_list->viewport()->mapToGlobal(p));
  });

  connect(m_add, &QPushButton::clicked, this, &TfrmSignatures::btnAddClick);
  connect(m_properties, &QPushButton::clicked, this, &TfrmSignatures::btnPropertiesClick);
  connect(m_delete, &QPushButton::clicked, this, &TfrmSignatures::btnDeleteClick);
  connect(m_close, &QPushButton::clicked, this, &QDialog::accept);
  connect(m_list, &QListWidget::itemDoubleClicked, this, [this] { btnPropertiesClick(); });
  connect(m_list, &QListWidget::currentItemChanged, this, [this] { updateButtons(); });
  connect(m_list, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
    if (!m_filling) captionEdited(item);
  });
  resize(420, 300);
  FillList();
}

void TfrmSignatures::FillList() {
  m_filling = true;
  m_list->clear();
  const std::string def = GetDefaultSignature();
  const QIcon defaultIcon = style()->standardIcon(QStyle::SP_DialogApplyButton);
  const QIcon plainIcon = style()->standardIcon(QStyle::SP_FileIcon);
  for (const auto& name : signatureNames()) {
    auto* item = new QListWidgetItem(q(name), m_list);
    const bool isDefault = !def.empty() && settings::SameText(def, name);
    item->setIcon(isDefault ? defaultIcon : plainIcon);
    item->setData(kDefaultRole, isDefault);
    item->setData(Qt::UserRole, q(name));
    item->setFlags(item->flags() | Qt::ItemIsEditable);
  }
  if (m_list->count() > 0) m_list->setCurrentRow(0);
  m_filling = false;
  updateButtons();
}

void TfrmSignatures::updateButtons() {
  const bool focused = m_list->currentItem() != nullptr;
  m_properties->setEnabled(focused);
  m_delete->setEnabled(focused);
}

void TfrmSignatures::btnAddClick() {
  TfrmSignature d(true, this);
  if (runDialog(d) != QDialog::Accepted) return;
  CreateSignature(s(d.edtName()->text()), linesOf(*d.memSignature()));
  FillList();
}

void TfrmSignatures::btnPropertiesClick() {
  QListWidgetItem* item = m_list->currentItem();
  if (!item) return;
  const int index = m_list->row(item);
  const std::string oldName = s(item->data(Qt::UserRole).toString());
  std::vector<std::string> lines;
  if (!LoadSignatureText(oldName, lines)) return;
  TfrmSignature d(false, this);
  d.edtName()->setText(q(oldName));
  d.memSignature()->setPlainText(textOf(lines));
  if (runDialog(d) != QDialog::Accepted) return;
  UpdateSignature(index, oldName, s(d.edtName()->text()), linesOf(*d.memSignature()));
  FillList();
}

void TfrmSignatures::captionEdited(QListWidgetItem* item) {
  const std::string oldName = s(item->data(Qt::UserRole).toString());
  const std::string newName = s(item->text());
  if (newName == oldName || newName.empty()) {
    FillList();
    return;
  }
  RenameSignatureAt(m_list->row(item), oldName, newName);
  FillList();
}

void TfrmSignatures::btnDeleteClick() {
  QListWidgetItem* item = m_list->currentItem();
  if (!item) return;
  if (askQuestion(this, QMessageBox::Question, "Confirmation", "Are you certain you wish to delete this signature?",
                  QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
    return;
  DeleteSignature(s(item->data(Qt::UserRole).toString()));
  FillList();
}

void TfrmSignatures::popSetDefaultClick() {
  QListWidgetItem* item = m_list->currentItem();
  if (!item) return;
  SetDefaultSignature(s(item->data(Qt::UserRole).toString()));
  FillList();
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
  auto* h = new QHBoxLayout;
  h->addStretch(1);
  m_ok = new QPushButton("&OK", this);
  auto* cancel = new QPushButton("&Cancel", this);
  m_ok->setDefault(true);
  h->addWidget(m_ok);
  h->addWidget(cancel);
  v->addLayout(h);
  connect(m_ok, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(m_list, &QListWidget::itemDoubleClicked, this, &QDialog::accept);
  connect(m_list, &QListWidget::currentItemChanged, this, &TfrmInsertSignature::focusChanged);
  const QIcon plainIcon = style()->standardIcon(QStyle::SP_FileIcon);
  for (const auto& name : signatureNames()) new QListWidgetItem(plainIcon, q(name), m_list);
  if (m_list->count() > 0) m_list->setCurrentRow(0);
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

bool ChooseSignature(QWidget* parent, std::string* name) {
  TfrmInsertSignature d(parent);
  if (runDialog(d) != QDialog::Accepted || d.chosen().empty()) return false;
  *name = d.chosen();
  return true;
}

void ShowSignatureManager(QWidget* parent) {
  TfrmSignatures d(parent);
  runDialog(d);
}

}  // namespace parlivo::compose::ui
