#include "ui/main/frm_main.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QSplitter>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QUrl>
#include <QVBoxLayout>

#include "core/mailops/dialup.h"
#include "core/mailops/session_host.h"
#include "core/settings/ini_file.h"
#include "core/settings/setting_keys.h"
#include "core/shell/error_text.h"
#include "core/shell/locations.h"
#include "core/shell/logs.h"
#include "core/store/data_main.h"
#include "core/store/qdb_engine.h"
#include "core/view/mailbox_commands.h"
#include "core/view/message_rows.h"
#include "ui/addressbook/contact_pane.h"
#include "ui/base/elided_label.h"
#include "ui/base/focus_marks.h"
#include "ui/base/folder_tree_model.h"
#include "ui/base/small_images.h"
#include "ui/base/window_fit.h"
#include "ui/mailops/hang_up_panel.h"
#include "ui/main/folder_pane.h"
#include "ui/main/frm_find_message.h"
#include "ui/main/frm_main_parts.h"
#include "ui/main/frm_message_properties.h"
#include "ui/main/mailbox_pack_progress.h"
#include "ui/main/main_views.h"
#include "ui/main/message_list_model.h"
#include "ui/main/message_list_pane.h"
#include "ui/main/message_viewer.h"
#include "ui/main/viewer_pane.h"
#include "ui/settings/ui_utils.h"
#include "ui/shell/app_context.h"
#include "ui/shell/frm_password_prompt.h"

using namespace parlivo;
using parlivo::store::TFolderNode;
using parlivo::ui::smallImage;
using namespace parlivo::ui::mainwnd;
namespace keys = parlivo::settings::keys;

namespace {

// The least width or height of a main-window pane.
constexpr int kMinPaneSize = 60;

}  // namespace

// --------------------------------------------------------------------------
// creation and layout

TfrmMain::TfrmMain(store::TDataMain& data, const mailops::SessionContext& context, QWidget* parent)
    : QMainWindow(parent), m_data(data), m_ctx(context), m_tree(m_ctx.errors), m_dialogPrompts(m_ctx) {
  setObjectName("frmMain");
  setWindowTitle(kTitle);
  setMinimumSize(410, 380);
  resize(650, 482);
  buildActions();
  buildLayout();
  buildMenus();
  m_data.setFolderTree(&m_tree);
  m_data.setObserver(this);
  setAppFolderTree(&m_tree);
  installStorePumps();
  FormCreate();
}

TfrmMain::~TfrmMain() {
  removeStorePumps();
  parlivo::mailops::setHangUpPanel(nullptr);
  unregisterProviders();
  if (m_findWindow) delete m_findWindow.data();
  m_data.setObserver(nullptr);
  m_data.setFolderTree(nullptr);
  if (appFolderTree() == &m_tree) setAppFolderTree(nullptr);
  // The views go before the tree their model observes.
  delete m_folders;
  m_folders = nullptr;
  delete m_folderModel;
  m_folderModel = nullptr;
}

QString TfrmMain::appTitle() const {
  return QApplication::applicationDisplayName().isEmpty() ? QStringLiteral("Parlivo")
                                                          : QApplication::applicationDisplayName();
}

QAction* TfrmMain::action(const QString& caption) const {
  for (QAction* a : m_actions)
    if (a->text() == caption) return a;
  // Captions gain mnemonics when the menus are built; the name stays good.
  const QString bare = ui::withoutMnemonic(caption);
  for (QAction* a : m_actions)
    if (ui::withoutMnemonic(a->text()) == bare) return a;
  return nullptr;
}

void TfrmMain::setCommandsEnabled(bool on) {
  // Shortcuts reach actions even over a disabled pane: switch them off too
  // and give each its own state back afterwards. The states are taken
  // before any widget is disabled: a menu disables its own menu action
  // with itself, and that is not the state to give back.
  if (!on && m_savedActionStates.empty()) {
    for (QAction* a : findChildren<QAction*>()) m_savedActionStates.emplace_back(a, a->isEnabled());
  }
  centralWidget()->setEnabled(on);
  menuBar()->setEnabled(on);
  for (QToolBar* tb : findChildren<QToolBar*>()) tb->setEnabled(on);
  if (!on) {
    for (auto& [a, enabled] : m_savedActionStates)
      if (a) a->setEnabled(false);
  } else {
    for (auto& [a, enabled] : m_savedActionStates)
      if (a) a->setEnabled(enabled);
    m_savedActionStates.clear();
  }
}

void TfrmMain::buildActions() {
  // Every command runs guarded: what it does not catch itself is reported
  // by the application exception handler and the program goes on.
  auto make = [this](const QString& caption, auto slot, const QKeySequence& key = {}) {
    auto* a = new QAction(caption, this);
    if (!key.isEmpty()) a->setShortcut(key);
    using Slot = decltype(slot);
    bindCommand(a, [this, slot](bool on) {
      if constexpr (std::is_member_function_pointer_v<Slot>) {
        if constexpr (std::is_invocable_v<Slot, TfrmMain*, bool>)
          (this->*slot)(on);
        else
          (this->*slot)();
      } else if constexpr (std::is_invocable_v<Slot, bool>) {
        slot(on);
      } else {
        slot();
      }
    });
    m_actions.push_back(a);
    return a;
  };
  auto plain = [this](const QString& caption) {
    auto* a = new QAction(caption, this);
    m_actions.push_back(a);
    return a;
  };
  QAction* del = make("&Delete", &TfrmMain::tbDeleteClick, QKeySequence::Delete);
  QAction* print = make("Print", &TfrmMain::PrintFocusedMessage, QKeySequence("Ctrl+P"));
  QAction* full = make("View full screen", &TfrmMain::tbViewFullScreenClick);
  QAction* read = make(
      "Mark as &read", [this] { MarkSelectedMessages(true); }, QKeySequence("Alt+R"));
  QAction* unread = make(
      "Mark as &unread", [this] { MarkSelectedMessages(false); }, QKeySequence("Alt+U"));
  QAction* props = make("&Properties", &TfrmMain::ShowMessageProperties, QKeySequence("Alt+Return"));
  QAction* selAll = make("&Select all", &TfrmMain::popMessage_SelectAllClick, QKeySequence("Ctrl+A"));
  m_messageActions = {
      make("&Reply", &TfrmMain::tbReplyClick, QKeySequence("Ctrl+R")),
      make("Reply &quoted", &TfrmMain::mnuMessage_ReplyQuotedClick, QKeySequence("Ctrl+Q")),
      make("&Forward", &TfrmMain::tbForwardClick, QKeySequence("Ctrl+F")),
      del,
      print,
      full,
      make("&Copy message to...", [this] { CopyOrMoveSelected(false); }),
      make("&Move message to...", [this] { CopyOrMoveSelected(true); }),
      make("&Save message as...", &TfrmMain::mnuFile_SaveAsClick),
      make("Reply &all", &TfrmMain::mnuMessage_ReplyAllClick),
      make("&Edit message as new", &TfrmMain::mnuMessage_EditAsNewClick, QKeySequence("Ctrl+S")),
      read,
      unread,
      make("&Add sender to address book", &TfrmMain::mnuTools_AddSenderClick, QKeySequence("Ctrl+B")),
      make("&Create an incoming rule", &TfrmMain::mnuTools_CreateIncomingRuleClick, QKeySequence("Ctrl+K")),
      make("Create an outgoing rule", &TfrmMain::mnuTools_CreateOutgoingRuleClick),
      make("&Block sender", &TfrmMain::mnuTools_BlockSenderClick),
      props,
      selAll,
      make("Redirect to...", &TfrmMain::mnuMessage_RedirectClick, QKeySequence("Ctrl+Shift+R")),
      make("Continue Editing", &TfrmMain::popMessage_ContinueEditingClick),
      make("&Send now", &TfrmMain::popMessage_SendNowClick)};
  // Folder and mailbox commands (two "&Rename" and "&Delete" each).
  auto* fRename = new QAction("&Rename", this);
  auto* fDelete = new QAction("&Delete", this);
  bindCommand(fRename, [this](bool) { popFolder_RenameClick(); });
  bindCommand(fDelete, [this](bool) { popFolder_DeleteClick(); });
  fRename->setObjectName("popFolder_Rename");
  fDelete->setObjectName("popFolder_Delete");
  m_folderCmds = {fRename, fDelete};
  auto* mRename = new QAction("&Rename", this);
  auto* mDelete = new QAction("&Delete", this);
  mRename->setObjectName("popMailbox_Rename");
  mDelete->setObjectName("popMailbox_Delete");
  bindCommand(mRename, [this](bool) { popFolder_RenameClick(); });
  bindCommand(mDelete, [this](bool) { popMailbox_DeleteClick(); });
  QAction* empty = make("Empty", &TfrmMain::mnuFile_MailBoxes_EmptyClick);
  QAction* compress = make("Compress mailbox", &TfrmMain::mnuFile_MailBox_CompressClick);
  QAction* protect = make("Password-protect this mailbox", &TfrmMain::mnuFile_MailBox_PassWordProtectClick);
  QAction* unprotect = make("&Remove password protection", &TfrmMain::mnuFile_MailBox_RemoveProtectionClick);
  m_mailboxCmds = {mRename, mDelete, empty, compress, protect, unprotect};
  make("&New mailbox", &TfrmMain::popMailbox_NewMailboxClick);
  make("&New folder", &TfrmMain::popFolder_NewClick);
  make("&Find message...", &TfrmMain::mnuTools_FindMessageClick, QKeySequence("Ctrl+Shift+F"));
  make("&Open the attachment folder", &TfrmMain::mnuTools_OpenAttachFolderClick, QKeySequence("Ctrl+G"));
  QAction* offline = make(
      "&Work offline", [this](bool on) { SetOfflineMode(on, true, false); }, QKeySequence("Ctrl+W"));
  offline->setCheckable(true);
  for (const char* c : {"&Contact Pane", "Message headers", "&Status bar"}) {
    QAction* a = plain(c);
    a->setCheckable(true);
    a->setChecked(true);
  }
  bindCommand(action("&Contact Pane"), [this](bool on) { SetContactPaneVisible(on, true, false); });
  bindCommand(action("Message headers"), [this](bool on) { SetHeaderPanelVisible(on, true, false); });
  bindCommand(action("&Status bar"), [this](bool on) { SetStatusBarVisible(on, true, false); });
  make("Exit", [this] { close(); });
  make(
      "&Copy selection", [this] { m_viewer->copy(); }, QKeySequence("Ctrl+C"));
  make("&Launch as hyperlink", [this] {
    const QString sel = m_viewer->textCursor().selectedText().trimmed();
    if (!sel.isEmpty()) openUrl(QUrl::fromUserInput(sel));
  });
  make("&Manually add wordwrapping", &TfrmMain::addWrapToFocusedMessage);
  make("Scan for links", &TfrmMain::ScanForLinks);
  make("Open", &TfrmMain::popAttachPane_LaunchClick);
  make("Save as...", &TfrmMain::popAttachments_SaveAsClick);
  buildCommands();
  for (QAction* a : m_actions) a->setShortcutContext(Qt::WindowShortcut);
}

void TfrmMain::buildLayout() {
  m_stack = new QStackedWidget(this);
  setCentralWidget(m_stack);
  auto* page = new QWidget(m_stack);
  auto* pageLayout = new QVBoxLayout(page);
  pageLayout->setContentsMargins(0, 0, 0, 0);
  pageLayout->setSpacing(0);
  m_mainSplitter = new QSplitter(Qt::Horizontal, page);
  m_mainSplitter->setObjectName("Splitter2");
  pageLayout->addWidget(m_mainSplitter, 1);
  // The dial-up hang-up countdown bar, shown by the hang-up check.
  auto* hangUp = new HangUpPanel(page);
  hangUp->setObjectName("HangUpPanel");
  hangUp->hide();
  parlivo::mailops::setHangUpPanel(hangUp);
  m_hangUpPanel = hangUp;
  pageLayout->addWidget(m_hangUpPanel);
  m_stack->addWidget(page);
  m_fullScreenPage = new QWidget(m_stack);
  auto* fsLayout = new QVBoxLayout(m_fullScreenPage);
  fsLayout->setContentsMargins(0, 0, 0, 0);
  m_stack->addWidget(m_fullScreenPage);

  // Left pane: folder tree over the contact pane.
  m_leftSplitter = new QSplitter(Qt::Vertical, m_mainSplitter);
  m_leftSplitter->setObjectName("LeftPanePanel");
  m_folderPane = new ui::TFolderPane(*this, m_tree, m_leftSplitter);
  m_folders = m_folderPane->view();
  m_folderModel = m_folderPane->model();
  connect(m_folders, &QWidget::customContextMenuRequested, this, &TfrmMain::lstFoldersContextMenu);

  // The contact pane is the address book's; the window only places it.
  auto* pane = new parlivo::addressbook::ui::ContactPane(m_leftSplitter);
  pane->setObjectName("ContactPanePanel");
  m_contactPanel = pane;
  m_contactGroups = pane->cmbGroups();
  m_contactGroups->setObjectName("cboContactGroups");
  m_contacts = pane->lstContacts();
  m_contacts->setObjectName("lstContacts");
  m_leftSplitter->setSizes({300, 146});
  m_leftSplitter->setObjectName("ContactPaneSplitter");

  // Right pane: message list over header panel, viewer and attachments.
  m_rightSplitter = new QSplitter(Qt::Vertical, m_mainSplitter);
  m_rightSplitter->setObjectName("RightPaneSplitter");
  m_msgPane = new ui::TMessageListPane(*this, m_rightSplitter);
  m_msgs = m_msgPane->view();
  m_msgModel = m_msgPane->model();
  connect(m_msgs->selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this] { lstMsgsChangeNode(); });

  m_viewerPane = new ui::TViewerPane(m_rightSplitter);
  applyHeaderColours();
  m_viewer = m_viewerPane->viewer();
  connect(m_viewer, &ui::TMessageViewer::linkClicked, this, &TfrmMain::HTMLViewerHotSpotClick);
  connect(m_viewer, &QWidget::customContextMenuRequested, this, &TfrmMain::HTMLViewerMouseDown);
  QListWidget* attachments = m_viewerPane->attachments();
  connect(attachments, &QListWidget::itemDoubleClicked, this, &TfrmMain::popAttachPane_LaunchClick);
  connect(attachments, &QWidget::customContextMenuRequested, this, &TfrmMain::lstAttachmentsMouseDown);
  m_rightSplitter->setSizes({171, 300});
  m_mainSplitter->setSizes({181, 469});
  m_mainSplitter->setStretchFactor(1, 1);
  // No pane can be dragged away to nothing (a splitter handle at the edge
  // cannot be found again).
  for (QSplitter* sp : {m_mainSplitter, m_leftSplitter, m_rightSplitter, m_viewerPane->attachSplitter()}) {
    sp->setChildrenCollapsible(false);
    connect(sp, &QSplitter::splitterMoved, this, [this] { m_panesMoved = true; });
  }
  m_leftSplitter->setMinimumWidth(kMinPaneSize);
  m_folders->setMinimumHeight(kMinPaneSize);
  m_msgs->setMinimumHeight(kMinPaneSize);
  m_viewer->setMinimumHeight(kMinPaneSize);
  m_viewerPane->setMinimumWidth(2 * kMinPaneSize);

  // Status bar: activity and retrieval text, sending state, online icon, totals.
  auto* sb = statusBar();
  sb->setObjectName("StatusBar");
  const int panelWidths[] = {200, 150, 24, 50};
  for (int i = 0; i < 4; ++i) {
    m_panels[i] = new QLabel(sb);
    m_panels[i]->setObjectName(QString("StatusPanel%1").arg(i));
    m_panels[i]->setMinimumWidth(panelWidths[i]);
    if (i < 3) m_panels[i]->setFixedWidth(panelWidths[i]);
    m_panels[i]->setFrameShape(QFrame::StyledPanel);
    m_panels[i]->installEventFilter(this);
  }
  // Panel 0: the activity mark at its left edge while a text is shown, the
  // text after it.
  m_panels[0]->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  m_panels[0]->setIndent(20);
  m_activityIcon = new QLabel(m_panels[0]);
  m_activityIcon->setPixmap(smallImage(ui::kImgActivity).pixmap(16, 16));
  m_activityIcon->move(1, 0);
  m_activityIcon->hide();
  m_panels[0]->setTextFormat(Qt::PlainText);
  m_panels[1]->setTextFormat(Qt::PlainText);
  m_panels[2]->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  for (int i = 0; i < 3; ++i) sb->addWidget(m_panels[i]);
  sb->addWidget(m_panels[3], 1);

  m_markReadTimer = new QTimer(this);
  m_markReadTimer->setObjectName("MarkReadTimer");
  m_markReadTimer->setSingleShot(false);
  connect(m_markReadTimer, &QTimer::timeout, this, &TfrmMain::MarkReadTimerTimer);
  m_checkMailTimer = new QTimer(this);
  m_checkMailTimer->setObjectName("CheckMailTimer");
  connect(m_checkMailTimer, &QTimer::timeout, this, &TfrmMain::CheckMailTimerTimer);

  m_tray = new QSystemTrayIcon(this);
  connect(m_tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason r) {
    if (r == QSystemTrayIcon::Trigger || r == QSystemTrayIcon::DoubleClick) {
      showNormal();
      raise();
      activateWindow();
    }
  });

  m_bodyPopup = new QMenu(this);
  for (const char* c : {"&Copy selection", "&Launch as hyperlink", "&Manually add wordwrapping",
                        "Scan for links", "&Select all"})
    m_bodyPopup->addAction(action(c));
  m_attachPopup = new QMenu(this);
  for (const char* c : {"Open", "Save as...", "&Open the attachment folder"})
    m_attachPopup->addAction(action(c));
}

namespace {
// Unread records of a mailbox file, read without writing and without a
// password: -1 when it cannot be read so (protected, damaged).
int countUnreadIn(const std::string& path) {
  try {
    store::TQDB db;
    db.setSaveOnClose(false);
    db.OnDemandPassword = [](store::TQDB&, std::string&) {};  // protected: not counted
    db.setFileName(path);
    std::vector<view::cMessageRow> rows;
    const view::cListResult r = view::listMailboxRows(db, false, false, rows);
    db.Close();
    return r.failedPosition < 0 ? r.unread : -1;
  } catch (const std::exception&) {
    return -1;
  }
}
}  // namespace

void TfrmMain::countFlaggedMailboxes() {
  // The saved state says only which mailboxes had unread mail; their counts
  // are read one mailbox per turn of the event loop, so start-up is not held up.
  m_uncountedMailboxes.clear();
  std::vector<TFolderNode*> stack;
  if (m_tree.root()) stack.push_back(m_tree.root());
  while (!stack.empty()) {
    TFolderNode* n = stack.back();
    stack.pop_back();
    if (isMailbox(n) && n->info()->UnreadCount > 0) m_uncountedMailboxes.push_back(n->info()->Path);
    for (size_t i = n->childCount(); i-- > 0;) stack.push_back(n->child(i));
  }
  std::reverse(m_uncountedMailboxes.begin(), m_uncountedMailboxes.end());
  // The window is the timer's context: a window closed meanwhile ends the walk.
  if (!m_uncountedMailboxes.empty()) QTimer::singleShot(0, this, &TfrmMain::countNextFlaggedMailbox);
}

void TfrmMain::countNextFlaggedMailbox() {
  if (m_uncountedMailboxes.empty()) return;
  const std::string path = m_uncountedMailboxes.back();
  m_uncountedMailboxes.pop_back();
  TFolderNode* node = nullptr;
  // The shown mailbox has its exact count already.
  if (path != m_data.CurrentMailboxPath() && m_tree.FindMailboxNode(path, node)) {
    const int unread = countUnreadIn(path);
    if (unread >= 0) m_tree.setUnreadCount(node, unread);
  }
  if (!m_uncountedMailboxes.empty()) QTimer::singleShot(0, this, &TfrmMain::countNextFlaggedMailbox);
}

void TfrmMain::FormCreate() {
  // 1. The folder tree; the root is focused first, as when it is built.
  m_tree.BuildFolderTree();
  countFlaggedMailboxes();
  m_folders->expand(m_folderModel->indexOf(m_tree.root()));
  m_folders->setCurrentIndex(m_folderModel->indexOf(m_tree.root()));
  // 2. Every message command starts disabled.
  lstMsgsChangeNode();
  // 3. Bar layout.
  settings::loadBarLayout(*this, m_ctx.paths->MainWndToolbarFile);
  // 4. Column layout.
  {
    settings::TIniFile ini = options();
    settings::LoadColumnLayout(*m_msgs, ini, keys::kMainWndMessageList);
  }
  RefreshColumnIndexes();
  // 5. Fonts.
  applyFonts();
  settings::TIniFile ini = options();
  // 6. Visibility.
  if (!ini.readBool(keys::kMainWndVisibility, keys::kContactPane, true))
    SetContactPaneVisible(false, false, true);
  if (!ini.readBool(keys::kMainWndVisibility, keys::kMessageHeaders, true))
    SetHeaderPanelVisible(false, false, true);
  if (!ini.readBool(keys::kMainWndVisibility, keys::kStatusBar, true))
    SetStatusBarVisible(false, false, true);
  // 7. Positions.
  readPositions();
  // 8. Tray.
  if (!ini.readBool(keys::kOptions, keys::kDoNotShowSysTrayIcon, false) &&
      QSystemTrayIcon::isSystemTrayAvailable())
    m_tray->show();
  SetTrayState(ui::kImgTrayIdle, appTitle());
  // 9. Offline mode.
  SetOfflineMode(ini.readBool(keys::kOffline, keys::kWorkOfflineValue, false), false, true);
  // 10. Flags and timers.
  m_fullFrom = ini.readBool(keys::kOptions, keys::kShowFullFrom, false);
  m_markRead = ini.readBool(keys::kOptions, keys::kMarkMsgRead, true);
  m_markReadTimer->setInterval(
      static_cast<int>(ini.readInteger(keys::kOptions, keys::kMarkMsgReadTimeout, 3) * 1000));
  m_checkMailTimer->setInterval(static_cast<int>(
      std::max<long long>(1, ini.readInteger(keys::kOptions, keys::kVerifyMailInterval, 5)) * 60000));
  if (ini.readBool(keys::kOptions, keys::kVerifyMail, true)) m_checkMailTimer->start();
  UpdateMessageTotals();
}

void TfrmMain::applyFonts() {
  const settings::TIniFile ini = options();
  // Without a stored record the desktop's own font serves: the record's
  // defaults name a font of another system.
  if (ini.sectionExists(keys::kMainWindowFont)) {
    QFont mainFont;
    settings::LoadFont(ini, keys::kMainWindowFont, mainFont);
    for (QWidget* w : std::initializer_list<QWidget*>{m_folders, m_msgs, m_contacts, m_contactGroups})
      w->setFont(mainFont);
    m_viewerPane->setHeaderFontFamily(mainFont.family());
  }
  if (ini.sectionExists(keys::kMsgPreviewFont)) {
    const settings::FontRecord preview = settings::fontRecordInUse(ini, keys::kMsgPreviewFont);
    m_viewer->document()->setDefaultFont(settings::fontFromRecord(preview));
    QPalette p = m_viewer->palette();
    p.setColor(QPalette::Text, settings::colorOfRecord(preview));
    m_viewer->setPalette(p);
  }
}

namespace {
// A saved pane size, or def when it would leave the pane or the pane
// beside it smaller than the least size (an old layout that hid a pane).
int paneSize(long long saved, int def, int total) {
  const int least = kMinPaneSize;
  if (saved >= least && saved <= total - least) return static_cast<int>(saved);
  return std::clamp(def, std::min(least, total), std::max(least, total - least));
}
}  // namespace

double TfrmMain::contrastRatio(const QColor& a, const QColor& b) {
  return ui::TViewerPane::contrastRatio(a, b);
}

void TfrmMain::applyHeaderColours() { m_viewerPane->applyHeaderColours(palette()); }

void TfrmMain::readPositions() {
  settings::TIniFile ini = options();
  const QRect g = frameGeometry();
  // Left and Top are the outer frame's corner, which is what move() places.
  const int left = static_cast<int>(ini.readInteger(keys::kPositions, keys::kLeft, g.x()));
  const int top = static_cast<int>(ini.readInteger(keys::kPositions, keys::kTop, g.y()));
  const int h = static_cast<int>(ini.readInteger(keys::kPositions, keys::kHeight, height()));
  const int w = static_cast<int>(ini.readInteger(keys::kPositions, keys::kWidth, width()));
  move(left, top);
  resize(std::max(w, minimumWidth()), std::max(h, minimumHeight()));
  parlivo::ui::fitToScreen(*this);
  const int contact =
      paneSize(ini.readInteger(keys::kPositions, keys::kContactPanePanelHeight, 146), 146, height());
  const int leftW = paneSize(ini.readInteger(keys::kPositions, keys::kLeftPaneWidth, 181), 181, width());
  const int listH = paneSize(ini.readInteger(keys::kPositions, keys::kMessageListHeight, 171), 171, height());
  const int attach = static_cast<int>(ini.readInteger(keys::kPositions, keys::kAttachPane, 72));
  m_restoredPanes = {ini.readInteger(keys::kPositions, keys::kContactPanePanelHeight, 146),
                     ini.readInteger(keys::kPositions, keys::kLeftPaneWidth, 181),
                     ini.readInteger(keys::kPositions, keys::kMessageListHeight, 171), attach};
  m_panesMoved = false;
  m_viewerPane->setAttachPaneHeight(std::clamp(attach, 20, std::max(20, height() - listH - kMinPaneSize)));
  m_leftSplitter->setSizes({std::max(50, height() - contact), contact});
  m_mainSplitter->setSizes({leftW, std::max(50, width() - leftW)});
  m_rightSplitter->setSizes({listH, std::max(50, height() - listH)});
  const int attachH = m_viewerPane->attachPaneHeight();
  m_viewerPane->attachSplitter()->setSizes({std::max(50, height() - listH - attachH), attachH});
}

void TfrmMain::writePositions() {
  settings::TIniFile ini = options();
  // The frame's corner (not the client area's, which sits a title bar
  // lower and would move the window down at every start) and the client
  // size, as readPositions uses them; the normal bounds when maximized.
  const QRect client = normalGeometry().isValid() ? normalGeometry() : geometry();
  const QPoint frameOffset = geometry().topLeft() - frameGeometry().topLeft();
  const QPoint corner = client.topLeft() - frameOffset;
  ini.writeInteger(keys::kPositions, keys::kLeft, corner.x());
  ini.writeInteger(keys::kPositions, keys::kTop, corner.y());
  const QSize saved = parlivo::ui::sizeToSave(*this, client.size());
  ini.writeInteger(keys::kPositions, keys::kHeight, saved.height());
  ini.writeInteger(keys::kPositions, keys::kWidth, saved.width());
  m_viewerPane->rememberAttachPaneHeight();
  std::array<long long, 4> panes = {m_leftSplitter->sizes().value(1), m_mainSplitter->sizes().value(0),
                                    m_rightSplitter->sizes().value(0), m_viewerPane->attachPaneHeight()};
  // A window still at the size it was fitted to a small screen shows its
  // panes squeezed: unless the user dragged one, the restored ones are
  // written, so the layout comes back on the larger display.
  if (saved != client.size() && !m_panesMoved) panes = m_restoredPanes;
  ini.writeInteger(keys::kPositions, keys::kContactPanePanelHeight, panes[0]);
  ini.writeInteger(keys::kPositions, keys::kLeftPaneWidth, panes[1]);
  ini.writeInteger(keys::kPositions, keys::kMessageListHeight, panes[2]);
  ini.writeInteger(keys::kPositions, keys::kAttachPane, panes[3]);
  ini.writeString(keys::kContactPane, keys::kLastSelectedGroup, m_contactGroups->currentText().toStdString());
  ini.updateFile();
}

// --------------------------------------------------------------------------
// closing

bool TfrmMain::FormCloseQuery() {
  // 1. Composition windows may refuse.
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (w == this || !w->isVisible() || w->objectName() != "frmNewMessage") continue;
    if (!w->close()) return false;
  }
  // 2. Bar layout (written only when it changed).
  settings::saveBarLayout(*this, m_ctx.paths->MainWndToolbarFile);
  // 3. Column layout.
  {
    settings::TIniFile ini = options();
    settings::SaveColumnLayout(*m_msgs, ini, keys::kMainWndMessageList);
    ini.updateFile();
  }
  // 4. Close every mailbox; remember the bold ones.
  m_markReadTimer->stop();
  m_checkMailTimer->stop();
  m_data.ReleaseCurrentMailbox();
  m_data.CloseAllMailboxes();
  m_tree.SaveBoldedFolders();
  // 5. Tray.
  m_tray->hide();
  // 6. Positions.
  writePositions();
  // 7. Trash.
  if (options().readBool(keys::kOptions, keys::kEmptyTrashOnQuit, false)) {
    store::TQDB* trash = nullptr;
    const TFolderNode* node = specialNode(store::SpecialMailbox::Trash);
    if (node && node->info() && m_data.OpenMailbox(node->info()->Path, "EmptyTrashFunction", trash)) {
      m_data.EmptyMailbox(*trash);
      m_data.ReleaseMailbox(trash, false);
    }
  }
  return true;
}

void TfrmMain::closeEvent(QCloseEvent* event) {
  if (m_closing) {
    event->accept();
    return;
  }
  if (closeWaitsForMailboxes()) {
    event->ignore();
    return;
  }
  if (m_findWindow && m_findWindow->searching()) {
    // The search holds a mailbox open; it ends first, then closing may go on.
    m_findWindow->close();
    event->ignore();
    return;
  }
  if (!FormCloseQuery()) {
    event->ignore();
    return;
  }
  m_closing = true;
  if (m_findWindow) m_findWindow->close();
  ClearMessageView(true);
  event->accept();
}

// --------------------------------------------------------------------------
// helpers

bool TfrmMain::ask(const QString& title, const QString& text, bool warning) {
  return m_prompts->question(this, title, text, warning);
}

QString TfrmMain::askName(const QString& caption, const QString& title, const QString& text) {
  return m_prompts->name(this, caption, title, text);
}

void TfrmMain::openUrl(const QUrl& url) { m_prompts->openUrl(url); }

settings::TIniFile TfrmMain::options() const { return settings::TIniFile(m_ctx.paths->OptionsFile); }

void TfrmMain::reportException(const std::string& what, const char* activity) {
  m_ctx.errors->ShowError(shell::errorWhile(what, activity));
}
