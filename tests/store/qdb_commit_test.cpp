// The commit that appends what changed: what it writes, what a reader finds
// after a crash at each of its steps, when it packs instead, that reading
// never writes, that replacement files never stay behind, and the program's
// one fault point failing every step of a commit.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <map>
#include <random>

#include "core/store/qdb_engine.h"
#include "core/store/qdb_file.h"
#include "core/util/write_fault.h"
#include "tests/store/reference_reader.h"
#include "tests/support/temp_dir.h"

namespace parlivo::store {
namespace {

using parlivo::testing::readFile;
using parlivo::testing::writeFile;
using Model = std::map<std::string, std::string>;

struct Stamp {
  ino_t inode = 0;
  int64_t mtimeNs = 0;
};
Stamp stamp(const std::string& p) {
  struct stat st {};
  ::stat(p.c_str(), &st);
  return {st.st_ino, static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

// The file holds exactly `model`, read by the second reader and by a fresh
// engine, item by item.
void expectHolds(const std::string& file, const std::string& password, const Model& model) {
  const auto c = parlivo::testing::refRead(readFile(file), password);
  ASSERT_TRUE(c) << "the second reader cannot read the file";
  Model seen;
  for (const auto& r : c->records) {
    const auto item = parlivo::testing::refItem(*c, r);
    ASSERT_TRUE(item) << r.key;
    seen[r.key] = *item;
  }
  EXPECT_TRUE(seen == model) << "second reader: " << seen.size() << " items, expected " << model.size();
  TQDB db;
  db.setPassword(password);
  db.setFileName(file);
  ASSERT_EQ(db.Count(), static_cast<int>(model.size()));
  std::string s;
  for (const auto& [key, bytes] : model) {
    ASSERT_TRUE(db.FindKey(key)) << key;
    db.Get(s);
    EXPECT_EQ(s, bytes) << key;
  }
  db.setSaveOnClose(false);
}

int64_t dataLengthField(const std::string& bytes, bool isProtected) {
  return parlivo::testing::refInt(bytes, isProtected ? 28 : 4);
}

std::string item(int n, size_t length) {
  std::string s = "Subject: item " + std::to_string(n) + "\r\n\r\n";
  while (s.size() < length) s += static_cast<char>('a' + (s.size() * 7 + n) % 26);
  s.resize(length);
  return s;
}

class QdbCommit : public ::testing::Test {
 protected:
  std::string path() const { return m_dir.file("box.pvm"); }
  // A committed mailbox of `count` items whose data section ends `rest`
  // bytes past a word boundary.
  Model build(TQDB& db, const std::string& password, int count, int rest) {
    Model m;
    db.setPassword(password);
    db.setFileName(path());
    for (int i = 0; i < count; ++i) {
      const size_t len = 200 + static_cast<size_t>(i % 5) * 4 + (i == 0 ? static_cast<size_t>(rest) : 0);
      const std::string key = "PV35Msg_" + std::to_string(1000 + i);
      m[key] = item(i, len);
      db.Add(m[key], key);
    }
    db.checkpoint();
    return m;
  }
  parlivo::testing::TempDir m_dir;
};

struct CommitCase {
  const char* name;
  const char* password;
  int rest;  // data section length mod 4 before the commit
};

class QdbAppendCommit : public QdbCommit, public ::testing::WithParamInterface<CommitCase> {};

// Adds, replaces (shorter and longer) and deletes: the file keeps its inode,
// every byte before the commit point's word and before the old index stays
// as it was, it grows by little more than what changed, and both readers
// find exactly the new state. Then the old state is rebuilt from the new
// file by putting the old data length back (what a crash before the commit
// point leaves, with all or part of the appended bytes as a tail): it opens
// to exactly the old state, without a write, and the next commit overwrites
// the tail.
TEST_P(QdbAppendCommit, WritesWhatChangedAndACrashBeforeTheCommitPointLeavesTheOldState) {
  const CommitCase& c = GetParam();
  const bool prot = *c.password != 0;
  TQDB db;
  Model m = build(db, c.password, 40, c.rest);
  ASSERT_EQ(dataLengthField(readFile(path()), prot) % 4, c.rest);
  const Model oldModel = m;
  const std::string before = readFile(path());
  const Stamp s0 = stamp(path());

  const std::string added = item(99, 3001);
  db.Add(added, "PV35Msg_9999");
  m["PV35Msg_9999"] = added;
  ASSERT_TRUE(db.FindKey("PV35Msg_1000"));  // the item at the end of the data section: first by key
  db.Change("short");
  m["PV35Msg_1000"] = "short";
  ASSERT_TRUE(db.FindKey("PV35Msg_1039"));
  db.Change(item(7, 900));
  m["PV35Msg_1039"] = item(7, 900);
  ASSERT_TRUE(db.FindKey("PV35Msg_1020"));
  db.Delete();
  m.erase("PV35Msg_1020");
  db.checkpoint();

  const std::string after = readFile(path());
  EXPECT_EQ(stamp(path()).inode, s0.inode) << "appended, not rewritten";
  const size_t fieldAt = prot ? 28 : 4;
  EXPECT_EQ(after.compare(0, fieldAt, before, 0, fieldAt), 0);
  EXPECT_EQ(after.compare(fieldAt + 4, before.size() - fieldAt - 4, before, fieldAt + 4), 0)
      << "the old file is a prefix of the new one";
  const size_t changed = added.size() + 5 + 900 + 41 * 24 + 16;
  EXPECT_LE(after.size() - before.size(), changed + 200 + 4) << "grew by what changed and the index";
  expectHolds(path(), c.password, m);

  // What a crash leaves before the commit point: the old length, any part
  // of what was appended after it.
  std::string crashed = after;
  const std::string oldField = before.substr(fieldAt, 4);
  crashed.replace(fieldAt, 4, oldField);
  for (const size_t tail :
       {size_t{0}, size_t{3}, (after.size() - before.size()) / 2, after.size() - before.size()}) {
    SCOPED_TRACE("tail " + std::to_string(tail));
    db.Close();
    writeFile(path(), crashed.substr(0, before.size() + tail));
    const std::string onDisk = readFile(path());
    const Stamp s1 = stamp(path());
    expectHolds(path(), c.password, oldModel);
    {
      TQDB reader;
      reader.setPassword(c.password);
      reader.setFileName(path());
      std::vector<std::string> keys;
      reader.GetKeys(keys);
      std::string scratch;
      for (int i = 0; i < reader.Count(); ++i) {
        reader.setItemIndex(i);
        (void)reader.getView(scratch);
      }
      reader.checkpoint();
      EXPECT_FALSE(reader.hasUnsavedChanges());
      reader.Close();
    }
    EXPECT_EQ(readFile(path()), onDisk) << "reading wrote";
    EXPECT_EQ(stamp(path()).mtimeNs, s1.mtimeNs);
  }
  // The next commit overwrites the tail.
  db.setPassword(c.password);
  db.setFileName(path());
  db.Add("after the crash", "PV35Msg_8888");
  db.Close();
  Model next = oldModel;
  next["PV35Msg_8888"] = "after the crash";
  expectHolds(path(), c.password, next);
  EXPECT_EQ(readFile(path()).compare(fieldAt + 4, before.size() - fieldAt - 4, before, fieldAt + 4), 0);
}

INSTANTIATE_TEST_SUITE_P(Layouts, QdbAppendCommit,
                         ::testing::Values(CommitCase{"Plain", "", 1},
                                           CommitCase{"ProtectedWordEnd", "pw", 0},
                                           CommitCase{"ProtectedOneOver", "pw", 1},
                                           CommitCase{"ProtectedTwoOver", "pw", 2},
                                           CommitCase{"ProtectedThreeOver", "pw", 3}),
                         [](const auto& info) { return std::string(info.param.name); });

// Appending across the keystream's chunk boundary of a protected file.
TEST_F(QdbCommit, ProtectedAppendsAcrossAChunkBoundaryReadBack) {
  TQDB db;
  Model m = build(db, "secret", 3, 2);
  for (int round = 0; round < 3; ++round) {
    const std::string key = "PV35Msg_big" + std::to_string(round);
    m[key] = item(round, 300001 + static_cast<size_t>(round));
    db.Add(m[key], key);
    db.checkpoint();
  }
  db.Close();
  expectHolds(path(), "secret", m);
}

// Pending bytes move from memory to a work file once they are many; items
// on either side read back before and after the commit.
TEST_F(QdbCommit, ManyPendingBytesReadBackBeforeAndAfterTheCommit) {
  TQDB db;
  Model m = build(db, "", 4, 1);
  for (int i = 0; i < 12; ++i) {
    const std::string key = "PV35Msg_pending" + std::to_string(i);
    m[key] = item(i, 512 * 1024 + static_cast<size_t>(i));
    db.Add(m[key], key);
  }
  db.setCacheSize(0);
  std::string s;
  for (const auto& [key, bytes] : m) {
    ASSERT_TRUE(db.FindKey(key));
    db.Get(s);
    EXPECT_EQ(s, bytes) << key;
  }
  db.Close();
  expectHolds(path(), "", m);
}

struct PackCase {
  const char* name;
  std::function<void(TQDB&, Model&)> change;
};

class QdbPackPolicy : public QdbCommit, public ::testing::WithParamInterface<PackCase> {};

// These commits write the file anew (a new inode) in the packed layout:
// no unreferenced byte, administrative items then ordinary ones in
// ascending key order.
TEST_P(QdbPackPolicy, WritesTheFileAnewPacked) {
  TQDB db;
  Model m = build(db, "", 20, 0);
  const Stamp s0 = stamp(path());
  GetParam().change(db, m);
  const std::string password = db.Password();
  db.Close();
  EXPECT_NE(stamp(path()).inode, s0.inode);
  const auto c = parlivo::testing::refRead(readFile(path()), password);
  ASSERT_TRUE(c);
  int64_t expectOffset = 0;
  for (auto r = c->records.rbegin(); r != c->records.rend(); ++r) {
    EXPECT_EQ(r->offset, expectOffset) << r->key;
    expectOffset += r->length;
  }
  EXPECT_EQ(static_cast<int64_t>(c->data.size()), expectOffset);
  expectHolds(path(), password, m);
}

INSTANTIATE_TEST_SUITE_P(Reasons, QdbPackPolicy,
                         ::testing::Values(PackCase{"MoreThanHalfUnreferenced",
                                                    [](TQDB& db, Model& m) {
                                                      for (int i = 0; i < 12; ++i) {
                                                        db.setItemIndex(0);
                                                        m.erase(db.Key());
                                                        db.Delete();
                                                      }
                                                    }},
                                           PackCase{"PasswordSet",
                                                    [](TQDB& db, Model&) { db.setPassword("new"); }},
                                           PackCase{"Compress", [](TQDB& db, Model&) { db.Compress(); }},
                                           PackCase{"Pack",
                                                    [](TQDB& db, Model& m) {
                                                      db.setItemIndex(3);
                                                      m[db.Key()] = "x";
                                                      db.Change("x");
                                                      db.Pack();
                                                    }}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(QdbCommit, PasswordRemovedWritesThePlainFileAnew) {
  TQDB db;
  Model m = build(db, "old", 5, 1);
  db.setPassword("");
  db.Close();
  expectHolds(path(), "", m);
  EXPECT_FALSE(parlivo::testing::refRead(readFile(path()))->isProtected);
}

// Files a killed write left beside the mailbox are removed at the next open;
// anything else is kept. New files are private; a pack keeps the mode.
TEST_F(QdbCommit, OpenRemovesOnlyReplacementLeftoversAndModesAreKept) {
  const std::vector<std::pair<std::string, bool>> names = {
      {"box.pvm.5nMare", true},   {"box.pvm.ZZZZZZ", true},  {"box.pvm.5nMar", false},
      {"box.pvm.5nMare1", false}, {"box.pvm.5nM-re", false}, {"other.pvm.5nMare", false},
      {"box.pvmX5nMare", false},  {"box.pvm.keep", false}};
  for (const auto& [name, gone] : names) writeFile(m_dir.file(name), "x");
  TQDB db;
  db.setFileName(path());
  for (const auto& [name, gone] : names) EXPECT_EQ(std::filesystem::exists(m_dir.file(name)), !gone) << name;
  db.Add("one", "k1");
  db.Close();
  struct stat st {};
  ::stat(path().c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0600u) << "a new mailbox is private";
  ::chmod(path().c_str(), 0640);
  db.setFileName(path());
  db.Add("two", "k2");
  db.Pack();
  db.Close();
  ::stat(path().c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}

// The program's one fault point fails each step of a commit in turn, for
// every way of committing (appending, after Pack, packing by itself because
// most of the file is unused, a new password), with the flush in place and
// on a helper thread behind a pump: the commit fails with the drive's
// error, the file stays byte for byte as it was, and no file is left beside
// it; with the fault gone the same engine commits.
struct FaultCase {
  const char* name;
  bool packs;  // the commit writes a new file (else it appends in place)
  std::function<void(TQDB&, Model&)> change;
  const char* passwordAfter;
};

TEST_F(QdbCommit, TheSharedFaultPointFailsEveryStepOfACommit) {
  const auto addAndChange = [](TQDB& db, Model& m) {
    db.Add(item(50, 70000), "PV35Msg_new");
    m["PV35Msg_new"] = item(50, 70000);
    db.setItemIndex(2);
    db.Change("changed");
    m[std::next(m.begin(), 2)->first] = "changed";
  };
  const std::vector<FaultCase> cases = {
      {"append", false, addAndChange, "pw"},
      {"Pack", true,
       [&](TQDB& db, Model& m) {
         addAndChange(db, m);
         db.Pack();
       },
       "pw"},
      {"mostly unused", true,
       [](TQDB& db, Model& m) {
         db.Add(item(50, 300), "PV35Msg_new");
         m["PV35Msg_new"] = item(50, 300);
         for (int i = 1; i < 9; ++i) {
           const std::string key = "PV35Msg_" + std::to_string(1000 + i);
           ASSERT_TRUE(db.FindKey(key));
           db.Delete();
           m.erase(key);
         }
       },
       "pw"},
      {"new password", true,
       [&](TQDB& db, Model& m) {
         addAndChange(db, m);
         db.setPassword("other");
       },
       "other"},
  };
  for (const FaultCase& c : cases) {
    for (const bool pumped : {false, true}) {
      int steps = 0;
      for (int failAt = 0;; ++failAt) {
        SCOPED_TRACE(std::string(c.name) + (pumped ? ", flush behind a pump" : "") + ", step " +
                     std::to_string(failAt));
        std::filesystem::remove(path());
        TQDB db;
        Model m = build(db, "pw", 10, 2);
        int pumps = 0;
        if (pumped) db.setFlushPump([&] { ++pumps; });
        const std::string before = readFile(path());
        const ino_t inode = stamp(path()).inode;
        c.change(db, m);
        int seen = 0;
        std::string error;
        {
          util::ScopedWriteFault fault([&](util::WriteStep step, const std::string&) {
            return seen++ == failAt ? (step == util::WriteStep::Sync ? EIO : ENOSPC) : 0;
          });
          try {
            db.checkpoint();
          } catch (const EQDBFileError& e) {
            error = e.what();
          }
        }
        EXPECT_FALSE(db.busy());
        if (error.empty()) {
          // The failed step came after the commit (tidying the work file) or
          // there was none left: every step of the commit has failed once.
          steps = failAt;
          EXPECT_EQ(stamp(path()).inode != inode, c.packs) << "packed or appended as expected";
          db.Close();
          expectHolds(path(), c.passwordAfter, m);
          break;
        }
        EXPECT_TRUE(error == "The drive is full" ||
                    error == "The drive you are trying to access is not ready")
            << error;
        EXPECT_EQ(readFile(path()), before);
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(m_dir.path()), {}), 1);
        EXPECT_TRUE(db.hasUnsavedChanges());
        db.Close();
        expectHolds(path(), c.passwordAfter, m);
      }
      EXPECT_GE(steps, 3) << "open, write, sync at least";
    }
  }
}

}  // namespace
}  // namespace parlivo::store
