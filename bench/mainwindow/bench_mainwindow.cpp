// Usage: bench_mainwindow <work folder> [records]
// Prints BENCH lines: the main window's select and re-sort against the
// core's open-and-list of the same mailbox, and the body search against
// grep -c over the same bodies written as one file.
#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QLineEdit>
#include <QTreeView>
#include <QTreeWidget>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>

#include "core/mailops/session_context.h"
#include "core/settings/ini_file.h"
#include "core/shell/locations.h"
#include "core/store/data_main.h"
#include "core/store/pv3_message.h"
#include "core/store/qdb_engine.h"
#include "core/view/message_rows.h"
#include "ui/main/frm_find_message.h"
#include "ui/main/frm_main.h"
#include "ui/main/message_list_model.h"

using namespace parlivo;
using Clock = std::chrono::steady_clock;

namespace {

double seconds(const std::function<void()>& fn) {
  const auto t0 = Clock::now();
  fn();
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

// Keeps the fastest run, the one least disturbed by other work on the machine. fn is called again
// and again, so it must leave things ready for another run; with runs at 0 the result stays 1e30.
double bestOf(int runs, const std::function<void()>& fn) {
  double best = 1e30;
  for (int i = 0; i < runs; ++i) best = std::min(best, seconds(fn));
  return best;
}

// The random picks use % 24, so that number must follow the length of this table. The search word
// planted by makeRecord must stay out of it, or the expected hit count no longer holds.
const char* kWords[] = {"meeting",  "project",  "report",   "schedule", "please",   "review",
                        "attached", "thanks",   "quarter",  "numbers",  "office",   "tomorrow",
                        "client",   "update",   "question", "regards",  "budget",   "invoice",
                        "holiday",  "contract", "draft",    "launch",   "deadline", "team"};

store::cPV3Message makeRecord(int i, std::mt19937& rng) {
  store::cPV3Message m;
  m.Subject = std::string(kWords[rng() % 24]) + " " + kWords[rng() % 24] + " " + std::to_string(i);
  m.From = "Sender " + std::to_string(i % 211) + " <sender" + std::to_string(i % 211) + "@example.org>";
  m.To = "me@example.org";
  m.AccountName = i % 2 ? "Work" : "Home";
  m.IsRead = i % 3 != 0;
  // Spreads the dates over 2000 days in steps of a thousandth: a draw of 1234567 gives 45234.567.
  // They do not follow the record order, which leaves the date sort real work.
  m.DateTime = 44000.0 + static_cast<double>(rng() % 2000000) / 1000.0;
  m.HeaderLines = {"Subject: " + m.Subject, "From: " + m.From};
  for (int l = 0; l < 20; ++l) {
    std::string line;
    for (int w = 0; w < 10; ++w) {
      if (w) line += ' ';
      line += kWords[rng() % 24];
    }
    m.BodyLines.push_back(std::move(line));
  }
  // A word that only some bodies contain, so the search has real work.
  if (i % 50 == 0) m.BodyLines[10] += " zanzibar";
  return m;
}

// Handles events already waiting, so that they are not charged to the next measurement.
void drain() { QCoreApplication::processEvents(); }

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <work folder> [records]\n", argv[0]);
    return 2;
  }
  // File names are appended directly to this, hence the closing slash.
  const std::string dir = std::filesystem::absolute(argv[1]).string() + "/";
  const int records = argc > 2 ? std::atoi(argv[2]) : 100000;
  const std::string mail = dir + "Mail/";
  std::filesystem::create_directories(mail);
  {
    settings::TIniFile ini(dir + "PV35_Options.ini");
    ini.writeString("Locations", "Mail", mail);
    ini.writeBool("Options", "MarkMsgRead", false);
    ini.writeBool("Options", "VerifyMail", false);
    ini.updateFile();
  }
  shell::loadPaths(dir);
  const std::string path = mail + "Big.pvm";
  const std::string bodies = dir + "bodies.txt";
  {
    // The fixed seed gives repeated runs of the same program the same mailbox.
    std::mt19937 rng(7);
    store::TQDB db;
    db.setFileName(path);
    std::ofstream out(bodies, std::ios::binary);
    for (int i = 0; i < records; ++i) {
      const store::cPV3Message m = makeRecord(i, rng);
      // The offset gives each record its own key, and keys of equal length: record 42 gets
      // PV35Msg_1000042.
      db.Add(store::WriteMessageItem(m), "PV35Msg_" + std::to_string(1000000 + i));
      // The same body lines go to the plain file, so grep and the window's search work on the same
      // text.
      for (size_t l = 0; l < m.BodyLines.size(); ++l) out << m.BodyLines[l] << "\r\n";
    }
    db.Close();
  }

  // The core's own open-and-list (as the store benchmark measures it).
  const double listTime = bestOf(5, [&] {
    store::TQDB db;
    db.setFileName(path);
    store::cPV3Message m;
    for (int i = 0; i < db.Count(); ++i) {
      db.setItemIndex(i);
      store::ReadMessageItem(db, false, m);
    }
    db.Close();
  });

  // The rows the window lists, built without any window: what the window
  // adds to the core's open-and-list is this and its own drawing.
  const double rowsTime = bestOf(3, [&] {
    store::TQDB db;
    db.setFileName(path);
    std::vector<view::cMessageRow> rows;
    view::listMailboxRows(db, false, false, rows);
    view::sortedOrder(
        rows,
        [&] {
          // Starting order 0, 1, 2 and so on: the sort works on row indices and leaves the rows
          // where they are.
          std::vector<uint32_t> v(rows.size());
          for (uint32_t i = 0; i < v.size(); ++i) v[i] = i;
          return v;
        }(),
        view::MsgColumn::DateTime, true);
    db.Close();
  });

  // The two parts of that on their own: the rows read, and the date sort
  // of rows already read.
  std::vector<view::cMessageRow> listed;
  const double rowsOnlyTime = bestOf(3, [&] {
    store::TQDB db;
    db.setFileName(path);
    std::vector<view::cMessageRow> rows;
    view::listMailboxRows(db, false, false, rows);
    db.Close();
    // Hands the rows to the outer vector, so the sort timings below have them without another
    // read.
    listed.swap(rows);
  });
  std::vector<uint32_t> loaded(listed.size());
  for (uint32_t i = 0; i < loaded.size(); ++i) loaded[i] = i;
  const double dateSortTime =
      bestOf(5, [&] { view::sortedOrder(listed, loaded, view::MsgColumn::DateTime, true); });
  // The re-sort's own part: rows shown by date, sorted by subject.
  const std::vector<uint32_t> byDate = view::sortedOrder(listed, loaded, view::MsgColumn::DateTime, true);
  bool subjectAscending = true;
  // The direction flips on each run, three runs each way, so the best time is that of the faster
  // direction.
  const double subjectSortTime = bestOf(6, [&] {
    view::sortedOrder(listed, byDate, view::MsgColumn::Subject, !subjectAscending);
    subjectAscending = !subjectAscending;
  });
  // Swapping with an empty temporary frees the memory, which clear() would not have to do. The
  // window is then measured without this extra copy of the rows.
  std::vector<view::cMessageRow>().swap(listed);

  store::TDataMain data;
  // Declared after data, so the window is destroyed before the store it was given.
  TfrmMain main(data, parlivo::mailops::processSessionContext());
  main.resize(1000, 700);
  main.show();
  drain();
  store::TFolderNode* big = nullptr;
  if (!main.folderTree().FindMailboxNode(path, big)) return 1;

  double selectTime = 1e30;
  for (int run = 0; run < 5; ++run) {
    // Moves off the mailbox outside the timed part; otherwise later runs would select a folder
    // that is already selected.
    main.selectFolderNode(main.rootNode());
    drain();
    selectTime = std::min(selectTime, seconds([&] {
                            main.selectFolderNode(big);
                            // repaint() draws at once, whereas update() would only queue the
                            // drawing and leave it out of the time.
                            main.lstMsgs()->viewport()->repaint();
                          }));
  }
  // A short listing would make the select look faster than it is, so the row count must match
  // first.
  if (main.messageModel()->rowCount() != records) {
    std::fprintf(stderr, "listed %d of %d rows\n", main.messageModel()->rowCount(), records);
    return 1;
  }
  // Any value other than "select" repeats the sort. This path returns before the search and prints
  // no BENCH lines.
  if (const char* prof = std::getenv("MAIN_BENCH_PROFILE")) {
    // Repeats one step for a profiler.
    for (int i = 0; i < 20; ++i) {
      if (std::string(prof) == "select") {
        main.selectFolderNode(main.rootNode());
        main.selectFolderNode(big);
      } else {
        // The order alternates with i, so that each call asks for a different order from the one
        // before.
        main.lstMsgs()->sortByColumn(0, i % 2 ? Qt::AscendingOrder : Qt::DescendingOrder);
      }
      main.lstMsgs()->viewport()->repaint();
    }
    return 0;
  }
  bool ascending = true;
  const double resortTime = bestOf(6, [&] {
    main.lstMsgs()->sortByColumn(0, ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
    main.lstMsgs()->viewport()->repaint();
    ascending = !ascending;
  });

  // Body search against grep -c over the same bodies.
  // grep stops at the first match when its output is /dev/null; a file
  // makes it read everything, as a count needs.
  const std::string grep = "grep -c zanzibar '" + bodies + "' > '" + dir + "grep.out'";
  // grep exits with a non-zero status when nothing matches. Record 0 holds the word, so one record
  // is enough for it to succeed.
  if (std::system(grep.c_str()) != 0) return 1;  // warms the cache
  const double grepTime = bestOf(5, [&] {
    // The lambda cannot return an exit code from main(), so a failing grep ends the program here.
    if (std::system(grep.c_str()) != 0) std::abort();
  });
  main.mnuTools_FindMessageClick();
  TfrmFindMessage* find = main.findWindow();
  find->edtSearchFor()->setText("zanzibar");
  find->chkSubject()->setChecked(false);
  find->chkBody()->setChecked(true);
  for (int i = 0; i < find->lstFolders()->topLevelItem(0)->childCount(); ++i)
    if (find->lstFolders()->topLevelItem(0)->child(i)->text(0) == "Big")
      find->lstFolders()->setCurrentItem(find->lstFolders()->topLevelItem(0)->child(i));
  QElapsedTimer gapClock;
  qint64 maxGap = 0, last = 0;
  // Tracks the longest pause between two progress calls. Calls at 40, 95 and 120 ms give gaps of
  // 40, 55 and 25, so maxGap becomes 55.
  find->progressHook = [&] {
    const qint64 now = gapClock.elapsed();
    maxGap = std::max(maxGap, now - last);
    last = now;
  };
  const double searchTime = bestOf(5, [&] {
    // Clock and last are reset together, so the time between two runs does not count as a gap;
    // maxGap carries on over all five runs.
    gapClock.start();
    last = 0;
    find->btnBeginSearchClick();
  });
  const int found = find->ResultsList()->topLevelItemCount();
  // Rounds up, because record 0 counts as a hit: 120 records give 169 / 50 = 3, for records 0, 50
  // and 100.
  if (found != (records + 49) / 50) {
    std::fprintf(stderr, "found %d\n", found);
    return 1;
  }
  find->close();
  main.close();

  std::printf("BENCH main_records %d records\n", records);
  std::printf("BENCH main_core_open_and_list %.3f s\n", listTime);
  std::printf("BENCH main_rows_listed_and_sorted %.3f s\n", rowsTime);
  std::printf("BENCH main_rows_listed %.3f s\n", rowsOnlyTime);
  std::printf("BENCH main_rows_date_sort %.4f s\n", dateSortTime);
  std::printf("BENCH main_rows_subject_sort %.4f s\n", subjectSortTime);
  std::printf("BENCH main_select_mailbox %.3f s\n", selectTime);
  // The ratios set the window's times against work done on the same mailbox in the same run, which
  // makes them easier to compare between machines than the seconds.
  std::printf("BENCH main_select_vs_open_and_list %.3f x\n", selectTime / listTime);
  std::printf("BENCH main_resort_subject %.3f s\n", resortTime);
  std::printf("BENCH main_resort_vs_open_and_list %.3f x\n", resortTime / listTime);
  std::printf("BENCH main_grep_bodies %.3f s\n", grepTime);
  std::printf("BENCH main_search_bodies %.3f s\n", searchTime);
  std::printf("BENCH main_search_vs_grep %.3f x\n", searchTime / grepTime);
  std::printf("BENCH main_search_longest_event_gap %lld ms\n", static_cast<long long>(maxGap));
  return 0;
}
