// A large mailbox against reading its file with cat: open, list every record
// without lists (the message list), close unchanged; the same with lists
// (as views, and copied into strings); adding records and one checkpoint;
// memory of the open index.
// Usage: bench_store_mailbox <work folder> [records]
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "core/store/pv3_message.h"
#include "core/store/qdb_engine.h"
#include "mail_corpus.h"

using namespace parlivo::store;
using Clock = std::chrono::steady_clock;

namespace {

// Only the call of fn lies between the two clock readings, so whatever a caller wants counted,
// such as opening or closing the mailbox, has to sit inside the function it passes.
double seconds(const std::function<void()>& fn) {
  const auto t0 = Clock::now();
  fn();
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

// Keeps the shortest run because other load on the machine can only add time. The start value 1e30
// comes back unchanged if runs is 0 or less.
double bestOf(int runs, const std::function<void()>& fn) {
  double best = 1e30;
  for (int i = 0; i < runs; ++i) best = std::min(best, seconds(fn));
  return best;
}

// Everything in the record follows from i, so two runs with the same count build the same records.
// The senders repeat after 97 (records 1 and 98 share someone1), and one record in three is marked
// read.
cPV3Message makeRecord(int i) {
  cPV3Message m;
  m.Subject = "Re: project update " + std::to_string(i);
  m.From = "Someone Else <someone" + std::to_string(i % 97) + "@example.org>";
  m.FromName = "Someone Else";
  m.FromAddress = "someone" + std::to_string(i % 97) + "@example.org";
  m.To = "me@example.org";
  m.MessageID = "<" + std::to_string(i) + "@mail.example.org>";
  m.AccountName = "Work";
  m.ContentType = "TEXT/PLAIN";
  m.IsRead = i % 3 == 0;
  m.DateTime = 45000.0 + i / 100.0;
  m.HeaderLines = {"Received: from mail.example.org", "Subject: " + m.Subject, "From: " + m.From};
  const std::string body = parlivo::bench::makeMailBody(static_cast<uint32_t>(i), 4400);
  size_t pos = 0;
  // Splits the body at CRLF. A body that ends in CRLF leaves pos at its size, so no empty last
  // line is added: "a\r\nb\r\n" gives "a" and "b". Without a final CRLF the rest becomes the last
  // line.
  while (pos < body.size()) {
    const size_t end = body.find("\r\n", pos);
    m.BodyLines.push_back(body.substr(pos, end == std::string::npos ? std::string::npos : end - pos));
    if (end == std::string::npos) break;
    pos = end + 2;
  }
  return m;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <work folder> [records]\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1];
  const int records = argc > 2 ? std::atoi(argv[2]) : 100000;
  std::filesystem::create_directories(dir);
  const std::string path = dir + "/bench.pvm";
  // A file left by an earlier run would add its records to the count and fail the comparison with
  // records further down.
  std::filesystem::remove(path);

  {
    TQDB db;
    db.setFileName(path);
    for (int i = 0; i < records; ++i)
      db.Add(WriteMessageItem(makeRecord(i)), "PV35Msg_" + std::to_string(1000000 + i));
    db.Close();
  }
  const auto fileSize = static_cast<double>(std::filesystem::file_size(path));
  // The quotes keep a work folder with blanks in its name together as one shell argument.
  const std::string cat = "cat '" + path + "' > /dev/null";
  if (std::system(cat.c_str()) != 0) return 1;  // warm the cache
  const double catTime = bestOf(5, [&] {
    if (std::system(cat.c_str()) != 0) std::abort();
  });

  size_t indexBytes = 0;
  long listed = 0;
  // Each run opens its own TQDB, so the time covers opening and closing as well as reading. listed
  // starts again at 0 in each run and holds the count of the last one, which is compared with
  // records before any result is printed.
  const double listTime = bestOf(5, [&] {
    TQDB db;
    db.setFileName(path);
    // One record serves the whole loop, so its strings can reuse their memory from message to
    // message.
    cPV3Message m;
    listed = 0;
    for (int i = 0; i < db.Count(); ++i) {
      db.setItemIndex(i);
      if (ReadMessageItem(db, false, m)) ++listed;
    }
    db.Close();
  });
  // Every record with its lists, the lines handed out as views (what a
  // search or an export reads), and copied into the record's own strings.
  size_t viewLines = 0, copiedLines = 0;
  const double fullTime = bestOf(3, [&] {
    TQDB db;
    db.setFileName(path);
    cPV3Message m;
    cPV3MessageLines lines;
    // Reset in each run; otherwise three runs would add up to three times the lines.
    viewLines = 0;
    for (int i = 0; i < db.Count(); ++i) {
      db.setItemIndex(i);
      if (ReadMessageItem(db, m, lines)) viewLines += lines.BodyLines.size();
    }
    db.Close();
  });
  const double copiedTime = bestOf(3, [&] {
    TQDB db;
    db.setFileName(path);
    cPV3Message m;
    copiedLines = 0;
    for (int i = 0; i < db.Count(); ++i) {
      db.setItemIndex(i);
      if (ReadMessageItem(db, true, m)) copiedLines += m.BodyLines.size();
    }
    db.Close();
  });
  // Both ways of reading must deliver the same number of lines, or their times do not compare. The
  // test for 0 catches the case where neither read anything, which would otherwise pass as equal.
  if (viewLines != copiedLines || viewLines == 0) {
    std::fprintf(stderr, "read %zu lines as views, %zu copied\n", viewLines, copiedLines);
    return 1;
  }

  // Memory of the open, listed mailbox beyond the (64 KB) cache.
  size_t before = mallinfo2().uordblks;
  size_t held = 0;
  {
    TQDB db;
    db.setFileName(path);
    cPV3Message m;
    for (int i = 0; i < db.Count(); ++i) {
      db.setItemIndex(i);
      ReadMessageItem(db, false, m);
    }
    // Measured while db is still open and after the whole listing, since closing it would end what
    // is being measured. The one record m is still alive too and counts with it.
    held = mallinfo2().uordblks - before;
    // What remains of the file after the data section and two 8-byte parts is taken as the index;
    // the memory held is later divided by it.
    indexBytes = static_cast<size_t>(fileSize - 8 - 8 - static_cast<double>(db.dataSectionSize()));
    db.setSaveOnClose(false);
  }

  // At least one record, because the time is divided by this number: 100000 records give 10000
  // additions, 5 give 1.
  const int added = std::max(1, records / 10);
  std::vector<std::string> items;
  // The items are built before the clock starts, so generating the text and serialising it do not
  // count as adding. The numbers go on from records, which gives bodies from new seeds.
  for (int i = 0; i < added; ++i) items.push_back(WriteMessageItem(makeRecord(records + i)));
  double addTime = 0;
  {
    TQDB db;
    db.setFileName(path);
    addTime = seconds([&] {
      // These keys start at 5000000 and the first ones at 1000000, so the two ranges stay apart
      // for up to 4000000 records.
      for (int i = 0; i < added; ++i)
        db.Add(items[static_cast<size_t>(i)], "PV35Msg_" + std::to_string(5000000 + i));
      db.checkpoint();
    });
  }

  if (listed != records) {
    std::fprintf(stderr, "listed %ld of %d records\n", listed, records);
    return 1;
  }
  std::printf("BENCH store_mailbox_records %d records\n", records);
  std::printf("BENCH store_mailbox_file %.1f MB\n", fileSize / 1e6);
  std::printf("BENCH store_cat_time %.3f s\n", catTime);
  std::printf("BENCH store_list_without_lists_vs_cat %.3f x\n", listTime / catTime);
  std::printf("BENCH store_read_with_lists_vs_cat %.3f x\n", fullTime / catTime);
  std::printf("BENCH store_read_with_lists_into_strings_vs_cat %.3f x\n", copiedTime / catTime);
  // Seconds per added record in microseconds, the checkpoint included: 0.5 s for 10000 records
  // prints 50.0.
  std::printf("BENCH store_add_and_checkpoint_per_record %.1f us\n", addTime / added * 1e6);
  std::printf("BENCH store_open_memory_vs_index %.3f x\n",
              static_cast<double>(held) / static_cast<double>(indexBytes));
  // The variable only has to exist; even an empty value keeps the file.
  if (!std::getenv("STORE_BENCH_KEEP")) std::filesystem::remove(path);
  return 0;
}
