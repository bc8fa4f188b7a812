/*
 * Lists the headers of the messages on a server and lets the user flag them for download or
 * erasure. Buttons, keys and clicks are passed to the preview session, which answers by calling
 * the view methods that change rows, status and enabled controls. The session identifies rows by
 * message number, so sorting does not disturb it. Closing also needs the session's consent, and
 * the window size and toolbar layout are saved at that point. showPreviewMail blocks its caller
 * until the window is destroyed.
 */
#include "ui/mailops/frm_preview_mail.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDate>
#include <QEventLoop>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>
#include <QTimer>
#include <QToolBar>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <cmath>
#include <utility>

#include "core/mailops/get_mail_session.h"
#include "core/settings/ini_file.h"
#include "core/settings/setting_keys.h"
#include "core/shell/locations.h"
#include "ui/base/qt_text.h"
#include "ui/base/window_fit.h"
#include "ui/mailops/frm_get_mail.h"
#include "ui/settings/ui_utils.h"
#include "ui/shell/store_wait.h"

namespace keys = parlivo::settings::keys;

using namespace parlivo;
namespace previewkeys = parlivo::mailops::previewkeys;

namespace {

// The order must match the header labels set in the constructor. Column kFlag also carries the
// message number under kNumberRole.
enum Column { kFlag, kSubject, kFrom, kTo, kDate, kSize };
// Where each row keeps its message number, and the value a column sorts by.
constexpr int kNumberRole = Qt::UserRole;
// Set for the flag, date and size columns. A column without it is compared by its text.
constexpr int kSortRole = Qt::UserRole + 1;

// Sorts the date and size columns by value, the rest by text.
class HeaderItem : public QTreeWidgetItem {
 public:
  using QTreeWidgetItem::QTreeWidgetItem;
  bool operator<(const QTreeWidgetItem& other) const override {
    const int col = treeWidget() ? treeWidget()->sortColumn() : 0;
    // Numbers are compared only when both items carry a sort value. Sizes 900 and 10240 then sort
    // in that order, whereas as text "10240" would come before "900".
    const QVariant a = data(col, kSortRole);
    const QVariant b = other.data(col, kSortRole);
    if (a.isValid() && b.isValid()) return a.toDouble() < b.toDouble();
    return text(col).localeAwareCompare(other.text(col)) < 0;
  }
};

// The date part of a date-time value in the short date format; 0 is
// 30 December 1899 like any other day.
QString shortDate(double days) {
  // The whole part counts days from the base date and the fraction is the time of day, which is
  // dropped: 2.75 becomes 2 and gives 1 January 1900.
  const QDate day = QDate(1899, 12, 30).addDays(static_cast<qint64>(std::floor(days)));
  return QLocale().toString(day, QLocale::ShortFormat);
}

}  // namespace

TfrmPreviewMail::TfrmPreviewMail(mailops::SessionContext context, QWidget* parent)
    : QMainWindow(parent, Qt::Window), m_ctx(std::move(context)) {
  setObjectName("frmPreviewMail");
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle("Preview Mail");

  auto* central = new QWidget(this);
  auto* prompt = new QLabel("Please select an account:", central);
  m_accounts = new QComboBox(central);
  m_accounts->setObjectName("cmbAccounts");
  m_accounts->setMinimumWidth(180);
  m_fetch = new QPushButton("&Fetch headers", central);
  m_fetch->setObjectName("btnFetch");
  m_fetch->setDefault(true);
  m_fetch->setAutoDefault(true);
  m_status = new QLabel("Not connected.", central);
  m_status->setObjectName("lblStatus");
  auto* top = new QHBoxLayout;
  top->addWidget(prompt);
  top->addWidget(m_accounts);
  top->addWidget(m_fetch);
  top->addStretch(1);

  m_list = new QTreeWidget(central);
  m_list->setObjectName("lstHeaders");
  m_list->setRootIsDecorated(false);
  m_list->setHeaderLabels({"", " Subject", " From", " To", " Date", " Size"});
  m_list->setSortingEnabled(true);
  m_list->sortByColumn(-1, Qt::AscendingOrder);  // fetch order until a header is clicked
  m_list->setSelectionMode(QAbstractItemView::SingleSelection);
  m_list->setAllColumnsShowFocus(true);
  m_list->header()->resizeSection(kFlag, 30);
  m_list->header()->resizeSection(kSubject, 190);
  m_list->header()->resizeSection(kFrom, 150);
  m_list->header()->resizeSection(kTo, 110);
  m_list->header()->resizeSection(kDate, 90);

  auto* layout = new QVBoxLayout(central);
  layout->addLayout(top);
  layout->addWidget(m_status);
  layout->addWidget(m_list, 1);
  setCentralWidget(central);

  m_bar = new QToolBar("Preview toolbar", this);
  m_bar->setObjectName("PreviewToolbar");
  m_bar->setToolButtonStyle(Qt::ToolButtonTextOnly);
  addToolBar(Qt::BottomToolBarArea, m_bar);
  auto action = [this](const char* text, const char* name) {
    QAction* a = m_bar->addAction(text);
    a->setObjectName(name);
    // A toolbar button shows its text without the mnemonic and does not
    // answer Alt+letter by itself; the action does.
    a->setShortcut(QKeySequence::mnemonic(QString::fromUtf8(text)));
    a->setShortcutContext(Qt::WindowShortcut);
    return a;
  };
  m_actStop = action("&Stop", "actStop");
  m_actDownload = action("&Download Selected", "actDownload");
  m_actErase = action("&Erase Selected", "actErase");
  m_actDisconnect = action("D&isconnect", "actDisconnect");  // Alt+D is Download
  m_actHangUp = action("&Hang Up DUN", "actHangUp");
  m_actClose = action("&Close", "actClose");

  // The session receives this window as its view and its timers, so the widgets and actions its
  // calls touch are created before it.
  m_session = std::make_unique<mailops::TPreviewSession>(*this, *this, m_ctx);
  // Brings the buttons into line with the session's starting state before the user can press
  // anything.
  controlsChanged(m_session->controls());

  connect(m_fetch, &QPushButton::clicked, this,
          [this] { m_session->fetchHeaders(m_accounts->currentText().toStdString()); });
  // A main window has no default button of its own: Enter presses "Fetch
  // headers" as it would in a dialog.
  for (int key : {Qt::Key_Return, Qt::Key_Enter}) {
    // The shortcut goes through click(), so Enter takes the same path as the mouse, and it does
    // nothing while the session has fetching disabled.
    auto* enter = new QShortcut(QKeySequence(key), this);
    enter->setContext(Qt::WindowShortcut);
    connect(enter, &QShortcut::activated, this, [this] {
      if (m_fetch->isEnabled() && m_fetch->isVisible()) m_fetch->click();
    });
  }
  connect(m_actStop, &QAction::triggered, this, [this] { m_session->Stop(); });
  // Passes the numbers in the order now on screen, which differs from the fetch order once a
  // column has been sorted.
  connect(m_actDownload, &QAction::triggered, this, [this] { m_session->downloadSelected(listOrder()); });
  connect(m_actErase, &QAction::triggered, this, [this] { m_session->eraseSelected(); });
  connect(m_actDisconnect, &QAction::triggered, this, [this] { m_session->Disconnect(); });
  connect(m_actHangUp, &QAction::triggered, this, [this] { m_session->hangUpDUN(); });
  connect(m_actClose, &QAction::triggered, this, [this] { m_session->Close(); });
  connect(m_list, &QTreeWidget::itemClicked, this, &TfrmPreviewMail::lstHeadersItemClicked);
  // Ctrl+A flags every row instead of selecting them.
  m_list->installEventFilter(this);

  // Reads the size that saveLayout wrote. A missing entry gives the designed size, and so does a
  // stored value of zero or less.
  settings::TIniFile options(m_ctx.paths->OptionsFile);
  const int h = static_cast<int>(
      options.readInteger(keys::kPreviewMailWindow, keys::kHeight, previewkeys::kDesignedHeight));
  const int w = static_cast<int>(
      options.readInteger(keys::kPreviewMailWindow, keys::kWidth, previewkeys::kDesignedWidth));
  resize(w > 0 ? w : previewkeys::kDesignedWidth, h > 0 ? h : previewkeys::kDesignedHeight);
  // Runs after resize() so that it works on the restored size, which may come from a larger
  // screen.
  parlivo::ui::fitToScreen(*this);
  // The toolbar must already be in the window for its saved layout to be applied.
  settings::loadBarLayout(*this, m_ctx.paths->PreviewWndToolbarFile);
}

// Ends the session while this object is still a complete TfrmPreviewMail and its child widgets
// exist, since the session holds references to it.
TfrmPreviewMail::~TfrmPreviewMail() { m_session.reset(); }

// Call it after show(). Asking the session for the accounts can close the window, so a caller has
// to check for that afterwards, as showPreviewMail does.
void TfrmPreviewMail::FormShow() {
  m_accounts->clear();
  for (const std::string& name : m_session->accountsForShowing()) m_accounts->addItem(q(name));
  if (m_accounts->count() > 0) m_accounts->setCurrentIndex(0);
}

// Walks the rows from top to bottom as sorted and reads the stored number of each, not its
// position.
std::vector<uint16_t> TfrmPreviewMail::listOrder() const {
  std::vector<uint16_t> out;
  for (int i = 0; i < m_list->topLevelItemCount(); ++i)
    out.push_back(static_cast<uint16_t>(m_list->topLevelItem(i)->data(kFlag, kNumberRole).toUInt()));
  return out;
}

void TfrmPreviewMail::setStatus(const std::string& text) {
  m_status->setText(q(text));
  // repaint() draws at once. A plain update would wait for the event loop, which may not run while
  // the session is busy.
  m_status->repaint();
}

// Hang Up and Close are not touched here, so they stay usable whatever state the session reports.
void TfrmPreviewMail::controlsChanged(const mailops::PreviewControls& c) {
  m_accounts->setEnabled(c.accountList);
  m_fetch->setEnabled(c.fetchHeaders);
  m_actStop->setEnabled(c.stop);
  m_actDownload->setEnabled(c.download);
  m_actErase->setEnabled(c.erase);
  m_actDisconnect->setEnabled(c.disconnect);
}

void TfrmPreviewMail::clearRows() { m_list->clear(); }

// Shared by addRow and updateRow. It writes the flag and the number and leaves the texts alone, so
// an update changes nothing but the flag column.
void TfrmPreviewMail::fillItem(QTreeWidgetItem& item, const mailops::PreviewRow& row) {
  // The check box shows the flag; "1"/"0" is kept for sorting by the column.
  item.setData(kFlag, kSortRole, row.flagged ? 1 : 0);
  item.setCheckState(kFlag, row.flagged ? Qt::Checked : Qt::Unchecked);
  item.setData(kFlag, kNumberRole, row.number);
}

void TfrmPreviewMail::addRow(const mailops::PreviewRow& row) {
  // The item is filled completely before it joins the list, so that sorting finds its texts and
  // sort values in place.
  auto* item = new HeaderItem;
  item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);  // clicks toggle through the session
  fillItem(*item, row);
  item->setText(kSubject, q(row.Subject));
  item->setText(kFrom, q(row.From));
  item->setText(kTo, q(row.SendTo));
  item->setText(kDate, shortDate(row.date));
  item->setData(kDate, kSortRole, row.date);
  item->setText(kSize, QString::number(row.size));
  item->setData(kSize, kSortRole, row.size);
  item->setTextAlignment(kSize, Qt::AlignRight | Qt::AlignVCenter);
  m_list->addTopLevelItem(item);
}

// Searches by the stored number because a row's position changes with sorting. Returns null when
// no row has that number.
QTreeWidgetItem* TfrmPreviewMail::itemOf(uint16_t number) const {
  for (int i = 0; i < m_list->topLevelItemCount(); ++i) {
    QTreeWidgetItem* item = m_list->topLevelItem(i);
    if (item->data(kFlag, kNumberRole).toUInt() == number) return item;
  }
  return nullptr;
}

void TfrmPreviewMail::updateRow(const mailops::PreviewRow& row) {
  // An update for a number that is not in the list is ignored.
  if (QTreeWidgetItem* item = itemOf(row.number)) fillItem(*item, row);
}

// Deleting an item also takes it out of the tree, and deleting the null of an unknown number does
// nothing.
void TfrmPreviewMail::removeRow(uint16_t number) { delete itemOf(number); }

void TfrmPreviewMail::lstHeadersItemClicked(QTreeWidgetItem* item, int) {
  // A click in any column toggles the flag. The check box changes when the session calls
  // updateRow, so the list shows the session's state and not its own.
  if (item) m_session->toggleFlag(static_cast<uint16_t>(item->data(kFlag, kNumberRole).toUInt()));
}

bool TfrmPreviewMail::confirmErase() {
  if (confirmHook) return confirmHook();
  // No is the default button, so pressing Enter straight away erases nothing.
  return QMessageBox::warning(this, "Delete Confirmation",
                              "Are you certain you wish to delete the selected messages from the server?",
                              QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes;
}

// The three flags passed to StartMailCheck mean: offer a new account if there is none, show the
// window, and ask before going online.
void TfrmPreviewMail::startRetrieval(const std::string& account, const std::vector<std::string>& numbers) {
  if (retrievalHook) {
    retrievalHook(account, numbers);
    return;
  }
  // The downloads are a check like any other: the after-check actions follow.
  StartMailCheck(m_ctx, account, numbers, true, false, true, mailops::defaultAfterCheckActions());
}

void TfrmPreviewMail::closeWindow() { close(); }

void TfrmPreviewMail::startTimer(int ms, std::function<void()> fn) {
  // Bound to the window: a step of a window that is gone never runs.
  // It waits while a mailbox is being written (ui/shell/store_wait.h).
  QTimer::singleShot(ms, this, [this, fn = std::move(fn)] { parlivo::ui::runWhenMailboxesIdle(this, fn); });
}

// Waits without freezing the window: a local event loop runs until the timer ends it. Clicks and
// close requests can therefore arrive during the wait.
void TfrmPreviewMail::pause(int ms) {
  repaint();
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

Pump TfrmPreviewMail::eventPump() {
  // Handles waiting events for at most about 20 ms, so a steady stream of them cannot hold up the
  // session for long.
  return [] { QCoreApplication::processEvents(QEventLoop::AllEvents, 20); };
}

void TfrmPreviewMail::saveLayout() {
  // Writes once per window, even if a second close event arrives.
  if (m_saved) return;
  m_saved = true;
  settings::TIniFile options(m_ctx.paths->OptionsFile);
  const QSize saved = parlivo::ui::sizeToSave(*this, size());
  options.writeInteger(keys::kPreviewMailWindow, keys::kHeight, saved.height());
  options.writeInteger(keys::kPreviewMailWindow, keys::kWidth, saved.width());
  options.updateFile();
  settings::saveBarLayout(*this, m_ctx.paths->PreviewWndToolbarFile);
}

bool TfrmPreviewMail::eventFilter(QObject* watched, QEvent* e) {
  if (watched == m_list && e->type() == QEvent::KeyPress &&
      static_cast<QKeyEvent*>(e)->matches(QKeySequence::SelectAll)) {
    // Returning true stops the key here. Otherwise the list would go on to handle Ctrl+A itself.
    m_session->flagAll();
    return true;
  }
  return QMainWindow::eventFilter(watched, e);
}

void TfrmPreviewMail::closeEvent(QCloseEvent* e) {
  // Inside a POP3 call the session closes the window once the call returns.
  if (!m_session->closeRequested()) {
    e->ignore();
    return;
  }
  // Reached only once the session has agreed to close, so a refused attempt saves nothing.
  saveLayout();
  e->accept();
}

void showPreviewMail(QWidget* parent, const mailops::SessionContext& context) {
  QPointer<TfrmPreviewMail> window = new TfrmPreviewMail(context, parent);
  // Set before show(), because a change of modality does not take effect on a window that is
  // already visible.
  window->setWindowModality(Qt::ApplicationModal);
  window->show();
  window->FormShow();
  // FormShow may have closed the window. Its deletion would then be queued at this level, and an
  // inner event loop does not carry that out, so waiting below for destroyed would not end.
  if (window.isNull() || !window->isVisible()) return;
  QEventLoop loop;
  // Waits for destruction rather than for hiding, so the window and its session are gone when the
  // caller continues.
  QObject::connect(window.data(), &QObject::destroyed, &loop, &QEventLoop::quit);
  loop.exec();
}
