#include "core/mailops/dialup.h"
#include "core/mailops/session_host.h"
#include "ui/mailops/hang_up_panel.h"
#include "ui/main/frm_main.h"

#include <QAbstractTextDocumentLayout>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileIconProvider>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QProgressDialog>
#include <QScreen>
#include <QSplitter>
#include <cmath>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>
#include <filesystem>

#include "core/settings/ini_file.h"
#include "core/settings/text_utils.h"
#include "core/shell/locations.h"
#include "core/shell/logs.h"
#include "core/store/data_main.h"
#include "core/store/qdb_engine.h"
#include "core/view/message_rows.h"
#include "core/view/message_text.h"
#include "core/view/node_names.h"
#include "core/view/view_keys.h"
#include "ui/main/folder_tree_model.h"
#include "ui/main/elided_label.h"
#include "ui/main/focus_marks.h"
#include "ui/main/frm_find_message.h"
#include "ui/main/frm_message_properties.h"
#include "ui/main/frm_name_dialog.h"
#include "ui/addressbook/contact_pane.h"
#include "ui/main/mailbox_pack_progress.h"
#include "ui/settings/ui_utils.h"
#include "ui/shell/app_context.h"
#include "ui/shell/frm_password_prompt.h"
#include "ui/main/main_views.h"
#include "ui/main/message_list_model.h"
#include "ui/main/message_viewer.h"
#include "ui/main/small_images.h"
#include "ui/main/view_format.h"

using namespace parlivo;
using parlivo::store::TFolderNode;
using parlivo::ui::SmallImage;
namespace keys = parlivo::view::keys;

namespace {

constexpr const char* kTitle = "Tobrin Parlivo v3.56";
// The least width or height of a main-window pane.
constexpr int kMinPaneSize = 60;
// The header colour a label was given, and the least contrast it must keep.
constexpr const char* kHeaderColour = "headerColour";
constexpr double kMinContrast = 4.5;

// Pending window events run while the list loads, but no clicks or keys:
// a command arriving then could free the mailbox being read.
// Called often; runs the events only every 25 ms, which keeps painting
// going at a fraction of the cost of running them each time.
void paintOnlyPump() {
  static QElapsedTimer clock;
  if (clock.isValid() && clock.elapsed() < 25) return;
  clock.start();
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

std::string quoted(const std::string& s) { return "'" + s + "'"; }

settings::TIniFile options() { return settings::TIniFile(shell::paths().OptionsFile); }

bool isMailbox(const TFolderNode* n) { return n && n->info() && n->info()->Kind == store::kFolderKindMailbox; }
bool isFolder(const TFolderNode* n) { return n && n->info() && n->info()->Kind == store::kFolderKindFolder; }

std::vector<std::string> siblingCaptions(const TFolderNode* parent, int kind, const TFolderNode* self) {
  std::vector<std::string> out;
  for (size_t i = 0; i < parent->childCount(); ++i) {
    const TFolderNode* c = parent->child(i);
    if (c != self && c->info() && c->info()->Kind == kind) out.push_back(c->caption());
  }
  return out;
}

}  // namespace

// --------------------------------------------------------------------------
// creation and layout

TfrmMain::TfrmMain(store::TDataMain& data, QWidget* parent)
    : QMainWindow(parent), m_data(data), m_tree(&shell::errorReporter()) {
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
        if constexpr (std::is_invocable_v<Slot, TfrmMain*, bool>) (this->*slot)(on);
        else (this->*slot)();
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
  QAction* read = make("Mark as &read", [this] { MarkSelectedMessages(true); }, QKeySequence("Alt+R"));
  QAction* unread = make("Mark as &unread", [this] { MarkSelectedMessages(false); }, QKeySequence("Alt+U"));
  QAction* props = make("&Properties", &TfrmMain::ShowMessageProperties, QKeySequence("Alt+Return"));
  QAction* selAll = make("&Select all", &TfrmMain::popMessage_SelectAllClick, QKeySequence("Ctrl+A"));
  m_messageActions = {
      make("&Reply", &TfrmMain::tbReplyClick, QKeySequence("Ctrl+R")),
      make("Reply &quoted", &TfrmMain::mnuMessage_ReplyQuotedClick, QKeySequence("Ctrl+Q")),
      make("&Forward", &TfrmMain::tbForwardClick, QKeySequence("Ctrl+F")),
      del, print, full,
      make("&Copy message to...", [this] { CopyOrMoveSelected(false); }),
      make("&Move message to...", [this] { CopyOrMoveSelected(true); }),
      make("&Save message as...", &TfrmMain::mnuFile_SaveAsClick),
      make("Reply &all", &TfrmMain::mnuMessage_ReplyAllClick),
      make("&Edit message as new", &TfrmMain::mnuMessage_EditAsNewClick, QKeySequence("Ctrl+S")),
      read, unread,
      make("&Add sender to address book", &TfrmMain::mnuTools_AddSenderClick, QKeySequence("Ctrl+B")),
      make("&Create an incoming rule", &TfrmMain::mnuTools_CreateIncomingRuleClick, QKeySequence("Ctrl+K")),
      make("Create an outgoing rule", &TfrmMain::mnuTools_CreateOutgoingRuleClick),
      make("&Block sender", &TfrmMain::mnuTools_BlockSenderClick),
      props, selAll,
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
  QAction* offline = make("&Work offline", [this](bool on) { SetOfflineMode(on, true, false); }, QKeySequence("Ctrl+W"));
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
  make("&Copy selection", [this] { m_viewer->copy(); }, QKeySequence("Ctrl+C"));
  make("&Launch as hyperlink", [this] {
    const QString sel = m_viewer->textCursor().selectedText().trimmed();
    if (!sel.isEmpty()) openUrl(QUrl::fromUserInput(sel));
  });
  make("&Manually add wordwrapping", &TfrmMain::AddWrapToFocusedMessage);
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
  m_folders = new ui::TFolderTreeView(*this, m_leftSplitter);
  m_folders->setObjectName("lstFolders");
  m_folders->setHeaderHidden(true);
  m_folders->setEditTriggers(QAbstractItemView::EditKeyPressed);
  m_folders->setAcceptDrops(true);
  m_folders->setDropIndicatorShown(true);
  m_folders->setDragDropMode(QAbstractItemView::DropOnly);
  m_folders->setContextMenuPolicy(Qt::CustomContextMenu);
  m_folderModel = new ui::TFolderTreeModel(m_tree, this);
  m_folders->setModel(m_folderModel);
  m_folderModel->onRename = [this](TFolderNode* n, const QString& c) {
    // The edit ends inside the view's own handling; rename afterwards.
    QTimer::singleShot(0, this, [this, n, c] { lstFoldersEdited(n, c); });
  };
  m_folderModel->canDrop = [this](const QMimeData* d, TFolderNode* t) { return lstFoldersDragOver(d, t); };
  m_folderModel->onDrop = [this](const QMimeData* d, TFolderNode* t) { return lstFoldersDragDrop(d, t); };
  connect(m_folderModel, &ui::TFolderTreeModel::expandRequested, m_folders, &QTreeView::expand);
  connect(m_folders->selectionModel(), &QItemSelectionModel::currentChanged, this, [this] {
    if (!m_changeNodeDetached) lstFoldersChangeNode();
  });
  connect(m_folders, &QWidget::customContextMenuRequested, this, &TfrmMain::lstFoldersContextMenu);
  m_folderViewport = m_folders->viewport();
  m_folderViewport->installEventFilter(this);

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
  m_msgs = new ui::TMessageListView(*this, m_rightSplitter);
  m_msgs->setObjectName("lstMsgs");
  m_msgModel = new ui::TMessageListModel(this);
  m_msgs->setModel(m_msgModel);
  m_msgs->setRootIsDecorated(false);
  m_msgs->setUniformRowHeights(true);  // keeps 100,000 rows fast
  m_msgs->setAllColumnsShowFocus(true);
  m_msgs->setSelectionMode(QAbstractItemView::ExtendedSelection);
  m_msgs->setSelectionBehavior(QAbstractItemView::SelectRows);
  m_msgs->setDragEnabled(true);
  m_msgs->setDragDropMode(QAbstractItemView::DragOnly);
  m_msgs->setSortingEnabled(true);
  m_msgs->header()->setSectionsMovable(true);
  m_msgs->header()->setFirstSectionMovable(true);
  m_msgs->header()->setSortIndicator(static_cast<int>(view::MsgColumn::DateTime), Qt::DescendingOrder);
  m_msgs->header()->setStretchLastSection(true);
  m_msgs->header()->setMinimumSectionSize(19);
  const int widths[] = {120, 90, 19, 165, 70};
  for (int i = 0; i < 5; ++i) m_msgs->header()->resizeSection(i, widths[i]);
  m_msgs->header()->setSectionResizeMode(2, QHeaderView::Fixed);
  connect(m_msgs->selectionModel(), &QItemSelectionModel::currentChanged, this, [this] { lstMsgsChangeNode(); });
  connect(m_msgs->header(), &QHeaderView::sectionMoved, this, [this](int, int, int to) {
    if (to >= 0) RefreshColumnIndexes();  // lstMsgsColumnMoved
  });

  auto* viewerArea = new QWidget(m_rightSplitter);
  m_viewerHome = viewerArea;
  auto* va = new QVBoxLayout(viewerArea);
  va->setContentsMargins(0, 0, 0, 0);
  va->setSpacing(0);
  m_headersPanel = new QWidget(viewerArea);
  m_headersPanel->setObjectName("MessageHeadersPanel");
  m_headersPanel->setAutoFillBackground(true);
  auto* hp = new QVBoxLayout(m_headersPanel);
  hp->setContentsMargins(6, 3, 6, 3);
  hp->setSpacing(1);
  auto caption = [this](const char* text) {
    auto* l = new QLabel(text, m_headersPanel);
    QFont f = l->font();
    f.setBold(true);
    l->setFont(f);
    l->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    return l;
  };
  auto valueLabel = [this](const char* name, const QColor& color) {
    auto* l = new ui::TElidedLabel(m_headersPanel);
    l->setObjectName(name);
    l->setProperty(kHeaderColour, color);
    l->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return l;
  };
  m_hdrSubject = valueLabel("lnlPnlHeaders_Subject", QColor(0, 0, 128));
  m_hdrFrom = valueLabel("lnlPnlHeaders_From", QColor(128, 0, 128));
  m_hdrTo = valueLabel("lnlPnlHeaders_To", QColor(0, 0, 255));
  // The From value takes the width of its text while there is room, and
  // is shortened before the To value when there is not.
  m_hdrToCaption = caption("To:");
  m_hdrToCaption->setObjectName("lblPnlHeaders_ToCaption");
  auto* line1 = new QHBoxLayout;
  line1->setSpacing(6);
  QLabel* subjectCaption = caption("Subject:");
  QLabel* fromCaption = caption("From:");
  const int captionWidth = std::max(subjectCaption->sizeHint().width(), fromCaption->sizeHint().width());
  subjectCaption->setFixedWidth(captionWidth);
  fromCaption->setFixedWidth(captionWidth);
  line1->addWidget(subjectCaption);
  line1->addWidget(m_hdrSubject, 1);
  auto* line2 = new QHBoxLayout;
  line2->setSpacing(0);
  line2->addWidget(fromCaption);
  line2->addSpacing(6);
  line2->addWidget(m_hdrFrom);
  // A clear gap, so the sender never reads as running into "To:".
  line2->addSpacing(3 * m_hdrFrom->fontMetrics().horizontalAdvance(' ') + 6);
  line2->addWidget(m_hdrToCaption);
  line2->addSpacing(4);
  line2->addWidget(m_hdrTo, 1);
  hp->addLayout(line1);
  hp->addLayout(line2);
  applyHeaderColours();
  va->addWidget(m_headersPanel);
  m_attachSplitter = new QSplitter(Qt::Vertical, viewerArea);
  m_attachSplitter->setObjectName("AttachmentPaneSplitter");
  m_viewer = new ui::TMessageViewer(m_attachSplitter);
  m_viewer->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(m_viewer, &ui::TMessageViewer::linkClicked, this, &TfrmMain::HTMLViewerHotSpotClick);
  connect(m_viewer, &QWidget::customContextMenuRequested, this, &TfrmMain::HTMLViewerMouseDown);
  m_attachPanel = new QWidget(m_attachSplitter);
  m_attachPanel->setObjectName("AttachmentsPanel");
  auto* ap = new QVBoxLayout(m_attachPanel);
  ap->setContentsMargins(0, 0, 0, 0);
  m_attachList = new QListWidget(m_attachPanel);
  m_attachList->setObjectName("lstAttachments");
  m_attachList->setContextMenuPolicy(Qt::CustomContextMenu);
  ap->addWidget(m_attachList);
  connect(m_attachList, &QListWidget::itemDoubleClicked, this, &TfrmMain::popAttachPane_LaunchClick);
  connect(m_attachList, &QWidget::customContextMenuRequested, this, &TfrmMain::lstAttachmentsMouseDown);
  m_attachSplitter->setSizes({300, 72});
  m_attachPanel->hide();
  va->addWidget(m_attachSplitter, 1);
  m_rightSplitter->setSizes({171, 300});
  m_mainSplitter->setSizes({181, 469});
  m_mainSplitter->setStretchFactor(1, 1);
  // No pane can be dragged away to nothing (a splitter handle at the edge
  // cannot be found again).
  for (QSplitter* sp : {m_mainSplitter, m_leftSplitter, m_rightSplitter, m_attachSplitter})
    sp->setChildrenCollapsible(false);
  m_leftSplitter->setMinimumWidth(kMinPaneSize);
  m_folders->setMinimumHeight(kMinPaneSize);
  m_msgs->setMinimumHeight(kMinPaneSize);
  m_viewer->setMinimumHeight(kMinPaneSize);
  viewerArea->setMinimumWidth(2 * kMinPaneSize);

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
  m_activityIcon->setPixmap(SmallImage(ui::kImgActivity).pixmap(16, 16));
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
  for (const char* c : {"&Copy selection", "&Launch as hyperlink", "&Manually add wordwrapping", "Scan for links",
                        "&Select all"})
    m_bodyPopup->addAction(action(c));
  m_attachPopup = new QMenu(this);
  for (const char* c : {"Open", "Save as...", "&Open the attachment folder"}) m_attachPopup->addAction(action(c));
}

namespace {
// Unread records of a mailbox file, read without writing and without a
// password: -1 when it cannot be read so (protected, damaged).
int countUnreadIn(const std::string& path) {
  try {
    store::TQDB db;
    db.SetSaveOnClose(false);
    db.OnDemandPassword = [](store::TQDB&, std::string&) {};  // protected: not counted
    db.SetFileName(path);
    std::vector<view::cMessageRow> rows;
    const view::cListResult r = view::ListMailboxRows(db, false, false, rows);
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
    if (unread >= 0) m_tree.SetUnreadCount(node, unread);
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
  settings::LoadBarLayout(*this, shell::paths().MainWndToolbarFile);
  // 4. Column layout.
  {
    settings::TIniFile ini = options();
    settings::LoadColumnLayout(*m_msgs, ini, keys::kMessageListLayout);
  }
  RefreshColumnIndexes();
  // 5. Fonts.
  applyFonts();
  settings::TIniFile ini = options();
  // 6. Visibility.
  if (!ini.ReadBool(keys::kMainWndVisibility, keys::kVisContactPane, true)) SetContactPaneVisible(false, false, true);
  if (!ini.ReadBool(keys::kMainWndVisibility, keys::kVisMessageHeaders, true)) SetHeaderPanelVisible(false, false, true);
  if (!ini.ReadBool(keys::kMainWndVisibility, keys::kVisStatusBar, true)) SetStatusBarVisible(false, false, true);
  // 7. Positions.
  readPositions();
  // 8. Tray.
  if (!ini.ReadBool(keys::kOptions, keys::kDoNotShowSysTrayIcon, false) && QSystemTrayIcon::isSystemTrayAvailable())
    m_tray->show();
  SetTrayState(ui::kImgTrayIdle, appTitle());
  // 9. Offline mode.
  SetOfflineMode(ini.ReadBool(keys::kOffline, keys::kWorkOfflineValue, false), false, true);
  // 10. Flags and timers.
  m_fullFrom = ini.ReadBool(keys::kOptions, keys::kShowFullFrom, false);
  m_markRead = ini.ReadBool(keys::kOptions, keys::kMarkMsgRead, true);
  m_markReadTimer->setInterval(static_cast<int>(ini.ReadInteger(keys::kOptions, keys::kMarkMsgReadTimeout, 3) * 1000));
  m_checkMailTimer->setInterval(
      static_cast<int>(std::max<long long>(1, ini.ReadInteger(keys::kOptions, keys::kVerifyMailInterval, 5)) * 60000));
  if (ini.ReadBool(keys::kOptions, keys::kVerifyMail, true)) m_checkMailTimer->start();
  UpdateMessageTotals();
}

void TfrmMain::applyFonts() {
  const settings::TIniFile ini = options();
  // Without a stored record the desktop's own font serves: the record's
  // defaults name a font of another system.
  if (ini.SectionExists(keys::kMainWindowFont)) {
    QFont mainFont;
    settings::LoadFont(ini, keys::kMainWindowFont, mainFont);
    for (QWidget* w : std::initializer_list<QWidget*>{m_folders, m_msgs, m_contacts, m_contactGroups})
      w->setFont(mainFont);
    for (QLabel* l : {m_hdrSubject, m_hdrFrom, m_hdrTo}) {
      QFont f = l->font();
      f.setFamily(mainFont.family());
      l->setFont(f);
    }
  }
  if (ini.SectionExists(keys::kMsgPreviewFont)) {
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

namespace {
// WCAG relative luminance and contrast ratio.
double luminance(const QColor& c) {
  auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
  return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}
}  // namespace

double TfrmMain::contrastRatio(const QColor& a, const QColor& b) {
  const double la = luminance(a), lb = luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

void TfrmMain::applyHeaderColours() {
  // The classic colours (navy subject, purple sender, blue recipients)
  // where they read well on the panel; under a palette where they would
  // not (a dark scheme), the palette's link colour, or its text colour.
  const QPalette pal = palette();
  const QColor back = pal.color(QPalette::Active, QPalette::Window);
  for (QLabel* l : {m_hdrSubject, m_hdrFrom, m_hdrTo}) {
    QColor c = l->property(kHeaderColour).value<QColor>();
    if (contrastRatio(c, back) < kMinContrast) c = pal.color(QPalette::Active, QPalette::Link);
    if (contrastRatio(c, back) < kMinContrast) c = pal.color(QPalette::Active, QPalette::WindowText);
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, c);
    l->setPalette(p);
  }
}

void TfrmMain::readPositions() {
  settings::TIniFile ini = options();
  const QRect g = frameGeometry();
  // Left and Top are the outer frame's corner, which is what move() places.
  const int left = static_cast<int>(ini.ReadInteger(keys::kPositions, keys::kLeft, g.x()));
  const int top = static_cast<int>(ini.ReadInteger(keys::kPositions, keys::kTop, g.y()));
  const int h = static_cast<int>(ini.ReadInteger(keys::kPositions, keys::kHeight, height()));
  const int w = static_cast<int>(ini.ReadInteger(keys::kPositions, keys::kWidth, width()));
  move(left, top);
  resize(std::max(w, minimumWidth()), std::max(h, minimumHeight()));
  const int contact = paneSize(ini.ReadInteger(keys::kPositions, keys::kContactPanePanelHeight, 146), 146, height());
  const int leftW = paneSize(ini.ReadInteger(keys::kPositions, keys::kLeftPaneWidth, 181), 181, width());
  const int listH = paneSize(ini.ReadInteger(keys::kPositions, keys::kMessageListHeight, 171), 171, height());
  const int attach = static_cast<int>(ini.ReadInteger(keys::kPositions, keys::kAttachPane, 72));
  m_attachPaneHeight = std::clamp(attach, 20, std::max(20, height() - listH - kMinPaneSize));
  m_leftSplitter->setSizes({std::max(50, height() - contact), contact});
  m_mainSplitter->setSizes({leftW, std::max(50, width() - leftW)});
  m_rightSplitter->setSizes({listH, std::max(50, height() - listH)});
  m_attachSplitter->setSizes({std::max(50, height() - listH - m_attachPaneHeight), m_attachPaneHeight});
}

void TfrmMain::writePositions() {
  settings::TIniFile ini = options();
  // The frame's corner (not the client area's, which sits a title bar
  // lower and would move the window down at every start) and the client
  // size, as readPositions uses them; the normal bounds when maximized.
  const QRect client = normalGeometry().isValid() ? normalGeometry() : geometry();
  const QPoint frameOffset = geometry().topLeft() - frameGeometry().topLeft();
  const QPoint corner = client.topLeft() - frameOffset;
  ini.WriteInteger(keys::kPositions, keys::kLeft, corner.x());
  ini.WriteInteger(keys::kPositions, keys::kTop, corner.y());
  ini.WriteInteger(keys::kPositions, keys::kHeight, client.height());
  ini.WriteInteger(keys::kPositions, keys::kWidth, client.width());
  ini.WriteInteger(keys::kPositions, keys::kContactPanePanelHeight, m_leftSplitter->sizes().value(1));
  ini.WriteInteger(keys::kPositions, keys::kLeftPaneWidth, m_mainSplitter->sizes().value(0));
  ini.WriteInteger(keys::kPositions, keys::kMessageListHeight, m_rightSplitter->sizes().value(0));
  if (m_attachPanel->isVisibleTo(m_attachSplitter) && m_attachSplitter->sizes().value(1) > 0)
    m_attachPaneHeight = m_attachSplitter->sizes().value(1);
  ini.WriteInteger(keys::kPositions, keys::kAttachPane, m_attachPaneHeight);
  ini.WriteString(keys::kContactPane, keys::kLastSelectedGroup, m_contactGroups->currentText().toStdString());
  ini.UpdateFile();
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
  settings::SaveBarLayout(*this, shell::paths().MainWndToolbarFile);
  // 3. Column layout.
  {
    settings::TIniFile ini = options();
    settings::SaveColumnLayout(*m_msgs, ini, keys::kMessageListLayout);
    ini.UpdateFile();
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
  if (options().ReadBool(keys::kOptions, keys::kEmptyTrashOnQuit, false)) {
    store::TQDB* trash = nullptr;
    const TFolderNode* node = SpecialNode(store::SpecialMailbox::Trash);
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
// folder pane

TFolderNode* TfrmMain::focusedFolderNode() const { return ui::TFolderTreeModel::nodeOf(m_folders->currentIndex()); }
QTreeView* TfrmMain::lstFolders() const { return m_folders; }
QTreeView* TfrmMain::lstMsgs() const { return m_msgs; }

bool TfrmMain::recipientsColumn() const { return m_msgModel->recipientsColumn(); }

void TfrmMain::SelectFolderNode(TFolderNode* node) {
  if (!node) return;
  const QModelIndex idx = m_folderModel->indexOf(node);
  m_folders->scrollTo(idx);
  if (m_folders->currentIndex() == idx) {
    lstFoldersChangeNode();
  } else {
    m_folders->setCurrentIndex(idx);
  }
}

TFolderNode* TfrmMain::currentNodeForPath() const {
  const std::string path = m_data.CurrentMailboxPath();
  if (path.empty()) return nullptr;
  TFolderNode* node = nullptr;
  if (m_tree.FindMailboxNode(path, node)) return node;
  TFolderNode* focused = focusedFolderNode();
  return isMailbox(focused) ? focused : nullptr;
}

void TfrmMain::enableFolderCommands(const TFolderNode* node) {
  for (QAction* a : m_folderCmds) a->setEnabled(isFolder(node));
  for (QAction* a : m_mailboxCmds) a->setEnabled(isMailbox(node));
  // "Remove password protection" only where there is one to remove.
  const store::TQDB* db = m_data.CurrentMailbox();
  m_mailboxCmds[5]->setVisible(isMailbox(node) && db && !db->Password().empty());
}

void TfrmMain::lstFoldersChangeNode() {
  try {
    TFolderNode* node = focusedFolderNode();
    if (isMailbox(node)) {
      const int icon = node->icon();
      m_msgModel->setRecipientsColumn(icon == store::kIconUnsent || icon == store::kIconSentItems);
      ClearMessageView(false);
      LoadMailboxIntoList(node->info()->Path);
    } else {
      leaveFullScreen();
      m_data.ReleaseCurrentMailbox();
      ClearMessageView(true);
    }
    enableFolderCommands(focusedFolderNode());
  } catch (const std::exception& e) {
    reportException(e.what(), " has occured in the onChangeNode event of the folder list.");
  }
}

bool TfrmMain::LoadMailboxIntoList(const std::string& path) {
  leaveFullScreen();
  m_data.ReleaseCurrentMailbox();
  m_msgModel->clear();
  if (!m_data.SetCurrentMailbox(path)) {
    SelectFolderNode(RootNode());
    return false;
  }
  const std::string name = std::filesystem::path(path).filename().string();
  setWindowTitle(QString("%1 - [%2]").arg(kTitle, QString::fromStdString(settings::FileNameWithoutExt(name))));
  std::vector<view::cMessageRow> rows;
  const view::cListResult r =
      view::ListMailboxRows(*m_data.CurrentMailbox(), recipientsColumn(), m_fullFrom, rows, paintOnlyPump);
  if (r.failedPosition >= 0)
    shell::errorReporter().ShowError("[MsgListLoader] Cannot retrieve msg index " + std::to_string(r.failedPosition) +
                                     " of file " + path);
  m_msgModel->setRows(std::move(rows));
  if (TFolderNode* node = currentNodeForPath()) m_tree.SetUnreadCount(node, r.unread);
  UpdateMessageTotals();
  settings::FocusFirstRow(*m_msgs);  // the focus change shows the row
  if (m_msgModel->rowCount() == 0) lstMsgsChangeNode();
  return true;
}

// --------------------------------------------------------------------------
// message list

int TfrmMain::focusedRow() const {
  const QModelIndex i = m_msgs->currentIndex();
  return i.isValid() ? i.row() : -1;
}

std::string TfrmMain::focusedKey() const {
  const int row = focusedRow();
  return row < 0 ? std::string() : m_msgModel->rowAt(row).Key;
}

std::vector<int> TfrmMain::selectedRows() const {
  std::vector<int> rows;
  for (const QModelIndex& i : m_msgs->selectionModel()->selectedRows()) rows.push_back(i.row());
  std::sort(rows.begin(), rows.end());
  return rows;
}

void TfrmMain::AddMessageRow(const store::cPV3Message& msg, const std::string& key) {
  // New mail takes its place in the sort order, not the end of the list.
  m_msgModel->insertSorted(view::MakeMessageRow(msg, key, recipientsColumn(), m_fullFrom));
  if (m_msgModel->rowCount() == 1) settings::FocusFirstRow(*m_msgs);
}

void TfrmMain::UpdateMessageTotals() {
  const TFolderNode* node = currentNodeForPath();
  const int unread = node && node->info() ? node->info()->UnreadCount : 0;
  m_panels[3]->setText(QString(" A total of %1 messages, %2 unread.").arg(m_msgModel->rowCount()).arg(unread));
}

void TfrmMain::ClearMessageView(bool resetTitle) {
  m_msgModel->clear();
  lstMsgsChangeNode();
  m_hdrSubject->clear();
  m_hdrFrom->clear();
  m_hdrTo->clear();
  if (resetTitle) setWindowTitle(kTitle);
  m_viewer->Clear();
  setAttachmentsVisible(false);
  UpdateMessageTotals();
}

void TfrmMain::enableMessageCommands(bool haveRow) {
  for (QAction* a : m_messageActions) a->setEnabled(haveRow);
}

void TfrmMain::lstMsgsChangeNode() {
  const int row = focusedRow();
  const bool haveRow = row >= 0;
  if (haveRow) BringMessageToScreen(m_msgModel->rowAt(row).Key);
  enableMessageCommands(haveRow);
  m_markReadTimer->stop();
  if (haveRow && m_markRead) m_markReadTimer->start();
  if (haveRow && m_msgModel->rowAt(row).unread()) {
    SetTrayState(ui::kImgTrayIdle, appTitle());
    if (onAcknowledgeNewMail) onAcknowledgeNewMail();
  }
}

void TfrmMain::MarkReadTimerTimer() {
  m_markReadTimer->stop();
  if (deferWhileMailboxWritten([this] { MarkReadTimerTimer(); })) return;
  if (m_msgs->selectionModel()->selectedRows().size() == 1) MarkSelectedMessages(true);
}

void TfrmMain::MarkSelectedMessages(bool read) {
  m_markReadTimer->stop();
  store::TQDB* db = m_data.CurrentMailbox();
  if (!db) return;
  int changed = 0;
  for (int row : selectedRows()) {
    const view::cMessageRow& r = m_msgModel->rowAt(row);
    if (r.unread() != read) continue;  // already in the wanted state
    store::cPV3Message msg;
    const std::string key = r.Key;
    if (!m_data.FetchMessage(*db, key, -1, true, msg)) continue;
    if (msg.IsRead != read) {
      msg.IsRead = read;
      if (!m_data.ReplaceMessage(*db, key, false, msg)) continue;
      ++changed;
    }
    m_msgModel->setRowIcon(row, view::ReadStateIcon(read, msg.IsHTML));
  }
  if (TFolderNode* node = currentNodeForPath()) m_tree.AddToUnreadCount(node, read ? -changed : changed);
  UpdateMessageTotals();
}

void TfrmMain::TransferSelectedMessages(store::TQDB& target, bool move) {
  store::TQDB* db = m_data.CurrentMailbox();
  if (!db) return;
  std::vector<std::string> keys;
  for (int row : selectedRows()) keys.push_back(m_msgModel->rowAt(row).Key);
  int unreadMoved = 0;
  for (const std::string& key : keys) {
    const int row = m_msgModel->rowOfKey(key);
    if (row < 0) continue;
    const bool unread = m_msgModel->rowAt(row).unread();
    if (!m_data.TransferMessage(*db, target, false, move, key)) continue;
    if (move) {
      m_msgModel->removeRowAt(row);
      if (unread) ++unreadMoved;
    }
  }
  if (move) {
    if (TFolderNode* node = currentNodeForPath()) m_tree.AddToUnreadCount(node, -unreadMoved);
    UpdateMessageTotals();
  }
}

void TfrmMain::RefreshColumnIndexes() {
  for (int i = 0; i < view::kMsgColumnCount; ++i) m_columnPositions[i] = m_msgs->header()->visualIndex(i);
  if (m_keySlot < 0) m_keySlot = view::kMsgColumnCount;
}

bool TfrmMain::ShowMessage(const std::string& mailboxPath, const std::string& key) {
  TFolderNode* node = nullptr;
  if (!m_tree.FindMailboxNode(mailboxPath, node)) return false;
  m_tree.MakeNodeVisible(node);
  if (currentNodeForPath() != node || focusedFolderNode() != node) SelectFolderNode(node);
  const int row = m_msgModel->rowOfKey(key);
  if (row < 0) return false;
  settings::FocusRowAfterRemoval(row, *m_msgs);
  raise();
  activateWindow();
  return true;
}

void TfrmMain::tbDeleteClick() {
  QWidget* f = QApplication::focusWidget();
  if (f == m_contacts) {
    deleteSelectedContacts();
    return;
  }
  if (f && f != m_msgs && f != m_viewer && f != m_folders && f != this && !m_msgs->isAncestorOf(f)) return;
  try {
    store::TQDB* db = m_data.CurrentMailbox();
    if (!db || m_msgs->selectionModel()->selectedRows().isEmpty()) return;
    const int former = focusedRow();
    TFolderNode* node = currentNodeForPath();
    if (node && node == SpecialNode(store::SpecialMailbox::Trash)) {
      std::vector<std::string> keys;
      for (int row : selectedRows()) keys.push_back(m_msgModel->rowAt(row).Key);
      int unread = 0;
      for (const std::string& key : keys) {
        const int row = m_msgModel->rowOfKey(key);
        const bool wasUnread = row >= 0 && m_msgModel->rowAt(row).unread();
        if (!m_data.DeleteMessage(*db, key)) continue;
        m_msgModel->removeRowAt(row);
        if (wasUnread) ++unread;
      }
      m_tree.AddToUnreadCount(node, -unread);
      UpdateMessageTotals();
    } else {
      const TFolderNode* trashNode = SpecialNode(store::SpecialMailbox::Trash);
      store::TQDB* trash = nullptr;
      if (!trashNode || !m_data.OpenMailbox(trashNode->info()->Path, "MainWnd_DeleteButton", trash)) return;
      TransferSelectedMessages(*trash, true);
      m_data.ReleaseMailbox(trash, false);
    }
    settings::FocusRowAfterRemoval(former, *m_msgs);
    if (m_msgModel->rowCount() == 0) ClearMessageView(false);
  } catch (const std::exception& e) {
    reportException(e.what(), " has occured while deleting a message.");
  }
}

void TfrmMain::popMessage_SelectAllClick() {
  QWidget* f = QApplication::focusWidget();
  if (f == m_viewer || m_viewer->isAncestorOf(f)) m_viewer->selectAll();
  else if (f == m_msgs || m_msgs->isAncestorOf(f)) m_msgs->selectAll();
}

// --------------------------------------------------------------------------
// tray, offline, panels

void TfrmMain::SetTrayState(int icon, const QString& tooltip) {
  m_trayIcon = icon;
  m_tray->setIcon(SmallImage(icon));
  m_tray->setToolTip(tooltip);
  // A session ends in the error state once: the user hears of it even
  // with the window hidden or no tray at all.
  if (icon == parlivo::mailops::kTrayError) NotifyMailErrors(tooltip);
}

void TfrmMain::SetOfflineMode(bool value, bool save, bool updateMenu) {
  if (save) {
    settings::TIniFile ini = options();
    ini.WriteBool(keys::kOffline, keys::kWorkOfflineValue, value);
    ini.UpdateFile();
  }
  m_offline = value;
  m_panels[2]->setPixmap(SmallImage(value ? ui::kImgOffline : ui::kImgOnline).pixmap(16, 16));
  m_panels[2]->setToolTip(value ? "Working offline" : "Online");
  if (updateMenu) action("&Work offline")->setChecked(value);
}

bool TfrmMain::ConfirmGoOnline() {
  const bool yes = ask("Working offline",
                       "You are now working offline. To send or receive mail, you will need to return to online "
                       "mode. Would you like to do so now?",
                       false);
  if (yes) SetOfflineMode(false, true, true);
  return yes;
}

void TfrmMain::SetContactPaneVisible(bool value, bool save, bool updateMenu) {
  m_contactPanel->setVisible(value);
  if (save) {
    settings::TIniFile ini = options();
    ini.WriteBool(keys::kMainWndVisibility, keys::kVisContactPane, value);
    ini.UpdateFile();
  }
  if (updateMenu) action("&Contact Pane")->setChecked(value);
}

void TfrmMain::SetHeaderPanelVisible(bool value, bool save, bool updateMenu) {
  m_headersPanel->setVisible(value);
  if (save) {
    settings::TIniFile ini = options();
    ini.WriteBool(keys::kMainWndVisibility, keys::kVisMessageHeaders, value);
    ini.UpdateFile();
  }
  if (updateMenu) action("Message headers")->setChecked(value);
}

void TfrmMain::SetStatusBarVisible(bool value, bool save, bool updateMenu) {
  statusBar()->setVisible(value);
  if (save) {
    settings::TIniFile ini = options();
    ini.WriteBool(keys::kMainWndVisibility, keys::kVisStatusBar, value);
    ini.UpdateFile();
  }
  if (updateMenu) action("&Status bar")->setChecked(value);
}

void TfrmMain::setRetrievalText(const QString& text) {
  m_panels[0]->setText(text);
  m_panels[0]->setToolTip(text);
  m_activityIcon->setVisible(!text.isEmpty());
}

void TfrmMain::setSendingText(const QString& text) { m_panels[1]->setText(text); }

void TfrmMain::StatusBarDblClick(int x) {
  const int p0 = m_panels[0]->geometry().right() + 1;
  const int p1 = m_panels[1]->geometry().right() + 1;
  const int p2 = m_panels[2]->geometry().right() + 1;
  if (x >= p1 && x < p2) {
    SetOfflineMode(!m_offline, true, true);
  } else if (x < p0) {
    if (onShowRetrievalWindow) onShowRetrievalWindow();
  }
}

void TfrmMain::CheckMailTimerTimer() {
  if (m_offline) return;
  if (deferWhileMailboxWritten([this] { CheckMailTimerTimer(); })) return;
  if (onCheckMail) onCheckMail();
}

bool TfrmMain::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseButtonDblClick) {
    for (QLabel* p : m_panels) {
      if (watched == p) {
        auto* me = static_cast<QMouseEvent*>(event);
        StatusBarDblClick(p->mapTo(statusBar(), me->position().toPoint()).x());
        return true;
      }
    }
  }
  if (watched == m_folderViewport && event->type() == QEvent::MouseButtonPress) m_mailboxDragMoves = 0;
  // Del in the contact list while "&Delete" is disabled (no message row).
  if (watched == m_contacts && event->type() == QEvent::KeyPress &&
      static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete && !m_contacts->isPersistentEditorOpen(m_contacts->currentItem())) {
    try {
      deleteSelectedContacts();
    } catch (const std::exception& e) {
      ApplicationEventsException(e.what());
    }
    return true;
  }
  return QMainWindow::eventFilter(watched, event);
}

void TfrmMain::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape && viewerFullScreen()) {
    tbViewFullScreenClick();
    return;
  }
  if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && event->modifiers() == Qt::NoModifier &&
      m_msgs->hasFocus()) {
    tbViewFullScreenClick();
    return;
  }
  QMainWindow::keyPressEvent(event);
}

// --------------------------------------------------------------------------
// drag and drop

void TfrmMain::lstMsgsStartDrag() {
  m_dragSource = focusedFolderNode();
  m_changeNodeDetached = true;
  m_dragging = true;
}

void TfrmMain::lstMsgsEndDrag() {
  if (!m_dragging) return;
  m_dragging = false;
  if (m_dragSource) m_folders->setCurrentIndex(m_folderModel->indexOf(m_dragSource));
  m_changeNodeDetached = false;
}

void TfrmMain::lstFoldersMouseMove(bool leftButton) {
  const TFolderNode* n = focusedFolderNode();
  if (!leftButton || m_dragging || !n || n->icon() != store::kIconMailbox) return;
  if (++m_mailboxDragMoves > 5) {
    m_mailboxDragMoves = 0;
    m_folders->startMailboxDrag();
  }
}

bool TfrmMain::lstFoldersDragOver(const QMimeData* data, TFolderNode* target) const {
  if (!target || !data) return false;
  if (data->hasFormat(ui::kMessageRowsMime)) return isMailbox(target) && target != m_dragSource;
  if (data->hasFormat(ui::kMailboxNodeMime)) {
    TFolderNode* dragged = nullptr;
    const std::string path = data->data(ui::kMailboxNodeMime).toStdString();
    if (!m_tree.FindMailboxNode(path, dragged)) return false;
    return !isMailbox(target) && dragged->parent() != target;
  }
  return false;
}

bool TfrmMain::lstFoldersDragDrop(const QMimeData* data, TFolderNode* target) {
  if (!lstFoldersDragOver(data, target)) {
    lstMsgsEndDrag();
    return false;
  }
  if (data->hasFormat(ui::kMailboxNodeMime)) {
    TFolderNode* dragged = nullptr;
    m_tree.FindMailboxNode(data->data(ui::kMailboxNodeMime).toStdString(), dragged);
    lstMsgsEndDrag();
    return dropMailbox(dragged, target);
  }
  lstMsgsEndDrag();
  store::TQDB* db = nullptr;
  if (!m_data.OpenMailbox(target->info()->Path, "lstFoldersDrag&DropEvent", db)) return false;
  const int former = focusedRow();
  TransferSelectedMessages(*db, true);
  settings::FocusRowAfterRemoval(former, *m_msgs);
  m_data.ReleaseMailbox(db, false);
  if (m_msgModel->rowCount() == 0) ClearMessageView(false);
  return true;
}

bool TfrmMain::dropMailbox(TFolderNode* dragged, TFolderNode* target) {
  if (!dragged || !target || !target->info()) return false;
  const std::string oldPath = dragged->info()->Path;
  const std::string fileName = std::filesystem::path(oldPath).filename().string();
  const std::string caption = dragged->caption();
  if (view::NameTaken(caption, siblingCaptions(target, store::kFolderKindMailbox, nullptr))) {
    shell::errorReporter().ShowError(view::DuplicateNameMessage(caption));
    return false;
  }
  const std::string newPath = settings::IncludeTrailingBackslash(target->info()->Path) + fileName;
  const bool wasFocused = focusedFolderNode() == dragged;
  m_data.ReleaseCurrentMailbox();
  std::string reason;
  if (!view::RenameNoReplace(oldPath, newPath, &reason) && std::filesystem::exists(oldPath)) {
    // The file stays where it was, so the node and the index do too.
    reportException(reason, " has occured while moving a mailbox.");
    lstFoldersChangeNode();
    return false;
  }
  const int unread = dragged->info()->UnreadCount;
  m_tree.RemoveNode(dragged);
  TFolderNode* moved = m_tree.AddMailboxNode(target, newPath);
  m_tree.SetUnreadCount(moved, unread);
  m_tree.MakeNodeVisible(moved);
  if (wasFocused || !focusedFolderNode()) SelectFolderNode(moved);
  else lstFoldersChangeNode();
  return true;
}

// --------------------------------------------------------------------------
// helpers

bool TfrmMain::ask(const QString& title, const QString& text, bool warning) {
  if (questionHook) return questionHook(title, text);
  QMessageBox box(warning ? QMessageBox::Warning : QMessageBox::Question, title, text,
                  QMessageBox::Yes | QMessageBox::No, this);
  return box.exec() == QMessageBox::Yes;
}

QString TfrmMain::askName(const QString& caption, const QString& title, const QString& text) {
  if (nameHook) return nameHook(caption, title, text);
  TfrmNameDialog dlg(caption, title, text, this);
  if (dlg.exec() != QDialog::Accepted) return {};
  return dlg.edtName()->text();
}

void TfrmMain::openUrl(const QUrl& url) {
  if (openUrlHook) {
    openUrlHook(url);
    return;
  }
  // Files (attachments, their folder) go to the desktop's handler; links go
  // through the link routine, which opens web and mail addresses only.
  if (url.isLocalFile()) QDesktopServices::openUrl(url);
  else settings::OpenLink(url.toString());
}

void TfrmMain::reportException(const std::string& what, const char* suffix) {
  shell::errorReporter().ShowError(quoted(what) + suffix);
}
