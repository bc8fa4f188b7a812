// Item compression: the worked examples of docs/item_compression.md as exact
// bytes, round trips over sizes and kinds of content, and damaged blocks.
#include "core/store/qdb_compression.h"

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "tests/store/reference_reader.h"

namespace parlivo::store {
namespace {

std::string hex(const uint8_t* p, size_t n) {
  static const char* digits = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < n; ++i) {
    if (i) s += ' ';
    s += digits[p[i] >> 4];
    s += digits[p[i] & 15];
  }
  return s;
}

struct BlockCase {
  const char* name;
  std::string input;
  std::string expectedHex;
};

class CompressBlockExample : public ::testing::TestWithParam<BlockCase> {};

TEST_P(CompressBlockExample, ProducesTheExactBlockAndExpandsBack) {
  const BlockCase& c = GetParam();
  std::vector<uint8_t> out(compressBound(c.input.size()));
  const size_t len =
      CompressBlock(reinterpret_cast<const uint8_t*>(c.input.data()), c.input.size(), out.data());
  EXPECT_EQ(hex(out.data(), len), c.expectedHex);
  // ExpandBlock takes no output size, so the buffer must hold a whole block, the most it may
  // write.
  std::vector<uint8_t> back(kQdbBlockSize);
  const long got = ExpandBlock(out.data(), len, back.data());
  // Must stop here on failure: a return of -1 would put the end of the range below before its
  // start.
  ASSERT_EQ(got, static_cast<long>(c.input.size()));
  EXPECT_EQ(std::string(back.begin(), back.begin() + got), c.input);
}

// The first byte is the flag: 80 for stored, 40 for items. A control word follows, highest bit
// first, with a set bit for a copy or run. In the trigram case 10 00 marks the fourth item: three
// literals, then 00 38, which is offset 3 and length 8 + 3 = 11, together 14 bytes. Offset 0 means
// a run: 00 0f ef 7a is 0x0fef + 16 = 4095 times 'z', and 00 03 79 7a adds 889 + 16 = 905, which
// makes 5000.
INSTANTIATE_TEST_SUITE_P(
    WorkedExamples, CompressBlockExample,
    ::testing::Values(
        BlockCase{"SixteenEqualBytesAreOneRun", std::string(16, 'x'), "40 80 00 00 00 00 78"},
        BlockCase{"FifteenEqualBytesAreLiteralAndOverlappingCopy", std::string(15, 'x'), "40 40 00 78 00 1b"},
        BlockCase{"ThreeDistinctBytesAreStored", "abc", "80 61 62 63"},
        BlockCase{"RepeatedTrigramIsOneBackCopy", "abcabcabcabcab", "40 10 00 61 62 63 00 38"},
        BlockCase{"RunOfFiveThousandIsTwoRuns", std::string(5000, 'z'), "40 c0 00 00 0f ef 7a 00 03 79 7a"}),
    [](const auto& info) { return std::string(info.param.name); });

// Mail-like content of a given kind, deterministic.
std::string makeContent(const std::string& kind, size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::string s;
  static const char* words[] = {"the ",   "message ", "Subject: ", "re: ",    "=20",
                                "hello ", "<div> ",   "\r\n",      "quoted ", "mailbox "};
  while (s.size() < n) {
    if (kind == "random") {
      s += static_cast<char>(rng());
    } else if (kind == "text") {
      s += words[rng() % 10];
    } else if (kind == "runs") {
      s.append(1 + rng() % 40, static_cast<char>('a' + rng() % 3));
    } else {
      // Reached by any other kind, "base64" among them, so a misspelt kind gives this content and
      // no error.
      s += "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"[rng() % 64];
    }
  }
  // The last word or run may overshoot n; the cut makes the size exact, which the cases at a
  // block's boundary need.
  s.resize(n);
  return s;
}

struct StreamCase {
  std::string kind;
  size_t size;
};

class StreamRoundTrip : public ::testing::TestWithParam<StreamCase> {};

TEST_P(StreamRoundTrip, ExpandsToTheInputAndAgreesWithTheReferenceDecoder) {
  const StreamCase& c = GetParam();
  const std::string input = makeContent(c.kind, c.size, static_cast<unsigned>(c.size) * 7 + 1);
  std::string stream;
  const size_t written = CompressStream(input, stream);
  EXPECT_EQ(written, stream.size());
  // One block record per 32768 input bytes.
  size_t records = 0;
  // Steps from record to record by the two-byte length, low byte first, which does not count
  // itself.
  for (size_t p = 0; p < stream.size(); ++records)
    p += 2 + (static_cast<uint8_t>(stream[p]) | (static_cast<uint8_t>(stream[p + 1]) << 8));
  // Rounds up: 32768 bytes give 1 record, 32769 give 2 and an empty input gives 0.
  EXPECT_EQ(records, (input.size() + kQdbBlockSize - 1) / kQdbBlockSize);
  std::string back;
  ASSERT_TRUE(ExpandStream(reinterpret_cast<const uint8_t*>(stream.data()), stream.size(), back));
  EXPECT_EQ(back, input);
  // Our encoder and expander could share one misreading of the layout and still round-trip; a
  // second decoder would not agree with them.
  const auto ref = testing::refExpand(stream);
  ASSERT_TRUE(ref.has_value());
  EXPECT_EQ(*ref, input);
}

INSTANTIATE_TEST_SUITE_P(SizesAndKinds, StreamRoundTrip,
                         ::testing::Values(StreamCase{"text", 0}, StreamCase{"text", 1},
                                           StreamCase{"text", 2}, StreamCase{"text", 17},
                                           StreamCase{"text", 32768}, StreamCase{"text", 32769},
                                           StreamCase{"text", 200000}, StreamCase{"random", 40000},
                                           StreamCase{"runs", 70000}, StreamCase{"base64", 50000}),
                         [](const auto& info) { return info.param.kind + std::to_string(info.param.size); });

TEST(CompressBlock, ShortInputsRoundTripThroughTheReferenceDecoder) {
  std::mt19937 rng(9);
  for (int i = 0; i < 3000; ++i) {
    std::string s(1 + rng() % 120, '\0');
    for (char& ch : s) ch = "aab "[rng() % 4];
    std::string stream;
    CompressStream(s, stream);
    ASSERT_EQ(testing::refExpand(stream), std::optional<std::string>(s)) << s;
  }
}

TEST(CompressStream, ItemOneByteOverABlockEndsWithAStoredOneByteBlock) {
  const std::string input = makeContent("text", 32769, 3);
  std::string stream;
  CompressStream(input, stream);
  ASSERT_GE(stream.size(), 4u);
  // The last record is 2 bytes long: the flag 80 and the byte itself. Items would need 4, for
  // flag, control word and literal.
  EXPECT_EQ(hex(reinterpret_cast<const uint8_t*>(stream.data()) + stream.size() - 4, 4),
            "02 00 80 " + hex(reinterpret_cast<const uint8_t*>(&input.back()), 1));
}

TEST(ExpandStream, StopsEarlyOnceEnoughIsExpanded) {
  const std::string input = makeContent("text", 100000, 5);
  std::string stream;
  CompressStream(input, stream);
  std::string part;
  // Expansion stops only between blocks: the first block already gives more than the 100 bytes
  // asked for, so all 32768 of its bytes are kept and nothing of the other three appears.
  ASSERT_TRUE(ExpandStream(reinterpret_cast<const uint8_t*>(stream.data()), stream.size(), part, 100));
  EXPECT_EQ(part, input.substr(0, kQdbBlockSize));
}

struct DamagedBlock {
  const char* name;
  std::vector<uint8_t> block;
};

class ExpandDamagedBlock : public ::testing::TestWithParam<DamagedBlock> {};

TEST_P(ExpandDamagedBlock, IsRejected) {
  const auto& b = GetParam().block;
  std::vector<uint8_t> out(kQdbBlockSize);
  EXPECT_EQ(ExpandBlock(b.data(), b.size(), out.data()), -1);
  std::string stream;
  stream += static_cast<char>(b.size() & 255);
  stream += static_cast<char>(b.size() >> 8);
  stream.append(b.begin(), b.end());
  std::string plain;
  EXPECT_FALSE(ExpandStream(reinterpret_cast<const uint8_t*>(stream.data()), stream.size(), plain));
}

std::vector<uint8_t> manyRuns(int runs) {
  // Runs of 4111 bytes (the longest a run item can say), 16 per control word.
  std::vector<uint8_t> b{0x40};
  for (int i = 0; i < runs; ++i) {
    if (i % 16 == 0) {
      const int items = std::min(16, runs - i);
      // One set bit per item, from the top: 8 runs give 0xFFFF << 8, cut to 0xFF00. Bits without
      // an item stay zero.
      const unsigned ctrl = (0xFFFFu << (16 - items)) & 0xFFFF;
      b.push_back(static_cast<uint8_t>(ctrl >> 8));
      b.push_back(static_cast<uint8_t>(ctrl));
    }
    b.insert(b.end(), {0x00, 0x0F, 0xFF, 'r'});
  }
  return b;
}

// The copy 00 20 means offset 2 after one byte of output, and 01 00 means offset 16 with no output
// at all. Eight runs make 8 * 4111 = 32888 bytes, past 32768, where seven would fit with 28777.
// The run that is cut off has its length but not the byte to repeat.
INSTANTIATE_TEST_SUITE_P(
    Cases, ExpandDamagedBlock,
    ::testing::Values(DamagedBlock{"BackCopyBeforeBlockStart", {0x40, 0x40, 0x00, 'a', 0x00, 0x20}},
                      DamagedBlock{"BackCopyInEmptyOutput", {0x40, 0x80, 0x00, 0x01, 0x00}},
                      DamagedBlock{"ExpandsPastBlockSize", manyRuns(8)},
                      DamagedBlock{"CopyItemCutOff", {0x40, 0x40, 0x00, 'a', 0x00}},
                      DamagedBlock{"RunItemCutOff", {0x40, 0x80, 0x00, 0x00, 0x00, 0x01}}),
    [](const auto& info) { return std::string(info.param.name); });

// The record claims 5 bytes and 3 follow. With a length of 3 it would be a good stored block, so
// the length alone must cause the refusal.
TEST(ExpandStream, RecordLongerThanTheStreamIsDamaged) {
  const uint8_t stream[] = {0x05, 0x00, 0x80, 'a', 'b'};
  std::string plain;
  EXPECT_FALSE(ExpandStream(stream, sizeof stream, plain));
}

// The flag and 32769 bytes: one more than the output buffer holds, so the length has to be checked
// before the bytes are copied.
TEST(ExpandBlock, StoredBlockOfMoreThanABlockIsDamaged) {
  std::vector<uint8_t> block(kQdbBlockSize + 2, 'x');
  block[0] = 0x80;
  std::vector<uint8_t> out(kQdbBlockSize);
  EXPECT_EQ(ExpandBlock(block.data(), block.size(), out.data()), -1);
}

}  // namespace
}  // namespace parlivo::store
