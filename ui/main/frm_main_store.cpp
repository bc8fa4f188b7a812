// How the store's writes meet the main window: the events run while a
// commit waits for the disk, the progress of packs, Compress, and closing
// while a mailbox is being written.
#include <QCoreApplication>
#include <QStatusBar>
#include <QTimer>
#include <exception>
#include <string>

#include "core/shell/logs.h"
#include "core/store/data_main.h"
#include "core/store/qdb_engine.h"
#include "core/view/mailbox_commands.h"
#include "ui/main/frm_main.h"
#include "ui/main/mailbox_pack_progress.h"

using namespace parlivo;

void TfrmMain::installStorePumps() {
  m_packProgress = std::make_unique<ui::MailboxPackProgress>(this);
  // While a write waits for the disk (or a pack copies), timers, network
  // and painting go on; the mailbox being written refuses changes
  // meanwhile. Clicks and keys wait for the write to end, so a command
  // cannot meet a half-written mailbox.
  m_data.setFlushPump([] { QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents); });
  m_data.setPackProgress([this](const std::string& path, int64_t done, int64_t total) {
    if (m_packProgress) m_packProgress->report(path, done, total);
  });
}

void TfrmMain::removeStorePumps() {
  m_data.setPackProgress({});
  m_data.setFlushPump({});
  m_packProgress.reset();
}

// Closing while a mailbox is written (the close arrives through the pump):
// a pack stops at its next step and leaves the old file; a commit runs to
// its end. The close then comes again.
bool TfrmMain::closeWaitsForMailboxes() {
  if (!m_data.anyMailboxBusy()) return false;
  m_data.abortPacks();
  statusBar()->showMessage("Closing when the mailbox has been saved...");
  QTimer::singleShot(50, this, [this] { close(); });
  return true;
}

bool TfrmMain::deferWhileMailboxWritten(std::function<void()> again) {
  if (!m_data.anyMailboxBusy()) return false;
  QTimer::singleShot(250, this, std::move(again));
  return true;
}

void TfrmMain::compressMailbox(store::TQDB& db) {
  // What changed before is committed first: a compression stopped by
  // closing the program then drops only its own work.
  if (!m_data.checkpointMailbox(db)) return;
  bool stopped = false;
  try {
    const std::string error = view::compressMailbox(db);
    if (!error.empty()) {
      m_ctx.errors->ShowError(error);
      return;
    }
    stopped = !m_data.checkpointMailbox(db) && db.packAborted();
  } catch (const store::EQDBAborted&) {
    stopped = true;
  }
  // The file on disk holds every message as it was; the half-done
  // compression is not written at close.
  if (stopped) db.setSaveOnClose(false);
}
