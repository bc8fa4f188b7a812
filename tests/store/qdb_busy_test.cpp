// A write that waits for a slow disk: the flush runs on a helper thread and
// the flush pump keeps running meanwhile, the engine refuses changes from
// inside it and still reads, and the durability order holds. A pack that is
// stopped from its progress leaves the file as it was, and the changes are
// committed by appending afterwards.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/store/data_main.h"
#include "core/store/qdb_engine.h"
#include "core/util/write_fault.h"
#include "tests/support/recorded_errors.h"
#include "tests/support/temp_dir.h"

namespace parlivo::store {
namespace {

using parlivo::testing::readFile;
using Clock = std::chrono::steady_clock;

std::string item(int n, size_t length) {
  std::string s = "Subject: item " + std::to_string(n) + "\r\n\r\n";
  while (s.size() < length) s += static_cast<char>('a' + (s.size() * 11 + n) % 26);
  s.resize(length);
  return s;
}

std::string key(int n) { return "PV35Msg_" + std::to_string(100000 + n); }

void fill(TQDB& db, int count, size_t length) {
  for (int i = 0; i < count; ++i) db.Add(item(i, length), key(i));
  db.checkpoint();
}

// What runs inside the pump while the engine writes: each attempt at a
// change must be refused, reads must work.
struct Reentry {
  int pumps = 0;
  int refused = 0;
  int reads = 0;
  std::vector<std::string> failures;
  long long longestGapMs = 0;
  Clock::time_point last = Clock::now();

  void run(TQDB& db) {
    const auto now = Clock::now();
    longestGapMs = std::max<long long>(
        longestGapMs, std::chrono::duration_cast<std::chrono::milliseconds>(now - last).count());
    last = now;
    ++pumps;
    if (!db.busy()) failures.push_back("not busy inside the pump");
    const std::vector<std::pair<const char*, std::function<void()>>> changes = {
        {"Add", [&] { db.Add("x", "PV35Msg_reentered"); }},
        {"Change",
         [&] {
           db.setItemIndex(0);
           db.Change("x");
         }},
        {"Delete",
         [&] {
           db.setItemIndex(0);
           db.Delete();
         }},
        {"Checkpoint", [&] { db.checkpoint(); }},
        {"Close", [&] { db.Close(); }},
        {"Pack", [&] { db.Pack(); }},
        {"Compress", [&] { db.Compress(); }},
        {"SetPassword", [&] { db.setPassword("new"); }},
    };
    for (const auto& [name, change] : changes) {
      try {
        change();
        failures.push_back(std::string(name) + " was let through");
      } catch (const EQDBBusy&) {
        ++refused;
      }
    }
    std::string bytes;
    db.setItemIndex(1);
    db.Get(bytes);
    if (bytes == item(1, bytes.size())) ++reads;
  }
};

class QdbBusy : public ::testing::Test {
 protected:
  std::string path() const { return m_dir.file("box.pvm"); }
  parlivo::testing::TempDir m_dir;
};

// Each flush of the commit takes 120 ms (a busy disk): the pump runs every
// few milliseconds all the while, on the calling thread, and everything it
// tries is refused or read correctly. The file gets the changes, and the
// commit point's flush comes after the flush of the appended bytes.
TEST_F(QdbBusy, ASlowFlushKeepsThePumpRunningAndRefusesChanges) {
  TQDB db;
  db.setFileName(path());
  fill(db, 20, 500);
  db.Add(item(99, 3000), key(99));
  db.setItemIndex(3);
  db.Change("changed");
  Reentry inside;
  const auto caller = std::this_thread::get_id();
  bool pumpedOnCaller = true;
  db.setFlushPump([&] {
    pumpedOnCaller = pumpedOnCaller && std::this_thread::get_id() == caller;
    inside.run(db);
  });
  std::vector<std::string> order;
  {
    util::ScopedWriteFault slow([&](util::WriteStep step, const std::string& p) {
      if (step == util::WriteStep::Sync) {
        order.push_back(std::to_string(std::filesystem::file_size(p)) + ":" + readFile(p).substr(4, 4));
        std::this_thread::sleep_for(std::chrono::milliseconds(120));
      }
      return 0;
    });
    inside.last = Clock::now();
    db.checkpoint();
  }
  EXPECT_FALSE(db.busy());
  EXPECT_TRUE(pumpedOnCaller);
  EXPECT_GE(inside.pumps, 20) << "two flushes of 120 ms, the pump every few ms";
  EXPECT_LT(inside.longestGapMs, 60) << "the pump ran while the flush waited";
  EXPECT_EQ(inside.refused, inside.pumps * 8);
  EXPECT_EQ(inside.reads, inside.pumps);
  EXPECT_TRUE(inside.failures.empty()) << inside.failures.front();
  // Two flushes: the first sees the old data length, the second the new.
  ASSERT_EQ(order.size(), 2u);
  EXPECT_NE(order[0].substr(order[0].find(':')), order[1].substr(order[1].find(':')));
  db.Close();
  TQDB back;
  back.setFileName(path());
  ASSERT_EQ(back.Count(), 21);
  std::string bytes;
  ASSERT_TRUE(back.FindKey(key(3)));
  back.Get(bytes);
  EXPECT_EQ(bytes, "changed");
  ASSERT_TRUE(back.FindKey(key(99)));
  back.Get(bytes);
  EXPECT_EQ(bytes, item(99, 3000));
  back.setSaveOnClose(false);
}

// A commit that packs by itself (most of the file unused) is stopped from
// its progress report: it fails with EQDBAborted, the file is byte for byte
// as it was with nothing beside it, and the engine keeps its changes. The
// next commit appends them instead of packing (closing stays quick), and the
// file then holds them.
TEST_F(QdbBusy, AStoppedPackLeavesTheFileAndTheChangesAreAppendedAfter) {
  TQDB db;
  db.setFileName(path());
  fill(db, 40, 20000);
  for (int i = 1; i < 36; ++i) {
    ASSERT_TRUE(db.FindKey(key(i)));
    db.Delete();
  }
  const std::string before = readFile(path());
  int reports = 0;
  db.setPackProgress([&](int64_t done, int64_t total) {
    ++reports;
    EXPECT_LE(done, total);
    if (done < total) db.abortPack();
  });
  EXPECT_THROW(db.checkpoint(), EQDBAborted);
  EXPECT_GE(reports, 2) << "a report while packing and the end";
  EXPECT_FALSE(db.busy());
  EXPECT_EQ(readFile(path()), before);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(m_dir.path()), {}), 1);
  EXPECT_TRUE(db.hasUnsavedChanges());
  EXPECT_TRUE(db.packAborted());

  struct stat st {};
  ::stat(path().c_str(), &st);
  const ino_t inode = st.st_ino;
  db.Close();
  ::stat(path().c_str(), &st);
  EXPECT_EQ(st.st_ino, inode) << "appended in place, not packed";
  EXPECT_GT(std::filesystem::file_size(path()), before.size());
  TQDB back;
  back.setFileName(path());
  EXPECT_EQ(back.Count(), 5);
  std::string bytes;
  for (int i : {0, 36, 37, 38, 39}) {
    ASSERT_TRUE(back.FindKey(key(i))) << i;
    back.Get(bytes);
    EXPECT_EQ(bytes, item(i, 20000)) << i;
  }
  back.setSaveOnClose(false);
}

// A password change can only be written as a new file: stopped, it fails,
// and so does the close (the file keeps its old password and content).
TEST_F(QdbBusy, AStoppedPasswordChangeLeavesTheOldFile) {
  TQDB db;
  db.setFileName(path());
  fill(db, 30, 40000);
  const std::string before = readFile(path());
  db.setPackProgress([&](int64_t done, int64_t total) {
    if (done < total) db.abortPack();
  });
  db.setPassword("secret");
  EXPECT_THROW(db.checkpoint(), EQDBAborted);
  EXPECT_THROW(db.Close(), EQDBAborted);
  EXPECT_EQ(readFile(path()), before);
  db.setSaveOnClose(false);
  db.Close();
  TQDB back;
  back.setFileName(path());
  EXPECT_EQ(back.Count(), 30);
  back.setSaveOnClose(false);
}

// The data module: the idle checkpoint and CheckpointMailbox called from
// inside the pump of a running write say "not committed" without an error
// message, and the mailbox is not shared while its last release writes it.
TEST_F(QdbBusy, TheDataModuleWaitsForARunningWrite) {
  parlivo::testing::RecordedErrors errors;
  TDataMain data(&errors);
  TQDB* engine = nullptr;
  ASSERT_TRUE(data.OpenMailbox(path(), "test", engine));
  fill(*engine, 5, 1000);
  engine->Add(item(9, 1000), key(9));
  int pumps = 0;
  bool nestedCheckpoint = true, nestedIdle = true, nestedOpen = true;
  data.setFlushPump([&] {
    ++pumps;
    nestedCheckpoint = nestedCheckpoint && !data.checkpointMailbox(*engine);
    nestedIdle = nestedIdle && !data.checkpointModifiedMailboxes();
    TQDB* again = nullptr;
    nestedOpen = nestedOpen && !data.OpenMailbox(path(), "nested", again) && !again;
  });
  {
    util::ScopedWriteFault slow([&](util::WriteStep step, const std::string&) {
      if (step == util::WriteStep::Sync) std::this_thread::sleep_for(std::chrono::milliseconds(40));
      return 0;
    });
    TQDB* ref = engine;
    EXPECT_TRUE(data.ReleaseMailbox(ref, false));
  }
  EXPECT_GT(pumps, 0);
  EXPECT_TRUE(nestedCheckpoint);
  EXPECT_TRUE(nestedIdle);
  EXPECT_TRUE(nestedOpen) << "an engine being closed is not handed out";
  // Only the refused open says so; the checkpoints stay quiet.
  for (const auto* list : {&errors.shown, &errors.silenced})
    for (const auto& m : *list) EXPECT_NE(m.find("being closed"), std::string::npos) << m;
  TQDB back;
  back.setFileName(path());
  EXPECT_EQ(back.Count(), 6);
  back.setSaveOnClose(false);
}

}  // namespace
}  // namespace parlivo::store
