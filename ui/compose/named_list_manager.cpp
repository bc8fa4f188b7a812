/*
 * Builds the manager window and turns its button clicks into calls on hooks that a subclass
 * supplies. A slot runs its hook and, if something changed, calls fillList(), which throws the
 * rows away and reads them anew, so the store stays the one source of what the list shows. The
 * current row ties the parts together: Properties and Delete take their entry from it, and
 * updateButtons() follows it.
 */
#include "ui/compose/named_list_manager.h"

#include <QFont>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/compose/compose_dialogs.h"

namespace parlivo::compose::ui {

QLabel* heading(const QString& text, QWidget* parent) {
  auto* l = new QLabel(text, parent);
  QFont f = l->font();
  f.setBold(true);
  l->setFont(f);
  return l;
}

OkCancel addOkCancelRow(QDialog* parent, QBoxLayout* layout) {
  auto* h = new QHBoxLayout;
  h->addStretch(1);
  auto* ok = new QPushButton("&OK", parent);
  auto* cancel = new QPushButton("&Cancel", parent);
  ok->setDefault(true);
  h->addWidget(ok);
  h->addWidget(cancel);
  layout->addLayout(h);
  QObject::connect(cancel, &QPushButton::clicked, parent, &QDialog::reject);
  return {ok, cancel};
}

// The rows are not read here: addRows() is pure virtual, and a call from this constructor could
// not reach the subclass, which is not constructed yet.
NamedListManager::NamedListManager(const Look& look, QWidget* parent)
    : QDialog(parent), m_deleteQuestion(look.deleteQuestion) {
  setWindowTitle(look.windowTitle);
  setObjectName(look.objectName);
  auto* v = new QVBoxLayout(this);
  v->addWidget(heading(look.heading, this));
  v->addWidget(new QLabel(look.intro, this));
  auto* h = new QHBoxLayout;
  m_list = new QListWidget(this);
  m_list->setObjectName(look.listName);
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

  connect(m_add, &QPushButton::clicked, this, &NamedListManager::btnAddClick);
  connect(m_properties, &QPushButton::clicked, this, &NamedListManager::btnPropertiesClick);
  connect(m_delete, &QPushButton::clicked, this, &NamedListManager::btnDeleteClick);
  connect(m_close, &QPushButton::clicked, this, &QDialog::accept);
  connect(m_list, &QListWidget::itemDoubleClicked, this, [this] { btnPropertiesClick(); });
  connect(m_list, &QListWidget::currentItemChanged, this, [this] { updateButtons(); });
  resize(420, 300);
}

// clear() deletes the items, so an item pointer taken before this call must not be used after it;
// the slots refill as their last step.
void NamedListManager::fillList() {
  m_filling = true;
  m_list->clear();
  addRows();
  if (m_list->count() > 0) m_list->setCurrentRow(0);
  m_filling = false;
  // Needed for a list that opens empty: the current row never changes then, so no signal would
  // come to switch off Properties and Delete, which start enabled.
  updateButtons();
}

void NamedListManager::updateButtons() {
  const bool focused = m_list->currentItem() != nullptr;
  m_properties->setEnabled(focused);
  m_delete->setEnabled(focused);
}

void NamedListManager::btnAddClick() {
  if (addEntry()) fillList();
}

void NamedListManager::btnPropertiesClick() {
  QListWidgetItem* item = m_list->currentItem();
  if (item && editEntry(item)) fillList();
}

void NamedListManager::btnDeleteClick() {
  QListWidgetItem* item = m_list->currentItem();
  if (!item) return;
  if (askQuestion(this, QMessageBox::Question, "Confirmation", m_deleteQuestion,
                  QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
    return;
  deleteEntry(item);
  fillList();
}

}  // namespace parlivo::compose::ui
