/*
 * Builds and runs the composition window: the fields, account list, body and attachments are laid
 * out in code, filled by a caller or from a stored message, and turned back into a store message
 * on saving. Save, Finish later, both send commands and a Yes to the close question go through
 * SaveMessage, which stores the text through m_binding; the send commands then move the stored
 * item into Unsent. The modified flag of the body's document also records edits of the address and
 * subject lines. Account names and attachment paths are kept in vectors parallel to the visible
 * lists, so each pair must change together.
 */
#include "ui/compose/frm_new_message.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QDate>
#include <QDesktopServices>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QStatusBar>
#include <QTextBlock>
#include <QTime>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include "core/compose/compose_keys.h"
#include "core/compose/recipients.h"
#include "core/compose/signatures.h"
#include "core/mailops/accounts.h"
#include "core/mailops/data_main_store.h"
#include "core/mailops/send_mail_session.h"
#include "core/settings/desktop_utils.h"
#include "core/settings/ini_file.h"
#include "core/settings/options_catalogue.h"
#include "core/settings/setting_keys.h"
#include "core/settings/text_utils.h"
#include "core/shell/locations.h"
#include "core/shell/logs.h"
#include "core/shell/system_info.h"
#include "core/store/data_main.h"
#include "core/store/folder_tree.h"
#include "ui/addressbook/address_completer.h"
#include "ui/addressbook/frm_address_book.h"
#include "ui/addressbook/frm_browse_contacts.h"
#include "ui/base/focus_marks.h"
#include "ui/base/window_fit.h"
#include "ui/compose/compose_dialogs.h"
#include "ui/compose/frm_signatures.h"
#include "ui/settings/ui_utils.h"
#include "ui/shell/app_context.h"

namespace keys = parlivo::settings::keys;

namespace parlivo::compose::ui {

using settings::TIniFile;

namespace {

constexpr int kDesignWidth = 433;
constexpr int kDesignHeight = 411;

std::string mailboxPath(TfrmNewMessage::Target t) {
  return mailops::specialMailboxPath(static_cast<int>(t == TfrmNewMessage::Target::Unsent
                                                          ? store::SpecialMailbox::Unsent
                                                          : store::SpecialMailbox::Unfinished));
}

QString fromCrLf(const std::string& text) { return q(text).replace("\r\n", "\n"); }

// A new composition window opens over the window the user started it from
// (else the main window), a step further for each one already open, and
// within the screen; with neither, the window manager places it.
void placeComposition(TfrmNewMessage& w) {
  // The active window wins as anchor; the loop looks for a visible main window only when the
  // application has no active one. It also counts the other visible composition windows, which
  // sets how far this one is shifted.
  const QWidget* anchor = QApplication::activeWindow();
  int open = 0;
  for (QWidget* top : QApplication::topLevelWidgets()) {
    if (!anchor && top->isVisible() && top->objectName() == "frmMain") anchor = top;
    if (top != &w && top->isVisible() && qobject_cast<TfrmNewMessage*>(top)) ++open;
  }
  // The shift starts again after eight windows, so a long row does not walk off the screen: with 7
  // others open the step is 7, with 8 it is 0 again.
  if (anchor && anchor != &w)
    parlivo::ui::placeOver(w, *anchor, open % 8);
  else
    parlivo::ui::fitToScreen(w);
}

}  // namespace

TfrmNewMessage::TfrmNewMessage() : QMainWindow(nullptr) {
  setAttribute(Qt::WA_DeleteOnClose);
  setObjectName("frmNewMessage");
  setMinimumSize(433, 362);
  // Must exist before buildControls, which attaches the three address lines to it.
  m_completer = std::make_unique<addressbook::ui::AddressCompleter>();
  buildControls();
  buildMenus();
  fillAccounts();
  // Comes after buildMenus because that is where the toolbar is created.
  settings::loadBarLayout(*this, shell::paths().CompWndToolbarFile);
  setAcceptDrops(true);
  // Needs the finished controls and menus: it hides rows and unchecks menu items that the two
  // builders have made.
  readSettings();
  updateTitle();
  m_subject->setFocus();
  setModified(false);
}

TfrmNewMessage::~TfrmNewMessage() = default;

// --- construction -------------------------------------------------------

void TfrmNewMessage::buildControls() {
  auto* central = new QWidget(this);
  auto* layout = new QVBoxLayout(central);
  layout->setContentsMargins(4, 4, 4, 4);
  layout->setSpacing(3);
  // Adds one caption and edit line to the layout and stores the line in the member passed as
  // `edit`. The row widget is returned so that CC and BCC can be hidden together with their
  // captions.
  auto row = [&](const QString& caption, const char* name, bool link, QLineEdit*& edit) {
    auto* w = new QWidget(central);
    auto* h = new QHBoxLayout(w);
    h->setContentsMargins(0, 0, 0, 0);
    auto* label = new QLabel(w);
    label->setMinimumWidth(56);
    edit = new QLineEdit(w);
    edit->setObjectName(name);
    if (link) {
      QString shown = caption;
      // The link is rich text, in which an ampersand does not mark a shortcut letter, so "T&o" is
      // shown as "To".
      shown.remove('&');
      label->setText("<a href=\"#\">" + shown + "</a>");
      label->setToolTip(caption);
      // The slot runs long after this call, so it captures a copy of the pointer and not the
      // reference parameter.
      QLineEdit* target = edit;
      connect(label, &QLabel::linkActivated, this, [this, target] { addressLabelClick(target); });
    } else {
      label->setText(caption);
      label->setBuddy(edit);
    }
    h->addWidget(label);
    h->addWidget(edit, 1);
    layout->addWidget(w);
    // An edit here marks the body's document as modified, since that is the one flag closeEvent
    // looks at.
    connect(edit, &QLineEdit::textChanged, this, [this] { setModified(true); });
    edit->installEventFilter(this);
    return w;
  };
  row("T&o", "edtTo", true, m_to);
  m_ccRow = row("&CC", "edtCC", true, m_cc);
  m_bccRow = row("&BCC", "edtBCC", true, m_bcc);
  row("&Subject", "edtSubject", false, m_subject);
  connect(m_subject, &QLineEdit::textChanged, this, [this] { updateTitle(); });
  for (QLineEdit* e : {m_to, m_cc, m_bcc}) m_completer->attach(e);

  m_accountPane = new QWidget(central);
  auto* ah = new QHBoxLayout(m_accountPane);
  ah->setContentsMargins(0, 0, 0, 0);
  ah->addWidget(new QLabel("Send this message with the account", m_accountPane));
  m_accounts = new QComboBox(m_accountPane);
  m_accounts->setObjectName("cmbAccounts");
  m_accounts->installEventFilter(this);
  ah->addWidget(m_accounts, 1);
  layout->addWidget(m_accountPane);

  m_body = new QPlainTextEdit(central);
  m_body->setObjectName("RichEdit");
  m_body->setTabChangesFocus(false);
  m_body->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  m_body->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  m_body->installEventFilter(this);
  m_body->setContextMenuPolicy(Qt::CustomContextMenu);
  layout->addWidget(m_body, 1);

  m_attachPanel = new QWidget(central);
  auto* av = new QVBoxLayout(m_attachPanel);
  av->setContentsMargins(0, 0, 0, 0);
  m_attachList = new QListWidget(m_attachPanel);
  m_attachList->setObjectName("lstAttachments");
  m_attachList->setViewMode(QListView::IconMode);
  m_attachList->setIconSize(QSize(32, 32));
  m_attachList->setSelectionMode(QAbstractItemView::ExtendedSelection);
  m_attachList->setMaximumHeight(80);
  m_attachList->setContextMenuPolicy(Qt::CustomContextMenu);
  m_attachList->installEventFilter(this);
  av->addWidget(m_attachList);
  layout->addWidget(m_attachPanel);
  // Stays hidden until AddAttachment puts the first file into it; popAttachments_RemoveClick hides
  // it again when the last one goes.
  m_attachPanel->hide();
  setCentralWidget(central);

  auto* bar = new QStatusBar(this);
  for (const char* text : {" CAPS ", " NUM "}) bar->addPermanentWidget(new QLabel(text, bar));
  m_insPanel = new QLabel(" INS ", bar);
  bar->addPermanentWidget(m_insPanel);
  bar->addWidget(new QLabel(QString(), bar), 1);
  setStatusBar(bar);
}

void TfrmNewMessage::buildMenus() {
  // Creates an action owned by the window and records it in m_actions, where action() can find it
  // by caption. Without a key the action gets no shortcut.
  auto add = [this](QMenu* menu, const QString& caption, const QKeySequence& key, auto slot) {
    auto* a = new QAction(caption, this);
    if (!key.isEmpty()) a->setShortcut(key);
    a->setShortcutContext(Qt::WindowShortcut);
    connect(a, &QAction::triggered, this, slot);
    if (menu) menu->addAction(a);
    m_actions << a;
    return a;
  };
  auto check = [this](QMenu* menu, const QString& caption, auto slot) {
    auto* a = new QAction(caption, this);
    a->setCheckable(true);
    // Checked before the slot is connected, so building the menu neither touches the parts nor
    // writes the options file. readSettings unchecks what the user has switched off.
    a->setChecked(true);
    connect(a, &QAction::toggled, this, slot);
    menu->addAction(a);
    m_actions << a;
    return a;
  };
  QMenuBar* mb = menuBar();
  QMenu* file = mb->addMenu("&File");
  QAction* sendNow =
      add(file, "Send Now", QKeySequence(Qt::CTRL | Qt::Key_Return), [this] { mnuFile_SendNowClick(); });
  // Qt treats Return and the keypad's Enter as different keys, so both are listed; this call
  // replaces the single shortcut set by `add`.
  sendNow->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter)});
  QAction* sendLater =
      add(file, "Send Later", QKeySequence(Qt::CTRL | Qt::Key_L), [this] { mnuFile_SendLaterClick(); });
  file->addSeparator();
  add(file, "&Finish later", QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_L),
      [this] { mnuFile_FinishLaterClick(); });
  QAction* save = add(file, "Save", QKeySequence(Qt::CTRL | Qt::Key_S), [this] { mnuFile_SaveClick(); });
  file->addSeparator();
  add(file, "Close", {}, [this] { close(); });

  QMenu* edit = mb->addMenu("&Edit");
  // Fills the Edit menu and the body's context menu with the same items. Only the first set
  // carries shortcuts: Qt treats a key shared by two enabled actions of one window as ambiguous
  // and triggers neither.
  auto editMenu = [&](QMenu* m, bool keys) {
    auto k = [keys](QKeySequence s) { return keys ? s : QKeySequence(); };
    QAction* undo = add(m, "&Undo", k(QKeySequence(Qt::CTRL | Qt::Key_Z)), [this] { editCommand("undo"); });
    m->addSeparator();
    QAction* cut = add(m, "Cu&t", k(QKeySequence(Qt::CTRL | Qt::Key_X)), [this] { editCommand("cut"); });
    QAction* copy = add(m, "&Copy", k(QKeySequence(Qt::CTRL | Qt::Key_C)), [this] { editCommand("copy"); });
    QAction* paste =
        add(m, "&Paste", k(QKeySequence(Qt::CTRL | Qt::Key_V)), [this] { editCommand("paste"); });
    add(m, "Paste &Quoted", k(QKeySequence(Qt::CTRL | Qt::Key_Q)), [this] { mnuEdit_PasteQuotedClick(); });
    add(m, "&Delete", {}, [this] { m_body->textCursor().removeSelectedText(); });
    m->addSeparator();
    add(m, "&Select all", k(QKeySequence(Qt::CTRL | Qt::Key_A)), [this] { editCommand("selectAll"); });
    return std::array<QAction*, 4>{undo, cut, copy, paste};
  };
  const auto editActions = editMenu(edit, true);

  QMenu* view = mb->addMenu("&View");
  check(view, "&CC field", [this](bool on) { setPartVisible(keys::kCCField, m_ccRow, on, true); });
  check(view, "&BCC field", [this](bool on) { setPartVisible(keys::kBCCField, m_bccRow, on, true); });
  check(view, "&Status bar", [this](bool on) { setPartVisible(keys::kStatusBar, statusBar(), on, true); });
  check(view, "&Account information pane",
        [this](bool on) { setPartVisible(keys::kAccountPane, m_accountPane, on, true); });

  QMenu* insert = mb->addMenu("&Insert");
  add(insert, "&Text file...", QKeySequence(Qt::CTRL | Qt::Key_T), [this] { mnuInsert_TextFileClick(); });
  QAction* attach = add(insert, "Attachment", QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_F),
                        [this] { mnuInsert_AttachmentClick(); });
  insert->addSeparator();
  add(insert, "Date", {}, [this] { mnuInsert_DateClick(); });
  add(insert, "Time", {}, [this] { mnuInsert_TimeClick(); });
  add(insert, "Date&&Time", QKeySequence(Qt::CTRL | Qt::Key_D), [this] { mnuInsert_DateTimeClick(); });
  insert->addSeparator();
  add(insert, "&Insert System Info", {}, [this] { mnuInsert_SystemInfoClick(); });
  add(insert, "&Signature...", QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_S),
      [this] { mnuInsert_SignatureClick(); });

  QMenu* tools = mb->addMenu("&Tools");
  QAction* autoComplete = check(tools, "Auto-Complete addresses", [this](bool on) {
    // closeEvent destroys the completer before the window itself goes, hence the test.
    if (m_completer) m_completer->setEnabled(on);
    TIniFile ini(shell::paths().OptionsFile);
    // The option is stored the other way round from the menu item: a checked item writes false to
    // the disable key.
    ini.writeBool(keys::kOptions, keys::kDisableAutoComplete, !on);
    ini.updateFile();
  });
  autoComplete->setObjectName("mnuTools_AutoComplete");
  add(tools, "&Manage signatures", {}, [this] { showSignatureManager(this); });
  add(tools, "&Address book", QKeySequence(Qt::CTRL | Qt::Key_B),
      [] { addressbook::ui::TfrmAddressBook::showAddressBook(); });
  tools->addSeparator();
  add(tools, "&Encode ROT13", {}, [this] { mnuTools_EncodeROT13Click(); });
  // ROT13 undoes itself, so decoding runs the same slot: "a" becomes "n", and a second pass turns
  // it back into "a".
  add(tools, "&Decode ROT13", {}, [this] { mnuTools_EncodeROT13Click(); });

  QMenu* help = mb->addMenu("&Help");
  add(help, "&About", {}, [this] {
    QMessageBox::about(this, "About", "Parlivo - e-mail for one user with any number of accounts.");
  });

  // Every menu item can be reached with its letter.
  parlivo::ui::assignMnemonics(mb);

  auto* tb = addToolBar("Message");
  tb->setObjectName("tbMessage");
  tb->setToolButtonStyle(Qt::ToolButtonTextOnly);
  tb->addAction(sendNow);
  tb->addAction(sendLater);
  tb->addAction(save);
  tb->addSeparator();
  // editMenu returns undo, cut, copy and paste in that order, so these indices put cut, copy and
  // paste on the bar, followed by undo.
  tb->addAction(editActions[1]);
  tb->addAction(editActions[2]);
  tb->addAction(editActions[3]);
  tb->addAction(editActions[0]);
  tb->addSeparator();
  tb->addAction(attach);
  auto* sigButton = new QToolButton(tb);
  sigButton->setObjectName("tbSignatures");
  sigButton->setText("Signatures");
  // The button has two parts: a click on it inserts the default signature at once, while its arrow
  // opens the menu.
  sigButton->setPopupMode(QToolButton::MenuButtonPopup);
  m_sigMenu = new QMenu(sigButton);
  // Filled anew each time it opens, so a default signature changed in the meantime shows up
  // without reopening the window.
  connect(m_sigMenu, &QMenu::aboutToShow, this, [this] { updateSignatureMenu(); });
  sigButton->setMenu(m_sigMenu);
  connect(sigButton, &QToolButton::clicked, this, [this] { tbSignaturesClick(); });
  tb->addWidget(sigButton);

  auto* bodyMenu = new QMenu(this);
  editMenu(bodyMenu, false);
  connect(m_body, &QWidget::customContextMenuRequested, this,
          [this, bodyMenu](const QPoint& p) { bodyMenu->popup(m_body->mapToGlobal(p)); });

  auto* attachMenu = new QMenu(this);
  add(attachMenu, "&Open", {}, [this] { popAttachments_OpenClick(); });
  attachMenu->addSeparator();
  add(attachMenu, "&Add...", {}, [this] { mnuInsert_AttachmentClick(); });
  add(attachMenu, "&Remove", {}, [this] { popAttachments_RemoveClick(); });
  connect(m_attachList, &QWidget::customContextMenuRequested, this,
          [this, attachMenu](const QPoint& p) { attachMenu->popup(m_attachList->mapToGlobal(p)); });
}

// Reads the accounts into the box and, in the same order, their bare names into m_accountSections.
// The box may show an e-mail address after the name, so its text cannot serve as the account name;
// row i of the box stands for entry i of the vector. A failure is reported and the window still
// opens.
void TfrmNewMessage::fillAccounts() {
  try {
    TIniFile ini(shell::paths().AccountsFile);
    m_accountSections = ini.readSections();
    for (const auto& name : m_accountSections) {
      const std::string email = ini.readString(name, keys::kEmail, "");
      m_accounts->addItem(email.empty() ? q(name) : q(name + " (" + email + ")"));
    }
  } catch (const std::exception& e) {
    shell::errorReporter().ShowError(std::string(e.what()) +
                                     " has occured while calling GetSelectedAccountName");
  }
}

// Applies the stored options to the finished window: hidden parts, size and place, auto-completion
// and fonts. It writes nothing back.
void TfrmNewMessage::readSettings() {
  TIniFile ini(shell::paths().OptionsFile);
  const std::pair<const char*, QWidget*> parts[] = {{keys::kCCField, m_ccRow},
                                                    {keys::kBCCField, m_bccRow},
                                                    {keys::kStatusBar, statusBar()},
                                                    {keys::kAccountPane, m_accountPane}};
  // In the same order as `parts`, since one index serves both, and with the wording used in
  // buildMenus. A caption changed there must be changed here too, or action() finds nothing to
  // uncheck.
  const char* captions[] = {"&CC field", "&BCC field", "&Status bar", "&Account information pane"};
  for (int i = 0; i < 4; ++i) {
    const bool on = settings::readOptionBool(ini, keys::kMsgComp, parts[i].first);
    if (!on) {
      QAction* a = action(captions[i]);
      // With signals blocked, unchecking does not run the toggled slot, which would write the
      // value just read back to the options file. The part is therefore hidden directly below.
      const QSignalBlocker block(a);
      a->setChecked(false);
      parts[i].second->hide();
    }
  }
  const int h = static_cast<int>(ini.readInteger(keys::kMsgComp, keys::kHeight, kDesignHeight));
  const int w = static_cast<int>(ini.readInteger(keys::kMsgComp, keys::kWidth, kDesignWidth));
  // A stored size below the window's minimum is raised to it: 300 by 200 opens as 433 by 362.
  resize(std::max(w, 433), std::max(h, 362));
  // Placing follows the resize because it fits the restored size to the screen and may shrink it;
  // closeEvent asks sizeToSave which size to keep.
  placeComposition(*this);
  if (settings::readOptionBool(ini, keys::kOptions, keys::kDisableAutoComplete)) {
    QAction* a = action("Auto-Complete addresses");
    const QSignalBlocker block(a);
    a->setChecked(false);
    m_completer->setEnabled(false);
  }
  QFont font = m_body->font();
  settings::LoadFont(ini, keys::kMsgCompFont, font, settings::FontUse::Body);
  m_body->setFont(font);
  // The header lines take over just the family of the body font and keep their own size and
  // weight.
  for (QLineEdit* e : {m_to, m_cc, m_bcc, m_subject}) {
    QFont f = e->font();
    f.setFamily(font.family());
    e->setFont(f);
  }
}

// Looks for the exact caption first and then compares without mnemonics. The first match wins, so
// for captions present in both the Edit menu and the context menu, such as "Cu&t", it is the Edit
// menu's action, which is created first. Null means no such caption.
QAction* TfrmNewMessage::action(const QString& caption) const {
  for (QAction* a : m_actions)
    if (a->text() == caption) return a;
  // Captions gain mnemonics when the menus are built; the name stays good.
  const QString bare = parlivo::ui::withoutMnemonic(caption);
  for (QAction* a : m_actions)
    if (parlivo::ui::withoutMnemonic(a->text()) == bare) return a;
  return nullptr;
}

// Shows or hides a part at once and, if `write` is set, stores the choice, so that the next
// composition window opens the same way.
void TfrmNewMessage::setPartVisible(const char* key, QWidget* part, bool on, bool write) {
  part->setVisible(on);
  if (!write) return;
  TIniFile ini(shell::paths().OptionsFile);
  ini.writeBool(keys::kMsgComp, key, on);
  ini.updateFile();
}

void TfrmNewMessage::updateTitle() {
  const QString subject = m_subject->text();
  setWindowTitle(subject.isEmpty() ? QString("Message Composition") : subject + " - Message Composition");
}

// --- state ----------------------------------------------------------------

bool TfrmNewMessage::modified() const { return m_body->document()->isModified(); }
void TfrmNewMessage::setModified(bool value) { m_body->document()->setModified(value); }

// An empty body gives no lines at all, where split alone would give one empty line. A final line
// break counts: "a\nb\n" gives "a", "b" and an empty third line.
std::vector<std::string> TfrmNewMessage::bodyLines() const {
  std::vector<std::string> out;
  const QString text = m_body->toPlainText();
  if (text.isEmpty()) return out;
  for (const QString& l : text.split('\n')) out.push_back(s(l));
  return out;
}

// Replaces the whole text and, as setPlainText does, drops the undo history with it.
void TfrmNewMessage::setBodyLines(const std::vector<std::string>& lines) {
  QStringList l;
  for (const auto& line : lines) l << q(line);
  m_body->setPlainText(l.join('\n'));
}

void TfrmNewMessage::setCaretLine(int line) {
  // setBodyLines makes one block of each line, so the block number is the line number, counted
  // from 0. With three lines, 2 is the last one and 5 falls through to the end of the text.
  QTextBlock b = m_body->document()->findBlockByNumber(line);
  QTextCursor c(m_body->document());
  if (b.isValid())
    c.setPosition(b.position());
  else
    c.movePosition(QTextCursor::End);
  m_body->setTextCursor(c);
}

bool TfrmNewMessage::focusControl(const std::string& name) {
  QWidget* w = nullptr;
  if (name == kFocusBody) w = m_body;
  if (name == kFocusSubject) w = m_subject;
  if (name == kFocusTo) w = m_to;
  if (name == kFocusCC) w = m_cc;
  if (name == kFocusBCC) w = m_bcc;
  // isVisibleTo tells whether the control would show once the window does, so the answer is right
  // before show() as well. False lets the caller try another control.
  if (!w || !w->isVisibleTo(this) || !w->isEnabled()) return false;
  w->setFocus();
  return true;
}

// --- operations -------------------------------------------------------------

std::string TfrmNewMessage::GetSelectedAccountName() const {
  try {
    const int i = m_accounts->currentIndex();
    // The index is -1 when nothing is selected, for instance when there are no accounts; the name
    // is empty then.
    if (i < 0 || i >= static_cast<int>(m_accountSections.size())) return {};
    return m_accountSections[static_cast<size_t>(i)];
  } catch (const std::exception& e) {
    shell::errorReporter().ShowError(std::string(e.what()) +
                                     " has occured while calling GetSelectedAccountName");
    return {};
  }
}

// Tries the named account, then the default one, then the first in the list. With no accounts the
// index stays -1, which leaves the box without a selection.
void TfrmNewMessage::SelectAccountByName(const std::string& accountName) {
  try {
    auto indexOf = [this](const std::string& name) {
      for (size_t i = 0; i < m_accountSections.size(); ++i)
        if (settings::sameText(m_accountSections[i], name)) return static_cast<int>(i);
      return -1;
    };
    int i = indexOf(accountName);
    if (i < 0) i = indexOf(mailops::GetDefaultAccount());
    if (i < 0 && !m_accountSections.empty()) i = 0;
    m_accounts->setCurrentIndex(i);
  } catch (const std::exception& e) {
    shell::errorReporter().ShowError(std::string(e.what()) + " has occured while selecting the account " +
                                     accountName + " by name");
  }
}

store::cPV3Message TfrmNewMessage::BuildStoredMessage() const {
  ComposeFields f;
  f.subject = s(m_subject->text());
  f.to = s(m_to->text());
  f.cc = s(m_cc->text());
  f.bcc = s(m_bcc->text());
  f.accountName = GetSelectedAccountName();
  f.bodyLines = bodyLines();
  f.attachments = m_attachments;
  f.inReplyTo = m_inReplyTo;
  f.references = m_references;
  return compose::BuildStoredMessage(f);
}

// Meant for a window without attachments: the message's files are appended, and nothing here
// clears earlier ones.
void TfrmNewMessage::LoadFromStoredMessage(const store::cPV3Message& msg, const std::string& mailboxPath,
                                           const std::string& key, bool bind) {
  m_subject->setText(q(msg.Subject));
  m_to->setText(q(msg.To));
  m_cc->setText(q(msg.CC));
  m_bcc->setText(q(msg.BCC));
  SelectAccountByName(msg.AccountName);
  setBodyLines(msg.BodyLines);
  if (msg.HasAttachments)
    for (const auto& a : msg.Attachments) AddAttachment(a);
  readThreadLines(msg.HeaderLines, m_inReplyTo, m_references);
  // Only a window that continues a draft is tied to its stored item. Otherwise m_binding is not
  // told where the text came from.
  if (bind) m_binding.bind(mailboxPath, key);
  // Has to come last, because setting the fields above raises the flag.
  setModified(false);
}

// Adds the list item and the path together, so that row i of the list shows m_attachments[i];
// opening and removing rely on this. The item shows the bare file name and has the full path as
// its tooltip.
void TfrmNewMessage::AddAttachment(const std::string& path) {
  const QFileInfo info(q(path));
  const QFileIconProvider icons;
  auto* item = new QListWidgetItem(icons.icon(info), info.fileName(), m_attachList);
  item->setToolTip(q(path));
  m_attachments.push_back(path);
  // isHidden and not isVisible: the latter is also false for a panel whose window has not been
  // shown yet, as while ComposeMessage fills it.
  if (m_attachPanel->isHidden()) m_attachPanel->show();
}

// Appends the signature at the end of the body, wherever the caret is. If its text cannot be
// loaded the body stays as it was and false is returned.
bool TfrmNewMessage::InsertSignature(const std::string& name) {
  std::vector<std::string> lines;
  if (!LoadSignatureText(name, lines)) return false;
  QStringList text;
  for (const auto& l : lines) text << q(l);
  // The empty last entry makes join end with a line break: lines A and B added to the body "Hi"
  // give "Hi\nA\nB\n".
  text << QString();
  QTextCursor c(m_body->document());
  c.movePosition(QTextCursor::End);
  c.insertText((m_body->document()->isEmpty() ? QString() : QString("\n")) + text.join('\n'));
  return true;
}

// Collects the refused entries of all three lines before warning, so one box names them together,
// each with its field. BCC and CC are checked even while their rows are hidden.
bool TfrmNewMessage::recipientsAreAddresses() {
  QStringList bad;
  const std::pair<const char*, QLineEdit*> fields[] = {{"To", m_to}, {"CC", m_cc}, {"BCC", m_bcc}};
  for (const auto& [name, edit] : fields) {
    // Checked as it is stored and sent: a line break never reaches a header.
    std::string text = edit->text().toStdString();
    std::erase_if(text, [](char c) { return c == '\r' || c == '\n'; });
    for (const std::string& entry : compose::invalidRecipients(text))
      bad << QString("%1: %2").arg(name, QString::fromStdString(entry));
  }
  if (bad.isEmpty()) return true;
  showWarning(this, "These recipients are not e-mail addresses (name@example.org):\n\n" + bad.join("\n") +
                        "\n\nCorrect them; nothing is sent or queued until then.");
  return false;
}

// Stores the current text as a draft or as a message to be sent. The checks come first, so a
// refusal leaves the store untouched. False means that nothing was saved, and the commands that
// would close the window then leave it open.
bool TfrmNewMessage::SaveMessage(Target target) {
  // Only what is to be sent must be addressable; a draft may be unfinished.
  if (target == Target::Unsent && !recipientsAreAddresses()) return false;
  // Asked for drafts too, since it stands outside the address check. Any answer but Yes, closing
  // the box included, gives up the save.
  if (m_to->text().isEmpty() &&
      askQuestion(this, QMessageBox::Warning, "No destination",
                  "The \"To\" field is empty, are you certain you wish to continue?",
                  QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
    return false;
  store::TDataMain* data = appDataModule();
  if (!data) return false;
  store::cPV3Message msg = BuildStoredMessage();
  const bool ok = m_binding.save(*data, mailboxPath(target), msg);
  msg.Release();
  // Cleared only on success, so after a failed save closing still asks about the changes.
  if (ok) setModified(false);
  return ok;
}

// --- the store commands ----------------------------------------------------

void TfrmNewMessage::mnuFile_SaveClick() { SaveMessage(Target::Unfinished); }

void TfrmNewMessage::mnuFile_FinishLaterClick() {
  // The successful save has cleared the modified flag, so close() asks nothing.
  if (SaveMessage(Target::Unfinished)) close();
}

void TfrmNewMessage::mnuFile_SendLaterClick() {
  if (!SaveMessage(Target::Unsent)) return;
  // A failed move is reported by the store and leaves the saved item where
  // it was, so closing loses nothing.
  m_binding.moveInto(*appDataModule(), mailboxPath(Target::Unsent));
  close();
}

void TfrmNewMessage::mnuFile_SendNowClick() {
  if (!SaveMessage(Target::Unsent)) return;
  // Hiding does not delete the window, as WA_DeleteOnClose acts on closing alone; it can thus be
  // shown again below if the move fails.
  hide();
  if (!m_binding.moveInto(*appDataModule(), mailboxPath(Target::Unsent))) {
    // The move reported its error; bring the text back into view.
    show();
    raise();
    return;
  }
  // After the move the binding holds the key the item has in Unsent.
  mailops::DoSendMessage(m_binding.mailbox(), m_binding.key());
  close();
}

// --- closing -----------------------------------------------------------------

void TfrmNewMessage::closeEvent(QCloseEvent* event) {
  // Asked first, before anything is torn down, so that a refused close leaves a fully working
  // window.
  if (modified()) {
    const auto answer = askQuestion(this, QMessageBox::Question, "Close confirmation",
                                    "The message has been modified, would you like to save?",
                                    QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
    // Yes closes only if the draft was really saved, No closes and drops the changes, and Cancel
    // keeps the window. Saving goes to Unfinished, so malformed recipients do not stand in the way
    // here.
    const bool mayClose =
        answer == QMessageBox::Yes ? SaveMessage(Target::Unfinished) : answer == QMessageBox::No;
    if (!mayClose) {
      event->ignore();
      return;
    }
  }
  // Hidden before the completer is reset, because that may have to wait for its thread and the
  // user should not look at a window that no longer reacts.
  hide();
  m_completer.reset();  // waits for the loader thread
  settings::saveBarLayout(*this, shell::paths().CompWndToolbarFile);
  TIniFile ini(shell::paths().OptionsFile);
  // A window restored at a width of 1400 and shrunk to 1000 by a small display writes 1400 back if
  // the user left it alone; a size chosen by the user is written as it is.
  const QSize saved = parlivo::ui::sizeToSave(*this, size());
  ini.writeInteger(keys::kMsgComp, keys::kHeight, saved.height());
  ini.writeInteger(keys::kMsgComp, keys::kWidth, saved.width());
  ini.updateFile();
  event->accept();
}

// --- other commands ------------------------------------------------------------

void TfrmNewMessage::editCommand(const char* slot) {
  // Applies an edit command to the line or body that has the focus. With the focus elsewhere, as
  // in the account box or the attachment list, the body is used.
  QWidget* w = QApplication::focusWidget();
  if (w != m_to && w != m_cc && w != m_bcc && w != m_subject && w != m_body) w = m_body;
  // Called by name because QLineEdit and QPlainTextEdit have slots of the same names but no common
  // base that declares them. A misspelt name is not caught when compiling.
  QMetaObject::invokeMethod(w, slot);
}

// Replaces the selection, if there is one, and puts the caret in front of the inserted text. Each
// line gets a line break, the last one too: A and B inserted after "Hi" give "HiA\nB\n" with the
// caret at position 2.
void TfrmNewMessage::insertAtCaret(const QStringList& lines) {
  QString text;
  for (const QString& l : lines) text += l + "\n";
  QTextCursor c = m_body->textCursor();
  const int start = c.selectionStart();
  c.insertText(text);
  c.setPosition(start);
  m_body->setTextCursor(c);
}

void TfrmNewMessage::mnuEdit_PasteQuotedClick() {
  const TIniFile ini(shell::paths().OptionsFile);
  const QString quote =
      q(settings::quoteCharFromStored(settings::readOptionString(ini, keys::kMessage, keys::kQuoteChar)));
  QStringList lines;
  // The quote text goes in front of each line: if it is "> ", the line "one" becomes "> one".
  for (const auto& l : splitTextLines(s(QApplication::clipboard()->text()))) lines << quote + q(l);
  insertAtCaret(lines);
}

void TfrmNewMessage::mnuInsert_TextFileClick() {
  const QStringList files = chooseFiles(this, kTextFileFilter, false);
  if (files.isEmpty()) return;
  // The file is read completely before anything is inserted, so a read error leaves the body
  // unchanged.
  try {
    QStringList lines;
    for (const auto& l : readTextFileLines(s(files.first()))) lines << q(l);
    insertAtCaret(lines);
  } catch (const std::exception& e) {
    shell::errorReporter().ShowError(std::string("Insert text file has failed because of '") + e.what() +
                                     "'");
  }
}

void TfrmNewMessage::mnuInsert_AttachmentClick() {
  // A cancelled dialog gives an empty list, and the loop then adds nothing.
  for (const QString& f : chooseFiles(this, kAllFilesFilter, true)) AddAttachment(s(f));
}

namespace {
QString shortDate() { return QLocale::system().toString(QDate::currentDate(), QLocale::ShortFormat); }
QString longTime(const QTime& t) { return QLocale::system().toString(t, QLocale::LongFormat); }
}  // namespace

void TfrmNewMessage::mnuInsert_DateClick() {
  // A cursor made from the document starts at position 0, so the date goes to the top of the body
  // and not to the caret. The time commands below work the same way.
  QTextCursor c(m_body->document());
  c.insertText(shortDate() + "\n");
}

void TfrmNewMessage::mnuInsert_TimeClick() {
  QTextCursor c(m_body->document());
  c.insertText(longTime(QTime::currentTime()) + "\n");
}

void TfrmNewMessage::mnuInsert_DateTimeClick() {
  const QTime now = QTime::currentTime();
  QString text = shortDate();
  // At exactly midnight, 00:00:00.000, the date is inserted without a time.
  if (now != QTime(0, 0)) text += " " + longTime(now);
  QTextCursor c(m_body->document());
  c.insertText(text + "\n");
}

void TfrmNewMessage::mnuInsert_SystemInfoClick() {
  QTextCursor c(m_body->document());
  c.movePosition(QTextCursor::End);
  // A line break separates the report from existing text; an empty body gets none, so it does not
  // start with a blank line.
  c.insertText((m_body->document()->isEmpty() ? QString() : QString("\n")) +
               fromCrLf(shell::SystemInfoText()));
}

void TfrmNewMessage::mnuInsert_SignatureClick() {
  std::string name;
  if (ChooseSignature(this, &name)) InsertSignature(name);
}

// Replaces the text through a cursor and not with setPlainText, so the whole conversion is one
// step that Undo can take back.
void TfrmNewMessage::mnuTools_EncodeROT13Click() {
  QTextCursor c(m_body->document());
  c.select(QTextCursor::Document);
  c.insertText(q(settings::Rot13(s(m_body->toPlainText()))));
}

void TfrmNewMessage::tbSignaturesClick() {
  const std::string def = GetDefaultSignature();
  // Without a default signature a click on the button does nothing; the menu beside it says that
  // none is set.
  if (!def.empty()) InsertSignature(def);
}

void TfrmNewMessage::updateSignatureMenu() {
  // Deletes the entries the menu made last time, together with their connections.
  m_sigMenu->clear();
  const std::string def = GetDefaultSignature();
  if (def.empty()) {
    m_sigMenu->addAction("No default signature set/avaliable")->setEnabled(false);
  } else {
    connect(m_sigMenu->addAction(q(def + " (default)")), &QAction::triggered, this,
            [this, def] { InsertSignature(def); });
  }
  connect(m_sigMenu->addAction("More signatures..."), &QAction::triggered, this,
          [this] { mnuInsert_SignatureClick(); });
}

void TfrmNewMessage::popAttachments_RemoveClick() {
  // From the end, so the rows of the paths still to remove stay put.
  for (int row = m_attachList->count() - 1; row >= 0; --row) {
    if (!m_attachList->item(row)->isSelected()) continue;
    // takeItem hands the item over to the caller, so it must be deleted here. With rows 1 and 3
    // selected, 3 goes first and 1 still names the right path when its turn comes.
    delete m_attachList->takeItem(row);
    m_attachments.erase(m_attachments.begin() + row);
  }
  if (m_attachments.empty()) m_attachPanel->hide();
}

void TfrmNewMessage::popAttachments_OpenClick() {
  QListWidgetItem* item = m_attachList->currentItem();
  if (!item) return;
  // The row of the item is the index of its path, as AddAttachment set them up.
  const QString path = q(m_attachments[static_cast<size_t>(m_attachList->row(item))]);
  if (composeHooks().openFile)
    composeHooks().openFile(path);
  else
    QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

void TfrmNewMessage::addressLabelClick(QLineEdit* edit) { addressbook::ui::pickContactsInto(edit); }

// --- keys and drops -----------------------------------------------------------

bool TfrmNewMessage::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress) {
    auto* k = static_cast<QKeyEvent*>(event);
    // Shift+Tab arrives as Backtab and leads to the subject from each watched control, the body
    // included, where a plain Tab types a tab character. Returning true keeps the control from
    // handling the key itself.
    if (k->key() == Qt::Key_Backtab) {
      m_subject->setFocus(Qt::BacktabFocusReason);
      return true;
    }
    // Toggles between inserting and overwriting and shows the mode in the status bar. Insert with
    // a modifier is passed on, so Shift+Insert still pastes and Ctrl+Insert still copies.
    if (watched == m_body && k->key() == Qt::Key_Insert && k->modifiers() == Qt::NoModifier) {
      m_body->setOverwriteMode(!m_body->overwriteMode());
      m_insPanel->setText(m_body->overwriteMode() ? " OVR " : " INS ");
      return true;
    }
    if (watched == m_attachList && k->key() == Qt::Key_Delete) {
      popAttachments_RemoveClick();
      return true;
    }
  }
  return QMainWindow::eventFilter(watched, event);
}

void TfrmNewMessage::dragEnterEvent(QDragEnterEvent* event) {
  // Lets in anything that carries URLs; which of them are files is decided on the drop.
  if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void TfrmNewMessage::dropEvent(QDropEvent* event) {
  for (const QUrl& url : event->mimeData()->urls()) {
    // Links to web pages get this far and are skipped; a mixed drop still adds its local files.
    if (!url.isLocalFile()) continue;
    const QString path = url.toLocalFile();
    if (!path.isEmpty()) AddAttachment(s(path));
  }
  event->acceptProposedAction();
}

}  // namespace parlivo::compose::ui
