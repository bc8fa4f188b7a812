/*
 * Runs a message search on the window's own thread and shows the hits as rows. The Begin button
 * leads to SearchMailbox or SearchFolder according to the chosen node; folders are walked
 * recursively and each mailbox adds to m_hits, from which the rows are built once the search is
 * over. Between batches of messages pump lets Qt handle events, so clicks on Stop or Close arrive
 * in the middle of a search. Those handlers only set m_stop and m_closeAfter, and the search acts
 * on them as it unwinds.
 */
#include "ui/main/frm_find_message.h"

#include <dirent.h>
#include <sys/stat.h>

#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <cerrno>

#include "core/settings/ini_file.h"
#include "core/settings/setting_keys.h"
#include "core/settings/text_utils.h"
#include "core/shell/error_text.h"
#include "core/shell/locations.h"
#include "core/shell/logs.h"
#include "core/store/data_main.h"
#include "core/store/folder_tree.h"
#include "core/util/file_io.h"
#include "ui/base/small_images.h"
#include "ui/base/window_fit.h"
#include "ui/main/frm_main.h"
#include "ui/main/view_format.h"

using namespace parlivo;
using parlivo::store::TFolderNode;
namespace keys = parlivo::settings::keys;

namespace {

// Tree items carry a path and a kind; result rows carry the mailbox path and the message key that
// showMessage needs.
constexpr int kRolePath = Qt::UserRole;
constexpr int kRoleKind = Qt::UserRole + 1;
constexpr int kRoleKey = Qt::UserRole + 2;

// Copies a node and everything below it, keeping texts and numbers instead of node pointers, so
// the copy does not depend on the nodes staying alive. A node without info gets no path or kind.
QTreeWidgetItem* copyNode(const TFolderNode* node) {
  auto* item = new QTreeWidgetItem({QString::fromStdString(node->caption())});
  item->setIcon(0, ui::smallImage(node->icon()));
  if (node->info()) {
    item->setData(0, kRolePath, QString::fromStdString(node->info()->Path));
    item->setData(0, kRoleKind, node->info()->Kind);
  }
  for (size_t i = 0; i < node->childCount(); ++i) item->addChild(copyNode(node->child(i)));
  return item;
}

// Returns the part from the last dot on, in lower case: "Inbox.PVM" gives ".pvm", and a name
// without a dot gives an empty string.
std::string lowerExt(const std::string& name) {
  const size_t dot = name.rfind('.');
  return dot == std::string::npos ? std::string() : settings::lowerAscii(name.substr(dot));
}

}  // namespace

TfrmFindMessage::TfrmFindMessage(TfrmMain& main) : QDialog(&main), m_main(main) {
  setObjectName("frmFindMessage");
  setWindowTitle("Find Message");
  setWindowFlag(Qt::Window);
  setMinimumSize(389, 476);
  auto* top = new QVBoxLayout(this);
  auto* form = new QGridLayout;
  form->addWidget(new QLabel("&Search for", this), 0, 0);
  m_text = new QLineEdit(this);
  form->addWidget(m_text, 0, 1);
  // The label was created inside the addWidget call, so it is fetched back from the grid. As its
  // buddy, the text field gets the focus from the label's shortcut key.
  qobject_cast<QLabel*>(form->itemAtPosition(0, 0)->widget())->setBuddy(m_text);
  top->addLayout(form);
  m_case = new QCheckBox("Perform a case sensitive search", this);
  top->addWidget(m_case);
  auto* fields = new QGroupBox("Look in", this);
  auto* fl = new QHBoxLayout(fields);
  m_subject = new QCheckBox("Subject", fields);
  m_subject->setChecked(true);
  m_author = new QCheckBox("Message author", fields);
  m_body = new QCheckBox("Body of the email", fields);
  fl->addWidget(m_subject);
  fl->addWidget(m_author);
  fl->addWidget(m_body);
  top->addWidget(fields);
  top->addWidget(new QLabel("Start in folder:", this));
  m_tree = new QTreeWidget(this);
  m_tree->setObjectName("lstFolders");
  m_tree->setHeaderHidden(true);
  top->addWidget(m_tree, 2);
  auto* buttons = new QHBoxLayout;
  m_begin = new QPushButton("&Begin search", this);
  m_begin->setDefault(true);
  m_stopButton = new QPushButton("Stop", this);
  m_stopButton->setEnabled(false);
  m_close = new QPushButton("&Close", this);
  buttons->addWidget(m_begin);
  buttons->addWidget(m_stopButton);
  buttons->addStretch();
  buttons->addWidget(m_close);
  top->addLayout(buttons);
  m_progress = new QLabel(this);
  m_progress->setTextFormat(Qt::PlainText);
  top->addWidget(m_progress);
  m_results = new QTreeWidget(this);
  m_results->setObjectName("ResultsList");
  m_results->setRootIsDecorated(false);
  // Equal row heights spare the view from measuring each row, which matters with many hits.
  m_results->setUniformRowHeights(true);
  m_results->setHeaderLabels({" Folder", " Subject", " Author", " Date"});
  m_results->header()->resizeSection(0, 90);
  m_results->header()->resizeSection(1, 130);
  m_results->header()->resizeSection(2, 90);
  m_results->setSortingEnabled(true);
  m_results->sortByColumn(0, Qt::DescendingOrder);
  top->addWidget(m_results, 3);

  connect(m_text, &QLineEdit::textChanged, this, &TfrmFindMessage::edtCriteriaChange);
  for (QCheckBox* c : {m_subject, m_author, m_body})
    connect(c, &QCheckBox::toggled, this, &TfrmFindMessage::edtCriteriaChange);
  connect(m_begin, &QPushButton::clicked, this, &TfrmFindMessage::btnBeginSearchClick);
  // Only raises the flag. The click is delivered by pump while the search is still on the call
  // stack, and the search stops when it next looks at the flag.
  connect(m_stopButton, &QPushButton::clicked, this, [this] { m_stop = true; });
  connect(m_close, &QPushButton::clicked, this, &TfrmFindMessage::close);
  // Results open only when no search is running, since the main window's commands are disabled
  // until then.
  connect(m_results, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) {
    if (m_running || !item) return;
    m_main.showMessage(item->data(0, kRolePath).toString().toStdString(),
                       item->data(0, kRoleKey).toString().toStdString());
  });
  copyTree();
  edtCriteriaChange();

  settings::TIniFile ini(shell::paths().OptionsFile);
  // Left and Top are the frame's corner (as for the main window), so the
  // window can be kept wholly on the screen, title bar included.
  resize(std::max(389, static_cast<int>(ini.readInteger(keys::kFindWnd, keys::kWidth, 389))),
         std::max(476, static_cast<int>(ini.readInteger(keys::kFindWnd, keys::kHeight, 476))));
  move(static_cast<int>(ini.readInteger(keys::kFindWnd, keys::kLeft, 34)),
       static_cast<int>(ini.readInteger(keys::kFindWnd, keys::kTop, 20)));
  // Comes after both resize and move, because it has to judge the final size and place.
  parlivo::ui::fitToScreen(*this);
}

TfrmFindMessage::~TfrmFindMessage() { m_stop = true; }

// Selects the root, so a search covers the whole tree unless another start is chosen. Without a
// root the tree stays empty and a search ends with no hits.
void TfrmFindMessage::copyTree() {
  if (const TFolderNode* root = m_main.rootNode()) {
    m_tree->addTopLevelItem(copyNode(root));
    m_tree->expandAll();
    m_tree->setCurrentItem(m_tree->topLevelItem(0));
  }
}

// Begin needs a text, at least one field to look in and no search under way. It is called again
// whenever one of these changes.
void TfrmFindMessage::edtCriteriaChange() {
  m_begin->setEnabled(!m_running && !m_text->text().isEmpty() &&
                      (m_subject->isChecked() || m_author->isChecked() || m_body->isChecked()));
}

// Called from the running search. The hook runs on each call, but the label and the events wait
// until 30 ms have passed: after a pump at 100 ms, a call at 120 returns early and one at 130 goes
// through.
void TfrmFindMessage::pump() {
  if (progressHook) progressHook();
  // Events run at most every 30 ms: often enough for the Stop button and
  // painting, rarely enough to cost nothing against the reading.
  static QElapsedTimer clock;
  if (!clock.isValid()) clock.start();
  if (clock.elapsed() - m_lastPump < 30) return;
  // Noted before the events run, so the time spent handling them counts toward the next interval.
  m_lastPump = clock.elapsed();
  m_progress->setText(QString("Searching... %1 messages read, %2 found").arg(m_records).arg(m_hits.size()));
  QCoreApplication::processEvents();
}

// Runs the whole search before it returns. The steps after it rely on their order: commands back
// on, rows filled, m_running cleared, then a postponed close.
void TfrmFindMessage::btnBeginSearchClick() {
  // Events handled by pump could call this again during a search, and code can call it directly
  // while the button is disabled.
  if (m_running || !m_begin->isEnabled()) return;
  view::cSearchCriteria c;
  c.Text = m_text->text().toStdString();
  c.caseSensitive = m_case->isChecked();
  c.Subject = m_subject->isChecked();
  c.Author = m_author->isChecked();
  c.Body = m_body->isChecked();
  m_matcher = std::make_unique<view::cMessageMatcher>(c);
  setWindowTitle("Find Message - Search in progress...");
  m_results->clear();
  m_hits.clear();
  m_records = 0;
  // A Stop from an earlier search would otherwise end this one before its first mailbox.
  m_stop = false;
  m_running = true;
  m_begin->setEnabled(false);
  m_stopButton->setEnabled(true);
  m_main.setCommandsEnabled(false);
  QTreeWidgetItem* start = m_tree->currentItem();
  if (start) {
    const std::string path = start->data(0, kRolePath).toString().toStdString();
    // A mailbox is searched alone. Any other node is taken as a folder, whose path gets its
    // trailing separator because SearchFolder appends entry names directly to it.
    if (start->data(0, kRoleKind).toInt() == store::kFolderKindMailbox)
      SearchMailbox(path);
    else
      SearchFolder(settings::IncludeTrailingBackslash(path));
  }
  m_main.setCommandsEnabled(true);
  QList<QTreeWidgetItem*> items;
  items.reserve(static_cast<qsizetype>(m_hits.size()));
  for (const Hit& h : m_hits) {
    auto* item = new QTreeWidgetItem({h.folder, h.subject, h.author, h.date});
    item->setIcon(0, ui::smallImage(h.icon));
    item->setData(0, kRolePath, QString::fromStdString(h.path));
    item->setData(0, kRoleKey, QString::fromStdString(h.key));
    items << item;
  }
  // Sorting is off while the rows go in, so the insertion does not have to keep them in order.
  // Afterwards the list returns to folder order, even if another column was chosen after the last
  // search.
  m_results->setSortingEnabled(false);
  m_results->addTopLevelItems(items);
  m_results->setSortingEnabled(true);
  m_results->sortByColumn(0, Qt::DescendingOrder);
  for (int c = 0; c < 4; ++c) m_results->resizeColumnToContents(c);
  // Closing the window during a search sets the same flag, so that also counts as stopped.
  const bool stopped = m_stop;
  setWindowTitle("Find Message - Search Done");
  m_progress->setText(QString("%1 messages read, %2 found%3")
                          .arg(m_records)
                          .arg(m_hits.size())
                          .arg(stopped ? " (stopped)" : ""));
  // Must come before the two calls below: edtCriteriaChange keeps Begin disabled while it is true,
  // and closeEvent would refuse the close again.
  m_running = false;
  m_stopButton->setEnabled(false);
  edtCriteriaChange();
  if (m_closeAfter) close();
}

// Reads the complete listing and closes the directory before going into any entry, so deep folder
// trees do not hold one open directory per level. A folder that cannot be opened is reported and
// skipped, and the search goes on with its siblings.
void TfrmFindMessage::SearchFolder(const std::string& folderPath) {
  DIR* dir = opendir(folderPath.c_str());
  if (!dir) {
    // Read before anything else can change it.
    const std::string reason = util::errnoText(errno);
    shell::errorReporter().ShowError(shell::errorWhile(reason, "scanning the folder '" + folderPath + "'"));
    return;
  }
  // Entries in the order the file system gives them.
  std::vector<std::pair<std::string, bool>> entries;
  while (dirent* e = readdir(dir)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    bool isDir = e->d_type == DT_DIR;
    // Some file systems do not report a type, and a link reports only that it is a link. stat
    // follows the link, so a link to a folder counts as a folder; if stat fails, the entry counts
    // as a file.
    if (e->d_type == DT_UNKNOWN || e->d_type == DT_LNK) {
      struct stat st {};
      isDir = stat((folderPath + name).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    }
    entries.emplace_back(name, isDir);
  }
  closedir(dir);
  for (const auto& [name, isDir] : entries) {
    if (m_stop) return;
    // The mailbox extension matches in either case, the folder extension only exactly as written.
    // The length test leaves out a directory whose name is nothing but the extension: "Work.FLD"
    // has 8 characters and is compared from position 4.
    if (!isDir && lowerExt(name) == store::kMailboxExtension) {
      SearchMailbox(folderPath + name);
    } else if (isDir && name.size() > 4 && name.compare(name.size() - 4, 4, store::kFolderExtension) == 0) {
      SearchFolder(folderPath + name + "/");
    }
  }
}

// Searches one mailbox and adds its hits to m_hits. A mailbox that the tree does not know or that
// cannot be opened is passed over, and the search continues with the next.
void TfrmFindMessage::SearchMailbox(const std::string& path) {
  if (m_stop) return;
  TFolderNode* node = nullptr;
  if (!m_main.folderTree().FindMailboxNode(path, node)) return;  // unknown to the tree
  store::TQDB* db = nullptr;
  if (!m_main.data().OpenMailbox(path, "FindMessageWindow", db)) return;
  // Errors are caught here so that the mailbox opened above is released in this case too, and the
  // remaining mailboxes are still searched.
  try {
    const QString folder = QString::fromStdString(node->caption());
    const int icon = node->icon();
    const int base = m_records;
    int seen = 0;
    const int read = view::searchMailboxRecords(
        *db, *m_matcher,
        [&](const store::cPV3Message& msg, const std::string& key, int matches) {
          // A message that matches in two fields gives two rows with the same content.
          for (int i = 0; i < matches; ++i)
            m_hits.push_back({folder, QString::fromStdString(msg.Subject),
                              QString::fromStdString(settings::SenderName(msg.From)),
                              ui::dateTimeText(msg.DateTime), icon, path, key});
        },
        [&] {
          // Each progress call counts as 64 messages, an interim figure for the label. With 100
          // read before this mailbox, two calls show 164 and 228; if the mailbox turns out to hold
          // 150, the line after the search sets the exact 250.
          seen += 64;
          m_records = base + seen;
          pump();
        },
        &m_stop);
    m_records = base + read;
  } catch (const std::exception& e) {
    shell::errorReporter().ShowError(shell::errorWhile(e.what(), "scanning the mailbox '" + path + "'"));
  }
  m_main.data().ReleaseMailbox(db, false);
}

// The size is taken without the frame and the corner with it, because the constructor gives them
// back to resize and move, which use just those measures.
void TfrmFindMessage::saveBounds() {
  settings::TIniFile ini(shell::paths().OptionsFile);
  const QRect g = geometry();
  const QPoint corner = frameGeometry().topLeft();
  const QSize saved = parlivo::ui::sizeToSave(*this, g.size());
  ini.writeInteger(keys::kFindWnd, keys::kHeight, saved.height());
  ini.writeInteger(keys::kFindWnd, keys::kWidth, saved.width());
  ini.writeInteger(keys::kFindWnd, keys::kLeft, corner.x());
  ini.writeInteger(keys::kFindWnd, keys::kTop, corner.y());
  ini.updateFile();
}

// A close during a search arrives through pump, with the search still on the call stack. It is
// refused for now, and btnBeginSearchClick calls close again at its end. Bounds are saved only
// when the close goes through.
void TfrmFindMessage::closeEvent(QCloseEvent* event) {
  if (m_running) {
    // The search unwinds first; the window closes when it has.
    m_stop = true;
    m_closeAfter = true;
    event->ignore();
    return;
  }
  saveBounds();
  event->accept();
}

// QDialog calls this for the Escape key. Passing it to close gives Escape the same handling as the
// Close button. closeEvent does not call QDialog's version, which would lead back here.
void TfrmFindMessage::reject() { close(); }
