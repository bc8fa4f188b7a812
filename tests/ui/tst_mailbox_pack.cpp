// Packing a large mailbox from the main window: Compress shows its progress
// and the window keeps running its events meanwhile; closing the window
// while the pack runs stops it, the file stays byte for byte as it was, and
// the window then closes.
#include <QCoreApplication>
#include <QPlainTextEdit>
#include <QProgressDialog>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <thread>

#include "core/settings/ini_file.h"
#include "core/shell/locations.h"
#include "core/shell/logs.h"
#include "core/store/data_main.h"
#include "core/store/pv3_message.h"
#include "core/store/qdb_engine.h"
#include "core/util/write_fault.h"
#include "tests/support/recording_main_prompts.h"
#include "tests/ui/screenshot.h"
#include "ui/main/frm_main.h"
#include "ui/main/mailbox_pack_progress.h"
#include "ui/main/message_list_model.h"
#include "ui/shell/app_context.h"
#include "ui/shell/frm_error_dialog.h"
#include "ui/shell/store_wait.h"

using namespace parlivo;

namespace {

constexpr int kMessages = 1500;

std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

store::cPV3Message message(int i) {
  store::cPV3Message m;
  m.Subject = "message " + std::to_string(i);
  m.From = "Sender <s" + std::to_string(i) + "@example.org>";
  m.IsRead = i % 2 == 0;
  for (int line = 0; line < 220; ++line)
    m.BodyLines.push_back("line " + std::to_string(line) + " of message " + std::to_string(i) +
                          " -- nothing here repeats quite like the line before " + std::to_string(line * i));
  return m;
}

}  // namespace

class TestMailboxPack : public QObject {
  Q_OBJECT
  std::unique_ptr<QTemporaryDir> m_tmp;
  UiErrorReporter m_reporter;
  QStringList m_errors;
  std::unique_ptr<store::TDataMain> m_data;
  parlivo::testing::RecordingMainPrompts m_prompts;
  std::unique_ptr<TfrmMain> m_main;
  std::string m_box;

  // Ticks of a 1 ms timer and what the window showed at them while the
  // command ran.
  struct Watch {
    int ticks = 0;
    int ticksWithDialog = 0;
    int highestValue = 0;
  };

  void openWindow() {
    m_data = std::make_unique<store::TDataMain>(&m_reporter);
    m_main = std::make_unique<TfrmMain>(*m_data, mailops::processSessionContext());
    m_prompts.onQuestion = [](const QString&, const QString&) { return true; };
    m_main->setPrompts(&m_prompts);
    m_main->resize(900, 600);
    m_main->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_main.get()));
    store::TFolderNode* node = nullptr;
    QVERIFY(m_main->folderTree().FindMailboxNode(m_box, node));
    m_main->selectFolderNode(node);
    QCoreApplication::processEvents();
    QCOMPARE(m_main->messageModel()->rowCount(), kMessages);
  }

  // Runs the Compress command with a 1 ms timer watching; `atTick` runs at
  // every tick.
  Watch compress(const std::function<void(Watch&)>& atTick = {}) {
    Watch w;
    QTimer tick;
    tick.setInterval(1);
    QObject::connect(&tick, &QTimer::timeout, [&] {
      ++w.ticks;
      if (QProgressDialog* d = m_main->packProgress().dialog(); d && d->isVisible()) {
        if (++w.ticksWithDialog == 5) maybeScreenshot(*d, "mailbox_pack_progress");
        w.highestValue = std::max(w.highestValue, d->value());
      }
      if (atTick) atTick(w);
    });
    tick.start();
    QAction* a = m_main->action("&Compress mailbox");
    if (a) a->trigger();
    tick.stop();
    return w;
  }

  int filesInMailFolder() const {
    return static_cast<int>(
        std::distance(std::filesystem::directory_iterator(std::filesystem::path(m_box).parent_path()), {}));
  }

 private slots:
  void init() {
    m_tmp = std::make_unique<QTemporaryDir>();
    QVERIFY(m_tmp->isValid());
    const std::string profile = m_tmp->path().toStdString() + "/";
    const std::string mail = profile + "Mail/";
    std::filesystem::create_directories(mail);
    {
      settings::TIniFile ini(profile + "PV35_Options.ini");
      ini.writeString("Locations", "Mail", mail);
      ini.writeBool("Options", "MarkMsgRead", false);
      ini.updateFile();
    }
    shell::loadPaths(profile);
    shell::setErrorReporter(&m_reporter);
    m_errors.clear();
    UiErrorReporter::setDialogHook([this](TfrmErrorDialog& d) { m_errors << d.memMessage()->toPlainText(); });
    m_box = mail + "Big.pvm";
    store::TDataMain data(&m_reporter);
    store::TQDB* db = nullptr;
    QVERIFY(data.OpenMailbox(m_box, "test", db));
    for (int i = 0; i < kMessages; ++i) QVERIFY(data.AddMessage(*db, message(i), "", nullptr));
    QVERIFY(data.ReleaseMailbox(db, false));
  }

  void cleanup() {
    m_main.reset();
    m_data.reset();
    UiErrorReporter::setDialogHook({});
    shell::setErrorReporter(nullptr);
  }

  // Compress writes the mailbox anew, compressed: the progress dialog shows
  // while it runs and goes at the end, timers keep firing all the while,
  // and every message reads back.
  void compressShowsProgressAndKeepsTheWindowRunning() {
    openWindow();
    const auto before = std::filesystem::file_size(m_box);
    const Watch w = compress();
    QVERIFY2(m_errors.isEmpty(), qPrintable(m_errors.join("\n")));
    QVERIFY2(w.ticksWithDialog > 0, "the progress dialog was shown");
    QVERIFY(w.highestValue > 0);
    QVERIFY2(w.ticks > 20, qPrintable(QString("timers ran %1 times during the pack").arg(w.ticks)));
    QVERIFY(!m_main->packProgress().dialog());
    store::TQDB* db = m_data->currentMailbox();
    QVERIFY(db && !db->hasUnsavedChanges());
    QVERIFY2(std::filesystem::file_size(m_box) < before / 2, "written compressed");
    QCOMPARE(filesInMailFolder(), 1);
    m_main->close();
    m_main.reset();
    m_data.reset();
    store::TQDB back;
    back.setFileName(m_box);
    QCOMPARE(back.Count(), kMessages);
    store::TDataMain reader(&m_reporter);
    store::TQDB* engine = nullptr;
    QVERIFY(reader.OpenMailbox(m_box, "test", engine));
    for (int i : {0, 1, kMessages / 2, kMessages - 1}) {
      store::cPV3Message m;
      QVERIFY(reader.FetchMessage(*engine, engine->Key(), i, true, m));
    }
    back.setSaveOnClose(false);
  }

  // Closing the window while Compress runs: the pack stops, the mailbox
  // file is exactly what it was, nothing is left beside it, no error is
  // shown, and the window closes once the pack has stopped.
  void closingDuringAPackLeavesTheOldFile() {
    openWindow();
    const std::string before = readAll(m_box);
    bool asked = false;
    const Watch w = compress([&](Watch& watch) {
      if (!asked && watch.ticksWithDialog > 0) {
        asked = true;
        m_main->close();
      }
    });
    QVERIFY2(asked, "the pack ran long enough to be interrupted");
    QVERIFY2(m_main->isVisible(), "the window waits for the pack to stop");
    QTRY_VERIFY_WITH_TIMEOUT(!m_main->isVisible(), 5000);
    QVERIFY2(m_errors.isEmpty(), qPrintable(m_errors.join("\n")));
    m_main.reset();
    m_data.reset();
    QVERIFY2(readAll(m_box) == before, "the mailbox file is as it was");
    QCOMPARE(filesInMailFolder(), 1);
    Q_UNUSED(w);
  }

  // The mark-read timer fires while the idle checkpoint waits for a slow
  // disk (the flush is held for 300 ms): it does not meet the mailbox being
  // written (which would refuse the change with an error) but marks the
  // message once the commit is done, and the commit holds.
  void aTimerDuringASlowCommitWaitsForIt() {
    {
      settings::TIniFile ini(shell::paths().OptionsFile);
      ini.writeBool("Options", "MarkMsgRead", true);
      ini.writeInteger("Options", "MarkMsgReadTimeout", 0);
      ini.updateFile();
    }
    openWindow();
    auto* model = m_main->messageModel();
    int first = -1, second = -1;
    for (int r = 0; r < model->rowCount() && second < 0; ++r)
      if (model->rowAt(r).unread()) (first < 0 ? first : second) = r;
    QVERIFY(second >= 0);
    QTreeView* list = m_main->lstMsgs();
    list->selectionModel()->setCurrentIndex(list->model()->index(first, 0),
                                            QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    QTRY_VERIFY(!model->rowAt(first).unread());
    store::TQDB* db = m_data->currentMailbox();
    QVERIFY(db && db->hasUnsavedChanges());
    int slowFlushes = 0;
    bool committed = false;
    {
      util::ScopedWriteFault slow([&](util::WriteStep step, const std::string&) {
        if (step == util::WriteStep::Sync) {
          ++slowFlushes;
          std::this_thread::sleep_for(std::chrono::milliseconds(300));
        }
        return 0;
      });
      // The next row becomes current: its mark-read timer is due at once,
      // while the checkpoint below waits.
      QTimer::singleShot(0, [&] {
        list->selectionModel()->setCurrentIndex(
            list->model()->index(second, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
      });
      committed = m_data->checkpointModifiedMailboxes();
    }
    QVERIFY(slowFlushes >= 2);
    QVERIFY(committed);
    QVERIFY2(m_errors.isEmpty(), qPrintable(m_errors.join("\n")));
    QTRY_VERIFY(!model->rowAt(second).unread());
    QVERIFY(m_data->checkpointModifiedMailboxes());
    QVERIFY2(m_errors.isEmpty(), qPrintable(m_errors.join("\n")));
  }

  // A mail session's step that falls due while the idle checkpoint waits
  // for a slow disk runs only once the commit is done.
  void aSessionStepWaitsForAMailboxBeingWritten() {
    openWindow();
    setAppDataModule(m_data.get());
    QTreeView* list = m_main->lstMsgs();
    list->selectionModel()->select(list->model()->index(1, 0),
                                   QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    m_main->MarkSelectedMessages(m_main->messageModel()->rowAt(1).unread());
    QVERIFY(m_data->currentMailbox()->hasUnsavedChanges());
    bool dueWhileBusy = false, ran = false, ranWhileBusy = true;
    {
      util::ScopedWriteFault slow([&](util::WriteStep step, const std::string&) {
        if (step == util::WriteStep::Sync) std::this_thread::sleep_for(std::chrono::milliseconds(200));
        return 0;
      });
      QTimer::singleShot(0, m_main.get(), [&] {
        dueWhileBusy = m_data->anyMailboxBusy();
        ui::runWhenMailboxesIdle(m_main.get(), [&] {
          ran = true;
          ranWhileBusy = m_data->anyMailboxBusy();
        });
      });
      QVERIFY(m_data->checkpointModifiedMailboxes());
    }
    QVERIFY2(dueWhileBusy, "the step fell due during the commit");
    QTRY_VERIFY(ran);
    QVERIFY(!ranWhileBusy);
    setAppDataModule(nullptr);
  }
};

QTEST_MAIN(TestMailboxPack)
#include "tst_mailbox_pack.moc"
