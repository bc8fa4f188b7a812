/*
 * Lays out a dialog that asks for one name and ties its OK button to the content of the edit. The
 * caller runs it and, once accepted, reads the text from the edit.
 */
#include "ui/main/frm_name_dialog.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>

TfrmNameDialog::TfrmNameDialog(const QString& caption, const QString& title, const QString& description,
                               QWidget* parent)
    : QDialog(parent) {
  setWindowTitle(caption);
  auto* grid = new QGridLayout(this);
  auto* icon = new QLabel(this);
  icon->setPixmap(QApplication::style()->standardIcon(QStyle::SP_DirIcon).pixmap(32, 32));
  auto* titleLabel = new QLabel(title, this);
  QFont f = titleLabel->font();
  f.setBold(true);
  titleLabel->setFont(f);
  auto* text = new QLabel(description, this);
  text->setWordWrap(true);
  m_edit = new QLineEdit(this);
  // The limit counts UTF-16 units, not bytes, so a name with accented letters can take more than
  // 255 bytes as UTF-8.
  m_edit->setMaxLength(255);
  m_ok = new QPushButton("&OK", this);
  m_ok->setDefault(true);
  // Set by hand because textChanged comes only with a change, and the edit starts out empty.
  m_ok->setEnabled(false);
  auto* cancel = new QPushButton("&Cancel", this);
  grid->addWidget(icon, 0, 0, 2, 1, Qt::AlignTop);
  grid->addWidget(titleLabel, 0, 1);
  grid->addWidget(text, 1, 1);
  grid->addWidget(m_edit, 2, 0, 1, 2);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(m_ok);
  buttons->addWidget(cancel);
  grid->addLayout(buttons, 3, 0, 1, 2);
  connect(m_edit, &QLineEdit::textChanged, this,
          [this](const QString& t) { m_ok->setEnabled(!t.isEmpty()); });
  connect(m_ok, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  // Only the width is fixed; the height follows the layout's hint.
  resize(360, sizeHint().height());
}
