// Usage: bench_store_mark_read <work folder> [records]
// The main window on a mailbox of 100,000 messages: one unread message is
// marked read through the window, then the idle checkpoint runs as the
// program's idle timer runs it. A 1 ms timer in the same event loop records
// the longest time between two of its events while the checkpoint runs:
// that is how long the window could not handle events. Prints BENCH lines.
#include <QApplication>
#include <QElapsedTimer>
#include <QItemSelectionModel>
#include <QTimer>
#include <QTreeView>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/mailops/session_context.h"
#include "core/settings/ini_file.h"
#include "core/shell/locations.h"
#include "core/store/data_main.h"
#include "ui/main/frm_main.h"
#include "ui/main/message_list_model.h"

using namespace parlivo;

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <work folder> [records]\n", argv[0]);
    return 2;
  }
  const std::string dir = std::filesystem::absolute(argv[1]).string() + "/";
  const int records = argc > 2 ? std::atoi(argv[2]) : 100000;
  const std::string mail = dir + "Mail/";
  std::filesystem::create_directories(mail);
  {
    settings::TIniFile ini(dir + "PV35_Options.ini");
    ini.writeString("Locations", "Mail", mail);
    ini.writeBool("Options", "MarkMsgRead", false);
    ini.updateFile();
  }
  shell::loadPaths(dir);
  const std::string path = mail + "Big.pvm";
  const std::string fill = std::string(FILL_TOOL) + " fill '" + path + "' " + std::to_string(records);
  if (std::system(fill.c_str()) != 0) return 1;
  const auto sizeBefore = std::filesystem::file_size(path);

  store::TDataMain data;
  TfrmMain main(data, parlivo::mailops::processSessionContext());
  main.resize(1000, 700);
  main.show();
  QCoreApplication::processEvents();
  store::TFolderNode* big = nullptr;
  if (!main.folderTree().FindMailboxNode(path, big)) return 1;
  main.selectFolderNode(big);
  QCoreApplication::processEvents();
  if (main.messageModel()->rowCount() != records) {
    std::fprintf(stderr, "listed %d of %d rows\n", main.messageModel()->rowCount(), records);
    return 1;
  }

  qint64 worst = 0, checkpointMs = 0;
  int marked = 0;
  for (int round = 0; round < 5; ++round) {
    // An unread row (every third message of the filler is unread).
    int row = -1;
    for (int r = round * 1000; r < main.messageModel()->rowCount(); ++r)
      if (main.messageModel()->rowAt(r).unread()) {
        row = r;
        break;
      }
    if (row < 0) return 1;
    QTreeView* list = main.lstMsgs();
    list->selectionModel()->select(list->model()->index(row, 0),
                                   QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    main.MarkSelectedMessages(true);
    store::TQDB* db = data.currentMailbox();
    if (!db || !db->hasUnsavedChanges()) {
      std::fprintf(stderr, "marking read changed nothing\n");
      return 1;
    }
    ++marked;
    QElapsedTimer clock;
    qint64 last = 0, gap = 0;
    QTimer tick;
    tick.setInterval(1);
    QObject::connect(&tick, &QTimer::timeout, [&] {
      const qint64 t = clock.elapsed();
      gap = std::max(gap, t - last);
      last = t;
    });
    bool done = false;
    QTimer::singleShot(20, [&] {
      QElapsedTimer c;
      c.start();
      data.checkpointModifiedMailboxes();
      checkpointMs = std::max(checkpointMs, c.elapsed());
      QTimer::singleShot(20, [&] { done = true; });
    });
    clock.start();
    tick.start();
    while (!done) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    tick.stop();
    if (db->hasUnsavedChanges()) {
      std::fprintf(stderr, "the checkpoint did not commit\n");
      return 1;
    }
    worst = std::max(worst, gap);
  }
  const auto sizeAfter = std::filesystem::file_size(path);
  main.close();
  data.CloseAllMailboxes();
  std::printf("BENCH store_mark_read_records %d records\n", records);
  std::printf("BENCH store_mark_read_checkpoint_longest %lld ms\n", static_cast<long long>(checkpointMs));
  std::printf("BENCH store_mark_read_file_growth_per_mark %.1f KB\n",
              static_cast<double>(sizeAfter - sizeBefore) / marked / 1024);
  std::printf("BENCH store_mark_read_commit_ms %lld ms\n", static_cast<long long>(worst));
  std::filesystem::remove_all(dir + "Mail");
  return 0;
}
