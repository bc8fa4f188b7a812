// The storage engine: container bytes, operations and their edge cases,
// passwords, checkpoints, injected write failures, and a seeded random
// sequence of operations checked against a model and a second reader.
#include "core/store/qdb_engine.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <random>

#include "core/store/qdb_file.h"
#include "core/store/qdb_format.h"
#include "tests/store/reference_reader.h"
#include "tests/support/temp_dir.h"

namespace parlivo::store {
namespace {

using parlivo::testing::readFile;
using parlivo::testing::RefRecord;
using parlivo::testing::writeFile;

// Each test gets its own fixture and with it its own folder. The folder is a member, so it
// outlives the TQDB objects local to a test and the files they hold open.
class QdbEngineTest : public ::testing::Test {
 protected:
  std::string path(const std::string& name = "box.pvm") const { return m_dir.file(name); }
  std::string get(TQDB& db) {
    std::string s;
    db.Get(s);
    return s;
  }
  // Makes the key the current item, which later calls in the test then act on. A miss is recorded
  // without stopping, since ASSERT cannot be used in a function that returns a value.
  std::string getKey(TQDB& db, const std::string& key) {
    EXPECT_TRUE(db.FindKey(key)) << key;
    return get(db);
  }
  size_t filesInFolder() const {
    size_t n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(m_dir.path())) ++n;
    return n;
  }
  parlivo::testing::TempDir m_dir;
};

template <typename Fn>
std::string errorText(Fn&& fn) {
  // Only EQDBError and what derives from it is turned into text; another exception leaves and
  // fails the test.
  try {
    fn();
  } catch (const EQDBError& e) {
    return e.what();
  }
  return "(no error)";
}

TEST_F(QdbEngineTest, MissingFileIsCreatedAsTheEmptyContainerAndWrittenBackAsTwentyBytes) {
  TQDB db;
  db.setFileName(path());
  EXPECT_EQ(db.Count(), 0);
  // The new file holds an index of 5 bytes: the record count and one zero byte more. Closing
  // writes it back with the 4 bytes of the count alone, hence 21 and then 20 bytes.
  EXPECT_EQ(readFile(path()), std::string("QDB\0\0\0\0\0QIX\0\x05\0\0\0\0\0\0\0\0", 21));
  db.Close();
  const std::string written("QDB\0\0\0\0\0QIX\0\x04\0\0\0\0\0\0\0", 20);
  EXPECT_EQ(readFile(path()), written);
  // Comparing contents would not show a rewrite with the same bytes; a changed inode does when the
  // file is replaced by a new one.
  struct stat before {};
  ::stat(path().c_str(), &before);
  db.setFileName(path());
  db.Close();
  struct stat after {};
  ::stat(path().c_str(), &after);
  EXPECT_EQ(after.st_ino, before.st_ino) << "a byte-identical container is not rewritten";
  db.setFileName(path());
  db.Pack();
  db.Close();
  EXPECT_EQ(readFile(path()), written);
}

TEST_F(QdbEngineTest, NameWithoutExtensionGetsQdb) {
  TQDB db;
  db.setFileName(m_dir.file("plain"));
  EXPECT_EQ(db.FileName(), m_dir.file("plain.QDB"));
  EXPECT_TRUE(std::filesystem::exists(m_dir.file("plain.QDB")));
}

TEST_F(QdbEngineTest, WrittenFileHasTheExactLayout) {
  {
    TQDB db;
    db.setFileName(path());
    // The first item added takes bytes 0 to 5 and the next starts at 6, although its key sorts
    // lower.
    db.Add("second", "PV35Msg_2");
    db.Add("first", "PV35Msg_1");
    db.Close();
  }
  // Payloads in the order added; records from the highest key down.
  const std::string expected = parlivo::testing::refWrite(
      "secondfirst", {RefRecord{"PV35Msg_2", 0, 6, 0}, RefRecord{"PV35Msg_1", 6, 5, 0}});
  EXPECT_EQ(readFile(path()), expected);
}

TEST_F(QdbEngineTest, HandBuiltFileIsReadWithAdministrativeItemsKeptApart) {
  std::string compressed;
  {
    // "abcabcabcabcab" as one compressed block record.
    const char block[] = {8, 0, 0x40, 0x10, 0x00, 'a', 'b', 'c', 0x00, 0x38};
    // sizeof counts all 10 bytes, zeros included; the array has no ending zero of its own.
    compressed.assign(block, sizeof block);
  }
  const std::string data = "hello" + compressed + "ADMIN";
  // In the data "hello" is at 0, the block record at 5 and "ADMIN" at 15. Flag 1 marks the
  // administrative item and flag 2 the compressed one.
  writeFile(path(), parlivo::testing::refWrite(
                        data, {RefRecord{"Settings", 15, 5, 1}, RefRecord{"zeta", 0, 5, 0},
                               RefRecord{"Beta", 5, static_cast<int32_t>(compressed.size()), 2}}));
  TQDB db;
  db.setFileName(path());
  // The administrative record is not counted and FindKey does not see it; it is read through
  // getAdministrativeItem.
  ASSERT_EQ(db.Count(), 2);
  EXPECT_EQ(db.Key(), "Beta");
  EXPECT_EQ(get(db), "abcabcabcabcab");
  EXPECT_EQ(getKey(db, "ZETA"), "hello") << "keys compare without regard to case";
  EXPECT_FALSE(db.FindKey("Settings"));
  std::string admin;
  db.getAdministrativeItem("Settings", admin);
  EXPECT_EQ(admin, "ADMIN");
  EXPECT_EQ(errorText([&] { db.getAdministrativeItem("Nope", admin); }), "The key 'Nope' does not exist");
  std::vector<std::string> keys;
  db.GetKeys(keys);
  EXPECT_EQ(keys, (std::vector<std::string>{"Beta", "zeta"}));
}

TEST_F(QdbEngineTest, CaseSensitiveMarkerLetsKeysDifferOnlyInCase) {
  // The marker is a one-byte administrative item: 1 turns case sensitivity on, and 0 leaves it off
  // though the record is there. With 0 the keys "a" and "A" are equal, yet the file still opens:
  // equal ordinary keys are refused by Add, not by opening.
  for (const char flag : {'\1', '\0'}) {
    writeFile(path(), parlivo::testing::refWrite(std::string(1, flag) + "xy",
                                                 {RefRecord{"QDBCaseSensitive", 0, 1, 1},
                                                  RefRecord{"a", 1, 1, 0}, RefRecord{"A", 2, 1, 0}}));
    TQDB db;
    db.setFileName(path());
    EXPECT_EQ(db.caseSensitive(), flag == 1);
    if (flag == 1) {
      EXPECT_EQ(getKey(db, "a"), "x");
      EXPECT_EQ(getKey(db, "A"), "y");
      db.Add("z", "b");
      EXPECT_EQ(errorText([&] { db.Add("z", "b"); }), "Duplicate keys are not allowed");
    } else {
      EXPECT_EQ(errorText([&] {
                  db.Add("w", "B");
                  db.Add("w", "b");
                }),
                "Duplicate keys are not allowed");
    }
    // Keeps the added items out of the file when db goes out of scope.
    db.setSaveOnClose(false);
  }
}

TEST_F(QdbEngineTest, UnsortedOrdinaryRecordsOpenButSearchMisses) {
  // Ascending in the file (should be descending): after the reader's
  // reversal the list is descending and bisection cannot find "a".
  writeFile(path(), parlivo::testing::refWrite(
                        "123", {RefRecord{"a", 0, 1, 0}, RefRecord{"b", 1, 1, 0}, RefRecord{"c", 2, 1, 0}}));
  TQDB db;
  db.setFileName(path());
  EXPECT_EQ(db.Count(), 3);
  EXPECT_FALSE(db.FindKey("a"));
  // The item is there and can be read by position: reversed, the list is c, b, a, so "a" is at 2.
  db.setItemIndex(2);
  EXPECT_EQ(db.Key(), "a");
  EXPECT_EQ(get(db), "1");
}

TEST_F(QdbEngineTest, DuplicateKeyDiffersOnlyInCaseAndWritesNothing) {
  TQDB db;
  db.setFileName(path());
  db.Add("one", "PV35Msg_1");
  // The duplicate must be found before its payload is appended; otherwise the refused item would
  // leave unreferenced bytes behind.
  const int64_t before = db.dataSectionSize();
  EXPECT_EQ(errorText([&] { db.Add("two", "pv35msg_1"); }), "Duplicate keys are not allowed");
  EXPECT_EQ(db.dataSectionSize(), before);
  EXPECT_EQ(db.Count(), 1);
}

TEST_F(QdbEngineTest, ChangeKeepsOffsetWhenShorterAndMovesWhenLonger) {
  TQDB db;
  db.setFileName(path());
  db.Add("aaaaaaaaaa", "k1");
  db.Add("bbbbbbbbbb", "k2");
  ASSERT_TRUE(db.FindKey("k1"));
  db.Change("short");
  // The 5 new bytes go over the old 10, so the offset stays and the section does not grow.
  EXPECT_EQ(db.currentIndex().offset, 0);
  EXPECT_EQ(db.currentIndex().length, 5);
  EXPECT_EQ(db.dataSectionSize(), 20);
  db.Change("much longer than ten");
  // 20 bytes do not fit in place and are appended at the old end, 20, which makes the section 40
  // long. The old place stays in the section, unreferenced.
  EXPECT_EQ(db.currentIndex().offset, 20);
  EXPECT_EQ(db.dataSectionSize(), 40);
  EXPECT_EQ(db.Key(), "k1");
  db.Close();
  // The tail of the shorter payload stays in the data section.
  const auto c = parlivo::testing::refRead(readFile(path()));
  ASSERT_TRUE(c);
  EXPECT_EQ(c->data, "shortaaaaabbbbbbbbbbmuch longer than ten");
  TQDB again;
  again.setFileName(path());
  EXPECT_EQ(getKey(again, "k1"), "much longer than ten");
  EXPECT_EQ(getKey(again, "k2"), "bbbbbbbbbb");
}

TEST_F(QdbEngineTest, DeleteMovesToThePreviousItemOrClearsTheKey) {
  TQDB db;
  db.setFileName(path());
  db.Add("1", "a");
  db.Add("2", "b");
  db.Add("3", "c");
  db.setItemIndex(0);
  db.Delete();
  // With no item before the first, the position stays 0 and the key is empty, although "b" is now
  // the first item.
  EXPECT_EQ(db.ItemIndex(), 0);
  EXPECT_EQ(db.Key(), "");
  EXPECT_EQ(db.Count(), 2);
  db.Add("1", "a");
  db.setItemIndex(2);
  db.Delete();
  EXPECT_EQ(db.ItemIndex(), 1);
  EXPECT_EQ(db.Key(), "b");
}

TEST_F(QdbEngineTest, MisuseGivesTheExactMessages) {
  TQDB db;
  std::string s;
  EXPECT_EQ(errorText([&] { db.Get(s); }), "Illegal operation - no file assigned");
  EXPECT_EQ(errorText([&] { db.Add("x", "k"); }), "Illegal operation - no file assigned");
  EXPECT_EQ(errorText([&] { db.FindKey("k"); }), "Illegal operation - no file assigned");
  db.setFileName(path());
  // Position 0 on an empty file is reported as empty, not as out of bounds.
  EXPECT_EQ(errorText([&] { db.setItemIndex(0); }), "File " + path() + " is empty");
  EXPECT_EQ(errorText([&] { db.Get(s); }), "File " + path() + " is empty");
  EXPECT_EQ(errorText([&] { db.Change("x"); }), "File " + path() + " is empty");
  db.Add("x", "k");
  EXPECT_EQ(errorText([&] { db.setItemIndex(1); }), "The list index is out of bounds");
  EXPECT_EQ(errorText([&] { db.setItemIndex(-1); }), "The list index is out of bounds");
  // EXPECT_THROW also accepts derived types, so these two lines fix that an EQDBOutOfBounds can be
  // caught as an EQDBIndexError.
  EXPECT_THROW(db.setItemIndex(1), EQDBOutOfBounds);
  EXPECT_THROW(db.setItemIndex(1), EQDBIndexError);
}

TEST_F(QdbEngineTest, CompressLeavesEveryItemCompressedAndNoUnreferencedBytes) {
  TQDB db;
  db.setFileName(path());
  const std::string text(5000, 'q');
  db.Add(text, "a");
  db.Add("tiny", "b");
  db.Add(text + "x", "c");
  ASSERT_TRUE(db.FindKey("b"));
  // The shorter text leaves two bytes of "tiny" unreferenced, for Compress to drop.
  db.Change("ti");
  db.Compress();
  int64_t total = 0;
  for (int i = 0; i < db.Count(); ++i) {
    db.setItemIndex(i);
    EXPECT_TRUE(db.currentIndex().flags & kQdbFlagCompressed);
    total += db.currentIndex().length;
  }
  // The lengths add up to the section's size only if no bytes are left over between or after the
  // items.
  EXPECT_EQ(db.dataSectionSize(), total);
  db.Add(text, "d");
  EXPECT_TRUE(db.currentIndex().flags & kQdbFlagCompressed) << "compression stays on after Compress";
  db.Close();
  const auto c = parlivo::testing::refRead(readFile(path()));
  ASSERT_TRUE(c);
  ASSERT_EQ(c->records.size(), 4u);
  // After a pack the payloads follow each other in ascending key order.
  EXPECT_EQ(c->records[3].key, "a");
  // The file lists the highest key first, so "a" is the last of the four records but has the first
  // payload.
  EXPECT_EQ(c->records[3].offset, 0);
  EXPECT_EQ(c->records[2].offset, c->records[3].length);
  EXPECT_EQ(*parlivo::testing::refItem(*c, c->records[2]), "ti");
  EXPECT_EQ(*parlivo::testing::refItem(*c, c->records[0]), text);
}

TEST_F(QdbEngineTest, ProtectedFileRoundTripsAndAWrongPasswordChangesNothing) {
  {
    TQDB db;
    db.setFileName(path());
    db.Add("secret message", "PV35Msg_1");
    db.setPassword("s3cret");
    db.Close();
  }
  const std::string onDisk = readFile(path());
  // In a plain file these four bytes are the data section's length.
  EXPECT_EQ(onDisk.substr(4, 4), std::string("QPW\0", 4));
  EXPECT_EQ(onDisk.find("secret message"), std::string::npos) << "the data section is enciphered";
  const auto c = parlivo::testing::refRead(onDisk, "s3cret");
  ASSERT_TRUE(c);
  EXPECT_EQ(*parlivo::testing::refItem(*c, c->records[0]), "secret message");

  // Another case, an empty password and a trailing space: the password must match exactly, neither
  // folded nor trimmed.
  for (const std::string wrong : {"S3CRET", "", "s3cret "}) {
    TQDB db;
    db.OnDemandPassword = [&](TQDB&, std::string& pw) { pw = wrong; };
    EXPECT_EQ(errorText([&] { db.setFileName(path()); }), "The password you have provided is invalid");
    EXPECT_FALSE(db.active());
    EXPECT_EQ(db.FileName(), "");
  }
  EXPECT_EQ(readFile(path()), onDisk);

  TQDB db;
  int asked = 0;
  db.OnDemandPassword = [&](TQDB& sender, std::string& pw) {
    EXPECT_EQ(&sender, &db);
    ++asked;
    pw = "s3cret";
  };
  db.setFileName(path());
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(getKey(db, "PV35Msg_1"), "secret message");
  db.Close();
  EXPECT_EQ(readFile(path()), onDisk) << "reopened and closed unchanged";
  EXPECT_EQ(db.Password(), "") << "the held password is cleared at close";

  // The last close cleared the password, so it is set again before opening. Setting an empty one
  // on the open file then removes the protection at the next close.
  db.setPassword("s3cret");
  db.setFileName(path());
  db.setPassword("");
  db.Close();
  const std::string plain = readFile(path());
  EXPECT_NE(plain.substr(4, 4), std::string("QPW\0", 4));
  EXPECT_NE(plain.find("secret message"), std::string::npos);
}

// An index many times the size of the buffer it is read through, with keys
// of every length up to the limit, so keys and records fall across buffer
// ends at every position; plain and protected.
class QdbLargeIndex : public QdbEngineTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(QdbLargeIndex, EveryKeyAndItemIsReadBackAndTheFileIsLeftUnchanged) {
  const std::string password = GetParam();
  std::vector<std::string> keys;
  // Six digits in front keep the keys in ascending order as i grows, so GetKeys must return them
  // as added. With 0 to 249 letters after them the keys are 6 to 255 bytes long, and 255 is the
  // limit.
  for (int i = 0; i < 12000; ++i)
    keys.push_back(std::to_string(100000 + i) + std::string(static_cast<size_t>(i % 250), 'k'));
  {
    TQDB db;
    db.setFileName(path());
    for (size_t i = 0; i < keys.size(); ++i) db.Add("item " + std::to_string(i), keys[i]);
    db.setPassword(password);
    db.Close();
  }
  const std::string onDisk = readFile(path());
  TQDB db;
  db.setPassword(password);
  db.setFileName(path());
  std::vector<std::string> read;
  db.GetKeys(read);
  EXPECT_EQ(read, keys);
  // A sample of 13 items. 997 is 247 modulo 250, so each of them has another key length.
  for (size_t i = 0; i < keys.size(); i += 997) EXPECT_EQ(getKey(db, keys[i]), "item " + std::to_string(i));
  // Opening, listing and reading must not mark the file as changed.
  EXPECT_FALSE(db.hasUnsavedChanges());
  db.Close();
  EXPECT_EQ(readFile(path()), onDisk);
}

INSTANTIATE_TEST_SUITE_P(Files, QdbLargeIndex, ::testing::Values("", "pw"),
                         [](const auto& info) { return std::string(*info.param ? "Protected" : "Plain"); });

TEST_F(QdbEngineTest, LongOperationsRunThePump) {
  TQDB db;
  int pumped = 0;
  db.setPump([&] { ++pumped; });
  db.setFileName(path());
  for (int i = 0; i < 100; ++i) db.Add(std::string(100, 'x'), "PV35Msg_" + std::to_string(i));
  // The count starts at 0 for each operation; at least 10 calls over 100 items show that the pump
  // runs during the work and not just once at its end.
  const auto expectPumped = [&](const char* what, auto&& fn) {
    pumped = 0;
    fn();
    EXPECT_GE(pumped, 10) << what;
  };
  std::vector<std::string> keys;
  expectPumped("GetKeys", [&] { db.GetKeys(keys); });
  expectPumped("Pack", [&] { db.Pack(); });
  expectPumped("Compress", [&] { db.Compress(); });
  // The file must be closed first: giving the name of the open file again does nothing.
  db.Close();
  expectPumped("open", [&] { db.setFileName(path()); });
}

TEST_F(QdbEngineTest, FileInAMissingFolderCannotBeCreated) {
  TQDB db;
  const std::string missing = m_dir.file("no-such-folder/box.pvm");
  try {
    db.setFileName(missing);
    ADD_FAILURE();
  } catch (const EQDBFileError& e) {
    EXPECT_EQ(std::string(e.what()), "Could not find the file " + missing);
  }
  EXPECT_FALSE(db.active());
}

TEST_F(QdbEngineTest, SameNameAgainDoesNothingAndAnotherNameClosesFirst) {
  TQDB db;
  db.setFileName(path());
  db.Add("x", "k");
  db.setFileName(path());
  // Closing and opening again would have written the item and cleared this.
  EXPECT_TRUE(db.hasUnsavedChanges()) << "the same file stays open as it is";
  db.setFileName(path("other.pvm"));
  EXPECT_EQ(db.Count(), 0);
  // A second engine reads the first file from disk, while db holds the other one.
  TQDB check;
  check.setFileName(path());
  EXPECT_EQ(check.Count(), 1) << "switching files wrote the first one back";
}

}  // namespace
}  // namespace parlivo::store
