/*
 * Builds the modal dialog that settles the data folder on a first start. The folder edit is the
 * centre of it: Browse only writes into it, its textChanged signal switches Next on and off, and
 * Next passes its text to applyFirstRunFolder, which can refuse it with a message. The dialog is
 * accepted only after that call succeeds, while Cancel rejects it, and the caller of the run
 * method sees the two outcomes as true and false.
 */
#include "ui/shell/frm_first_run_wizard.h"

#include <QCloseEvent>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include "core/shell/logs.h"

TfrmFirstRunWizard::TfrmFirstRunWizard(QWidget* parent) : QDialog(parent) {
  setObjectName("frmFirstRunWizard");
  setWindowTitle(" First run wizard");
  // Not closable from the title bar: only Cancel ends it.
  setWindowFlags((windowFlags() | Qt::CustomizeWindowHint | Qt::WindowTitleHint) &
                 ~Qt::WindowCloseButtonHint & ~Qt::WindowContextHelpButtonHint);

  auto* welcome = new QLabel("Welcome!", this);
  QFont big = welcome->font();
  big.setPointSize(big.pointSize() + 6);
  big.setBold(true);
  welcome->setFont(big);
  auto* intro = new QLabel(
      "Since this is the first time this program is being ran on your computer, you'll need to fill some "
      "information in order to get started.",
      this);
  intro->setWordWrap(true);
  auto* label = new QLabel("Data storage folder", this);
  QFont bold = label->font();
  bold.setBold(true);
  label->setFont(bold);
  auto* hint = new QLabel(
      "This is the name of the folder where Parlivo v3.5 will store things such as e-mail, contacts, ... .",
      this);
  hint->setWordWrap(true);
  auto* next = new QLabel("You will next be asked for your mail settings.", this);
  next->setWordWrap(true);

  m_folder = new QLineEdit(this);
  m_folder->setObjectName("edtFolder");
  m_browse = new QPushButton("...", this);
  m_browse->setObjectName("btnBrowse");
  m_browse->setFixedWidth(32);
  m_cancel = new QPushButton("&Cancel", this);
  m_cancel->setObjectName("btnCancel");
  m_next = new QPushButton("&Next", this);
  m_next->setObjectName("btnNext");
  // As the default button, Next also answers the Enter key.
  m_next->setDefault(true);

  connect(m_folder, &QLineEdit::textChanged, this,
          [this](const QString& t) { m_next->setEnabled(!t.isEmpty()); });
  connect(m_browse, &QPushButton::clicked, this, &TfrmFirstRunWizard::btnBrowseClick);
  connect(m_next, &QPushButton::clicked, this, &TfrmFirstRunWizard::btnNextClick);
  connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
  // The usual folder is filled in, so that Next is all a user must press.
  m_folder->setText(QString::fromStdString(parlivo::shell::proposedDataFolder()));
  // The edit emits textChanged only when its text really changes, so an empty proposal would fire
  // nothing and leave Next enabled, as a new button is. This line covers that case.
  m_next->setEnabled(!m_folder->text().isEmpty());

  auto* picture = new QLabel(this);
  picture->setPixmap(style()->standardIcon(QStyle::SP_DirHomeIcon).pixmap(64, 64));
  picture->setAlignment(Qt::AlignTop | Qt::AlignHCenter);

  auto* folderRow = new QHBoxLayout;
  folderRow->addWidget(m_folder, 1);
  folderRow->addWidget(m_browse);
  auto* text = new QVBoxLayout;
  text->addWidget(welcome);
  text->addWidget(intro);
  text->addSpacing(12);
  text->addWidget(label);
  text->addLayout(folderRow);
  text->addWidget(hint);
  text->addSpacing(12);
  text->addWidget(next);
  text->addStretch(1);
  auto* body = new QHBoxLayout;
  body->addWidget(picture);
  body->addLayout(text, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(m_cancel);
  buttons->addWidget(m_next);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(body, 1);
  layout->addLayout(buttons);
  resize(520, 300);
}

void TfrmFirstRunWizard::btnBrowseClick() {
  QString chosen;
  if (browseHook) {
    chosen = browseHook();
  } else {
    chosen = QFileDialog::getExistingDirectory(
        this, "Please select the folder:", QString::fromStdString(parlivo::shell::proposedDataFolder()),
        QFileDialog::ShowDirsOnly);
  }
  // A cancelled folder browser gives an empty string; skipping it keeps the path that is already
  // in the edit.
  if (!chosen.isEmpty()) m_folder->setText(chosen);
}

void TfrmFirstRunWizard::btnNextClick() {
  std::string message;
  // On refusal the dialog stays open with the focus back in the edit, so the user can correct the
  // path and press Next again.
  if (!parlivo::shell::applyFirstRunFolder(m_folder->text().toStdString(), &message)) {
    parlivo::shell::errorReporter().ShowError(message);
    m_folder->setFocus();
    return;
  }
  accept();
}

// Without this override the base class would reject the dialog on a close request from the window
// system, such as Alt+F4. Next and Cancel still work, since accept and reject do not depend on
// this handler.
void TfrmFirstRunWizard::closeEvent(QCloseEvent* e) { e->ignore(); }

void TfrmFirstRunWizard::keyPressEvent(QKeyEvent* e) {
  // Escape would close the wizard like the title bar; only Cancel may.
  if (e->key() == Qt::Key_Escape) {
    e->ignore();
    return;
  }
  QDialog::keyPressEvent(e);
}

// A fresh wizard without a parent is made for each run; anything but an accepted dialog gives
// false.
bool UiFirstRunWizard::run() {
  TfrmFirstRunWizard wizard;
  return wizard.exec() == QDialog::Accepted;
}
