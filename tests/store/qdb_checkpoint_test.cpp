// Checkpoints and durability: the atomic replace, skipped unchanged writes,
// injected write failures, read-only files, keystream chunks, and a seeded
// random sequence of operations checked against a model and a second reader.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <random>

#include "core/store/pv3_message.h"
#include "core/store/qdb_engine.h"
#include "core/store/qdb_file.h"
#include "core/store/qdb_format.h"
#include "tests/store/reference_reader.h"
#include "tests/support/temp_dir.h"

namespace parlivo::store {
namespace {

using parlivo::testing::readFile;

// Each test gets its own fixture object and so its own folder and mailbox path. The helpers look
// at the file from outside the engine: how many entries lie in the folder, and which inode the
// path leads to.
class QdbCheckpointTest : public ::testing::Test {
 protected:
  // The fault hook outlives a test. An ASSERT that returns early would leave it set, failing later
  // tests and calling a lambda whose captured locals are gone.
  void TearDown() override { setFaultHook({}); }
  std::string path() const { return m_dir.file("box.pvm"); }
  size_t filesInFolder() const {
    size_t n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(m_dir.path())) ++n;
    return n;
  }
  // Putting a new file in the place of the old one changes the inode even when the bytes are the
  // same, so comparing contents would not show it.
  static ino_t inode(const std::string& p) {
    struct stat st {};
    ::stat(p.c_str(), &st);
    return st.st_ino;
  }
  parlivo::testing::TempDir m_dir;
};

TEST_F(QdbCheckpointTest, CheckpointWritesWhatCloseWouldAndKeepsTheFileOpen) {
  TQDB db;
  db.setFileName(path());
  db.Add("first", "PV35Msg_1");
  EXPECT_TRUE(db.hasUnsavedChanges());
  db.checkpoint();
  EXPECT_FALSE(db.hasUnsavedChanges());
  EXPECT_EQ(filesInFolder(), 1u) << "no temporary file is left behind";
  const std::string afterCheckpoint = readFile(path());
  const auto c = parlivo::testing::refRead(afterCheckpoint);
  ASSERT_TRUE(c);
  ASSERT_EQ(c->records.size(), 1u);
  EXPECT_EQ(*parlivo::testing::refItem(*c, c->records[0]), "first");

  const ino_t before = inode(path());
  db.checkpoint();
  EXPECT_EQ(inode(path()), before) << "an unchanged container is not rewritten";

  // Items still read correctly from the new container, and later changes
  // land on top of it.
  db.Add("second", "PV35Msg_2");
  // FindKey makes the item current, and Change then acts on the current item.
  ASSERT_TRUE(db.FindKey("PV35Msg_1"));
  db.Change("FIRST");
  db.Close();
  TQDB other;
  other.setFileName(path());
  std::string s;
  ASSERT_TRUE(other.FindKey("PV35Msg_1"));
  other.Get(s);
  EXPECT_EQ(s, "FIRST");
  ASSERT_TRUE(other.FindKey("PV35Msg_2"));
  other.Get(s);
  EXPECT_EQ(s, "second");
}

// One way for a commit to fail: the hook returns err at step op, and the engine must turn it into
// message.
struct Fault {
  const char* name;
  QdbFileOp op;
  int err;
  const char* message;  // %s = file name
  bool append, pack;    // which ways of committing take this step
};

class CheckpointFault : public QdbCheckpointTest, public ::testing::WithParamInterface<Fault> {};

// Both ways of committing: appending to the file and writing it anew (a pack).
TEST_P(CheckpointFault, LeavesTheMailboxAsItWasAndTheChangesInTheEngine) {
  const Fault& f = GetParam();
  for (const bool pack : {false, true}) {
    // A step this way of committing doesn't take would never fail. Close would then succeed and
    // leave text empty. RenameBusy, for example, runs only the pack pass.
    if (!(pack ? f.pack : f.append)) continue;
    SCOPED_TRACE(pack ? "pack" : "append");
    // The second pass must start without the first one's mailbox, which already holds both keys.
    // Removing a file that isn't there is no error.
    std::filesystem::remove(path());
    TQDB db;
    db.setFileName(path());
    db.Add("kept", "PV35Msg_1");
    db.checkpoint();
    const std::string before = readFile(path());
    db.Add(std::string(100000, 'n'), "PV35Msg_2");
    // Pack is called before the hook is set, so the fault strikes in Close and not here.
    if (pack) db.Pack();
    // Zero lets a step go ahead, so only the step under test fails.
    setFaultHook([&](QdbFileOp op, const std::string&) { return op == f.op ? f.err : 0; });
    std::string text;
    try {
      db.Close();
    } catch (const EQDBFileError& e) {
      text = e.what();
    }
    std::string expected = f.message;
    if (auto at = expected.find("%s"); at != std::string::npos) expected.replace(at, 2, path());
    EXPECT_EQ(text, expected);
    EXPECT_EQ(readFile(path()), before);
    EXPECT_EQ(filesInFolder(), 1u);
    // A failed Close must leave the engine open with its changes pending, or the second Close
    // below would have nothing to store.
    EXPECT_TRUE(db.active());
    EXPECT_TRUE(db.hasUnsavedChanges());
    setFaultHook({});
    db.Close();
    const auto c = parlivo::testing::refRead(readFile(path()));
    ASSERT_TRUE(c);
    EXPECT_EQ(c->records.size(), 2u);
  }
}

// Write and Sync belong to both ways of committing, Create and Rename only to a pack, OpenWrite
// only to an append. EPERM has no text of its own here: its value, 1, ends the message.
INSTANTIATE_TEST_SUITE_P(
    Faults, CheckpointFault,
    ::testing::Values(Fault{"DiskFull", QdbFileOp::Write, ENOSPC, "The drive is full", true, true},
                      Fault{"SyncIoError", QdbFileOp::Sync, EIO,
                            "The drive you are trying to access is not ready", true, true},
                      Fault{"RenameBusy", QdbFileOp::Rename, EBUSY,
                            "The file %s seems to be in use by another program", false, true},
                      Fault{"CreateNoHandles", QdbFileOp::Create, EMFILE,
                            "No more file handles are available", false, true},
                      Fault{"OpenNoHandles", QdbFileOp::OpenWrite, EMFILE,
                            "No more file handles are available", true, false},
                      Fault{"Other", QdbFileOp::Write, EPERM, "Unidentified problem -  1", true, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(QdbCheckpointTest, ReadOnlyFileOpensAndRefusesChanges) {
  {
    // There is no Close in this scope: the destructor has to store the item, which the read-only
    // engine below then finds.
    TQDB db;
    db.setFileName(path());
    db.Add("x", "k");
  }
  const std::string before = readFile(path());
  ::chmod(path().c_str(), 0444);
  TQDB db;
  db.setFileName(path());
  EXPECT_TRUE(db.ReadOnly());
  std::string s;
  db.Get(s);
  EXPECT_EQ(s, "x");
  try {
    db.Add("y", "k2");
    ADD_FAILURE();
  } catch (const EQDBReadOnly& e) {
    EXPECT_EQ(std::string(e.what()), path() + " is marked as read-only");
  }
  EXPECT_THROW(db.Delete(), EQDBReadOnly);
  EXPECT_THROW(db.Pack(), EQDBReadOnly);
  // Unlike Add, Delete and Pack, setting a password is not expected to throw, but Close must still
  // leave the file's bytes alone.
  db.setPassword("pw");
  db.Close();
  EXPECT_EQ(readFile(path()), before);
}

TEST(QdbKeystream, RandomAccessAgreesWithTheSequentialCipherAcrossChunks) {
  // Less than a chunk, exactly one chunk of 524288 bytes, one byte more, and two chunks plus three
  // bytes.
  for (const size_t length : {size_t{3}, size_t{524288}, size_t{524289}, size_t{1048579}}) {
    std::string reference(length, '\0');
    parlivo::testing::refCipher(reference, "pw");
    std::mt19937 rng(static_cast<unsigned>(length));
    for (int i = 0; i < 20; ++i) {
      const size_t off = rng() % length;
      // Between 1 and 9000 bytes, cut at the end of the section: with length 3 and offset 2, n is
      // 1.
      const size_t n = std::min<size_t>(length - off, 1 + rng() % 9000);
      std::string part(n, '\0');
      format::applyKeystream(format::keystreamSeed("pw"), length, off,
                             reinterpret_cast<uint8_t*>(part.data()), n);
      ASSERT_EQ(part, reference.substr(off, n)) << length << " at " << off;
    }
  }
}

TEST(QdbKeystream, ByteAfterAFullChunkUsesTheFirstValueOfAFreshStream) {
  std::string section(524289, '\0');
  parlivo::testing::refCipher(section, "pw");
  // The stream starts again from the seed at each chunk, so the byte at index 524288 comes from a
  // single multiply-and-add step, wrapping at 32 bits. Only the low byte is used.
  const uint32_t first = format::keystreamSeed("pw") * 1664525u + 1013904223u;
  EXPECT_EQ(static_cast<uint8_t>(section[524288]), first & 0xFF);
}

TEST_F(QdbCheckpointTest, ProtectedSectionsLongerThanOneChunkRoundTrip) {
  std::mt19937 rng(11);
  // 524282 bytes here and the 7 of "1234567" make a data section of 524289, one byte past a full
  // chunk.
  std::string big(524289 - 7, '\0');
  for (char& c : big) c = static_cast<char>(rng());
  {
    TQDB db;
    db.setFileName(path());
    db.setPassword("pw");
    db.Add(big, "big");
    db.Add("1234567", "small");
    EXPECT_EQ(db.dataSectionSize(), 524289);
    db.Close();
  }
  const auto c = parlivo::testing::refRead(readFile(path()), "pw");
  ASSERT_TRUE(c);
  ASSERT_EQ(c->records.size(), 2u);
  // The reader lists records in descending key order, so "small" comes before "big".
  EXPECT_EQ(*parlivo::testing::refItem(*c, c->records[0]), "1234567");
  EXPECT_EQ(*parlivo::testing::refItem(*c, c->records[1]), big);
  TQDB db;
  // Here the password is set before the file name, while the writer above set it after.
  db.setPassword("pw");
  db.setFileName(path());
  std::string s;
  ASSERT_TRUE(db.FindKey("big"));
  db.Get(s);
  EXPECT_EQ(s, big);
}

TEST_F(QdbCheckpointTest, ReadingWithoutListsExpandsOnlyTheHead) {
  cPV3Message msg;
  msg.Subject = "Hello";
  // 20000 lines of 65 characters are 1.3 million bytes, about 40 blocks of 32768.
  msg.BodyLines.assign(20000, "a body line that is long enough to fill several blocks 0123456789");
  TQDB db;
  db.setFileName(path());
  db.setCompression(true);
  db.Add(WriteMessageItem(msg), "PV35Msg_1");
  db.checkpoint();
  // With no cache, the reads below can't be served from an item kept in memory.
  db.setCacheSize(0);
  std::string head;
  db.getPrefix(head, 100);
  // The request for 100 bytes is rounded up to the whole first block.
  EXPECT_EQ(head.size(), 32768u) << "one block expanded, not the whole item";
  cPV3Message back;
  ASSERT_TRUE(ReadMessageItem(db, false, back));
  EXPECT_EQ(back.Subject, "Hello");
  EXPECT_TRUE(back.BodyLines.empty());
  ASSERT_TRUE(ReadMessageItem(db, true, back));
  EXPECT_EQ(back.BodyLines, msg.BodyLines);
}

// A seeded random run of operations, checked after every reopen against a
// model and against the independent reader.
class RandomOperations : public QdbCheckpointTest, public ::testing::WithParamInterface<unsigned> {};

TEST_P(RandomOperations, AgreeWithTheModelAndTheSecondReader) {
  std::mt19937 rng(GetParam());
  std::map<std::string, std::string> model;
  // Seeds 1 and 3 run with the password "pass".
  const std::string password = GetParam() % 2 ? "pass" : "";
  auto randomBytes = [&] {
    std::string s;
    // About a third of the items may reach 69999 bytes, more than two blocks; the others stay
    // below 300. A length of zero is possible in both cases.
    const size_t n = rng() % 3 == 0 ? rng() % 70000 : rng() % 300;
    const bool text = rng() % 2;
    for (size_t i = 0; i < n; ++i) s += text ? "mail text "[i % 10] : static_cast<char>(rng());
    return s;
  };
  // Each round opens the file the round before left, with a new engine. The first finds no items
  // and an empty model.
  for (int round = 0; round < 6; ++round) {
    TQDB db;
    db.setPassword(password);
    db.setFileName(path());
    ASSERT_EQ(db.Count(), static_cast<int>(model.size()));
    for (int step = 0; step < 40; ++step) {
      const unsigned op = rng() % 10;
      // Of ten values, 0 to 3 add, 4 to 6 change, 7 deletes, 8 reads and 9 does upkeep. An empty
      // model forces an add, because the pick below takes a remainder by its size.
      if (op < 4 || model.empty()) {
        const std::string key = "PV35Msg_" + std::to_string(rng() % 500);
        const std::string bytes = randomBytes();
        // With 500 possible keys, repeats turn up. Add must refuse them and keep the old item, so
        // the model stays unchanged.
        if (model.count(key)) {
          EXPECT_THROW(db.Add(bytes, key), EQDBListError);
        } else {
          db.Add(bytes, key);
          model[key] = bytes;
        }
      } else {
        auto it = model.begin();
        std::advance(it, rng() % model.size());
        ASSERT_TRUE(db.FindKey(it->first));
        if (op < 7) {
          it->second = randomBytes();
          db.Change(it->second);
        } else if (op < 8) {
          db.Delete();
          model.erase(it);
        } else if (op == 8) {
          std::string s;
          db.Get(s);
          ASSERT_EQ(s, it->second);
        } else {
          // None of these may alter what the items hold, so the model isn't touched.
          switch (rng() % 4) {
            case 0:
              db.Pack();
              break;
            case 1:
              db.Compress();
              break;
            case 2:
              db.checkpoint();
              break;
            default:
              // The larger size is still below the longest items, 69999 bytes.
              db.setCacheSize(rng() % 2 ? 0 : 65536);
              break;
          }
        }
      }
    }
    db.Close();
    const auto c = parlivo::testing::refRead(readFile(path()), password);
    ASSERT_TRUE(c);
    ASSERT_EQ(c->records.size(), model.size());
    // The model is walked backwards to match the records' descending order. Keys compare as text,
    // so "PV35Msg_99" comes before "PV35Msg_100" here. The size check above keeps the iterator
    // from running past the end.
    auto it = model.rbegin();
    for (const auto& r : c->records) {
      ASSERT_EQ(r.key, it->first);
      ASSERT_EQ(*parlivo::testing::refItem(*c, r), it->second) << r.key;
      ++it;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Seeds, RandomOperations, ::testing::Values(1u, 2u, 3u, 4u));

}  // namespace
}  // namespace parlivo::store
