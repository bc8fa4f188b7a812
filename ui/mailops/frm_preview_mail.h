#pragma once
// TfrmPreviewMail ("Preview Mail"): the headers of the mail waiting on one
// account's server, with flags to erase or download messages. The window
// owns the preview session and its timers and shows what the session tells
// it; every button goes to the session. Each row keeps its message number
// (Qt::UserRole of column 0), so sorting the list changes nothing the
// actions do.
//
// Size: "PreviewMailWindow"/"Height","Width" in PV35_Options.ini; the
// toolbar layout: PreviewWndToolbar.ini. The window frees itself when
// closed (WA_DeleteOnClose).
#include <QMainWindow>
#include <functional>
#include <memory>

#include "core/mailops/preview_session.h"

class QComboBox;
class QLabel;
class QPushButton;
class QToolBar;
class QTreeWidget;
class QTreeWidgetItem;

namespace parlivo::mailops::previewkeys {
inline constexpr int kDesignedHeight = 420;
inline constexpr int kDesignedWidth = 640;
}  // namespace parlivo::mailops::previewkeys

class TfrmPreviewMail : public QMainWindow,
                        public parlivo::mailops::PreviewView,
                        public parlivo::mailops::SessionTimers {
  Q_OBJECT
 public:
  // context: the paths and reporter of the window and its session.
  explicit TfrmPreviewMail(parlivo::mailops::SessionContext context, QWidget* parent = nullptr);
  ~TfrmPreviewMail() override;

  // Showing: fills the account list (closes the window when there is none).
  void FormShow();

  parlivo::mailops::TPreviewSession& session() { return *m_session; }
  QComboBox* cmbAccounts() const { return m_accounts; }
  QPushButton* btnFetch() const { return m_fetch; }
  QLabel* lblStatus() const { return m_status; }
  QTreeWidget* lstHeaders() const { return m_list; }
  QToolBar* toolbar() const { return m_bar; }
  QAction* actStop() const { return m_actStop; }
  QAction* actDownload() const { return m_actDownload; }
  QAction* actErase() const { return m_actErase; }
  QAction* actDisconnect() const { return m_actDisconnect; }
  QAction* actHangUp() const { return m_actHangUp; }
  QAction* actClose() const { return m_actClose; }

  // Tests answer the erase question and see the download without a modal
  // loop or a retrieval window.
  std::function<bool()> confirmHook;
  std::function<void(const std::string&, const std::vector<std::string>&)> retrievalHook;

  // The message numbers in the order the list shows them.
  std::vector<uint16_t> listOrder() const;

  // PreviewView
  void setStatus(const std::string& text) override;
  void controlsChanged(const parlivo::mailops::PreviewControls& controls) override;
  void clearRows() override;
  void addRow(const parlivo::mailops::PreviewRow& row) override;
  void updateRow(const parlivo::mailops::PreviewRow& row) override;
  void removeRow(uint16_t number) override;
  bool confirmErase() override;
  void startRetrieval(const std::string& account, const std::vector<std::string>& numbers) override;
  void closeWindow() override;

  // SessionTimers
  void startTimer(int ms, std::function<void()> fn) override;
  void pause(int ms) override;
  parlivo::Pump eventPump() override;

 protected:
  void closeEvent(QCloseEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  void lstHeadersItemClicked(QTreeWidgetItem* item, int column);
  QTreeWidgetItem* itemOf(uint16_t number) const;
  void fillItem(QTreeWidgetItem& item, const parlivo::mailops::PreviewRow& row);
  void saveLayout();

  parlivo::mailops::SessionContext m_ctx;
  std::unique_ptr<parlivo::mailops::TPreviewSession> m_session;
  QComboBox* m_accounts;
  QPushButton* m_fetch;
  QLabel* m_status;
  QTreeWidget* m_list;
  QToolBar* m_bar;
  QAction* m_actStop;
  QAction* m_actDownload;
  QAction* m_actErase;
  QAction* m_actDisconnect;
  QAction* m_actHangUp;
  QAction* m_actClose;
  bool m_saved = false;
};

// "Preview mail....": opens the window and waits until it has closed, the
// main window's other commands blocked meanwhile (application modal).
void showPreviewMail(QWidget* parent, const parlivo::mailops::SessionContext& context);
