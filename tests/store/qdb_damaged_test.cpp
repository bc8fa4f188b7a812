// Damaged files: each is refused (or its item is) with the invalid-file error,
// and the file's bytes are the same afterwards.
#include <gtest/gtest.h>

#include <functional>

#include "core/store/qdb_engine.h"
#include "tests/store/reference_reader.h"
#include "tests/support/temp_dir.h"

namespace parlivo::store {
namespace {

using parlivo::testing::readFile;
using parlivo::testing::refInt32;
using parlivo::testing::RefRecord;
using parlivo::testing::refWrite;
using parlivo::testing::writeFile;

// A whole block record: the length 8, then the block that expands to "abcabcabcabcab". The literal
// is split because \x00 would otherwise take the letters after it as hex digits, and the size is
// given because of the zero bytes.
const std::string kCompressedAbc(
    "\x08\x00\x40\x10\x00"
    "abc\x00\x38",
    10);

// The valid file that cases below cut or damage. Its data section is 15 bytes, at offsets 8 to 22,
// so the index signature starts at 23.
std::string goodFile() {
  return refWrite("hello" + kCompressedAbc, {RefRecord{"b", 0, 5, 0}, RefRecord{"a", 5, 10, 2}});
}

// Also checks that a refused file leaves the engine closed and without a name. A file that opens
// gives "(opened)", which matches no expected message.
std::string openError(const std::string& path) {
  TQDB db;
  try {
    db.setFileName(path);
  } catch (const EQDBError& e) {
    EXPECT_FALSE(db.active());
    EXPECT_EQ(db.FileName(), "");
    return e.what();
  }
  return "(opened)";
}

// The cut at 0 counts too: an empty file that exists is refused, while a missing one would be
// created.
TEST(QdbDamaged, TruncatedAnywhereIsNotAValidFile) {
  parlivo::testing::TempDir dir;
  const std::string path = dir.file("cut.pvm");
  const std::string good = goodFile();
  for (size_t n = 0; n < good.size(); ++n) {
    writeFile(path, good.substr(0, n));
    EXPECT_EQ(openError(path), "The file " + path + " is not a valid QDB file") << "cut at " << n;
    // The engine is gone by now, so anything it wrote while closing would show.
    EXPECT_EQ(readFile(path), good.substr(0, n));
  }
}

struct DamagedFile {
  const char* name;
  std::function<std::string()> build;
};

class QdbDamagedOpen : public ::testing::TestWithParam<DamagedFile> {};

TEST_P(QdbDamagedOpen, IsNotAValidFileAndStaysUnchanged) {
  parlivo::testing::TempDir dir;
  const std::string path = dir.file("bad.pvm");
  const std::string bytes = GetParam().build();
  writeFile(path, bytes);
  EXPECT_EQ(openError(path), "The file " + path + " is not a valid QDB file");
  EXPECT_EQ(readFile(path), bytes);
}

// Writes both section lengths correctly, so a case can put its damage in the index alone. With
// empty data the index length is at offset 4 + 4 + 4 = 12, where two cases overwrite it.
std::string withIndex(const std::string& data, const std::string& index) {
  return std::string("QDB\0", 4) + refInt32(static_cast<int32_t>(data.size())) + data +
         std::string("QIX\0", 4) + refInt32(static_cast<int32_t>(index.size())) + index;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, QdbDamagedOpen,
    ::testing::Values(
        DamagedFile{"WrongContainerSignature",
                    [] {
                      auto s = goodFile();
                      s[0] = 'X';
                      return s;
                    }},
        DamagedFile{"ContainerSignatureWithoutZero",
                    [] {
                      auto s = goodFile();
                      s[3] = 'B';
                      return s;
                    }},
        DamagedFile{"WrongIndexSignature",
                    [] {
                      auto s = goodFile();
                      // 4 + 4 + 15 is the start of the index signature, and + 1 its second letter.
                      s[4 + 4 + 15 + 1] = 'Y';
                      return s;
                    }},
        DamagedFile{"NegativeDataLength",
                    [] {
                      auto s = goodFile();
                      s.replace(4, 4, refInt32(-1));
                      return s;
                    }},
        DamagedFile{"DataLengthPastTheEnd",
                    [] {
                      auto s = goodFile();
                      // Still a positive 32-bit number, so a test for negative lengths does not
                      // catch it; it has to be compared with the file's size.
                      s.replace(4, 4, refInt32(1 << 30));
                      return s;
                    }},
        DamagedFile{"NegativeIndexLength",
                    [] { return withIndex("", refInt32(0)).replace(12, 4, refInt32(-5)); }},
        DamagedFile{"IndexLengthPastTheEnd",
                    [] { return withIndex("", refInt32(0)).replace(12, 4, refInt32(100)); }},
        DamagedFile{"NegativeRecordCount", [] { return withIndex("", refInt32(-1)); }},
        DamagedFile{"MoreRecordsThanTheIndexHolds",
                    [] {
                      // The one record is complete; the count of 2 asks for another after the end
                      // of the index.
                      return withIndex(
                          "x", refInt32(2) + std::string("a\0", 2) + refInt32(0) + refInt32(1) + refInt32(0));
                    }},
        DamagedFile{"KeyOfMoreThan255Bytes",
                    [] {
                      // 256 is one byte over the limit; the count, the ending zero and the three
                      // numbers are in order.
                      return withIndex("x", refInt32(1) + std::string(256, 'k') + std::string(1, '\0') +
                                                refInt32(0) + refInt32(1) + refInt32(0));
                    }},
        DamagedFile{"IndexTooShortForItsCount", [] { return withIndex("", std::string("\1\0", 2)); }},
        DamagedFile{"DuplicateAdministrativeKeys",
                    [] {
                      // Flag 1 marks both records as administrative; their names differ only in
                      // case, which does not tell them apart.
                      return refWrite("xy", {RefRecord{"Opt", 0, 1, 1}, RefRecord{"OPT", 1, 1, 1}});
                    }}),
    [](const auto& info) { return std::string(info.param.name); });

struct DamagedItem {
  const char* name;
  std::string data;
  RefRecord record;
};

class QdbDamagedItem : public ::testing::TestWithParam<DamagedItem> {};

// The container and the index are well formed, so opening succeeds; a record's range and its
// blocks matter only when the item is read.
TEST_P(QdbDamagedItem, OpensButReadingItFailsAndTheFileStaysUnchanged) {
  parlivo::testing::TempDir dir;
  const std::string path = dir.file("item.pvm");
  const DamagedItem& c = GetParam();
  // The healthy record stands first, as records go from the highest key down. It takes byte 0, so
  // every case's data must start with 'z'.
  const std::string bytes = refWrite(c.data, {RefRecord{"z", 0, 1, 0}, c.record});
  writeFile(path, bytes);
  {
    TQDB db;
    db.setFileName(path);
    ASSERT_TRUE(db.FindKey("k"));
    std::string out;
    try {
      db.Get(out);
      ADD_FAILURE() << "read a damaged item";
    } catch (const EQDBIndexError& e) {
      EXPECT_EQ(std::string(e.what()), "The file " + path + " is not a valid QDB file");
    }
    // Asking for just a prefix must fail as well and not hand out the part before the damage.
    EXPECT_THROW(db.getPrefix(out, 10), EQDBIndexError);
    // One bad item must not spoil the open file for the others.
    ASSERT_TRUE(db.FindKey("z"));
    db.Get(out);
    EXPECT_EQ(out, "z");
  }
  EXPECT_EQ(readFile(path), bytes);
}

std::string blockRecord(const std::string& block) {
  return std::string(1, static_cast<char>(block.size() & 255)) + static_cast<char>(block.size() >> 8) + block;
}

// Control word FF 00 marks eight runs of 0x0FFF + 16 = 4111 bytes. Together they make 32888, 120
// more than a block may hold.
std::string overlongBlock() {
  std::string b("\x40\xFF\x00", 3);
  for (int i = 0; i < 8; ++i) b += std::string("\x00\x0F\xFF", 3) + "r";
  return blockRecord(b);
}

// The first three cases have bad ranges: 1 + 10 is past the 4 bytes of data, and the other two use
// negative numbers. In the block cases the range fits and the damage is inside: a copy of offset 2
// after one byte, too much output, and a block length of 9 with 3 bytes left in the item.
INSTANTIATE_TEST_SUITE_P(
    Cases, QdbDamagedItem,
    ::testing::Values(DamagedItem{"PayloadPastTheData", "zabc", RefRecord{"k", 1, 10, 0}},
                      DamagedItem{"NegativeOffset", "zabc", RefRecord{"k", -1, 2, 0}},
                      DamagedItem{"NegativeLength", "zabc", RefRecord{"k", 1, -2, 0}},
                      DamagedItem{"BackCopyBeforeBlockStart",
                                  "z" + blockRecord(std::string("\x40\x40\x00"
                                                                "a\x00\x20",
                                                                6)),
                                  RefRecord{"k", 1, 8, 2}},
                      DamagedItem{"BlockExpandsPast32768", "z" + overlongBlock(),
                                  RefRecord{"k", 1, static_cast<int32_t>(overlongBlock().size()), 2}},
                      DamagedItem{"BlockRecordPastTheItem",
                                  "z" + std::string("\x09\x00\x80"
                                                    "ab",
                                                    5),
                                  RefRecord{"k", 1, 5, 2}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace parlivo::store
