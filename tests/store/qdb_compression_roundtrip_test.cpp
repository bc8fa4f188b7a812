// The block encoder may choose any items, so its output is checked for what
// must hold: every block follows the layout strictly (full groups of 16
// items but the last, unused control bits zero, offsets inside the block,
// nothing left over), the independent reference decoder and our expander
// both give back the input, and mail still compresses as well as it did.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "core/store/qdb_compression.h"
#include "tests/store/reference_reader.h"

// The benchmarks' mail generator: the content the encoder is tuned for.
#include "bench/store/mail_corpus.h"

namespace parlivo::store {
namespace {

std::string compress(const std::string& block) {
  // Bytes past the bound are watched: the encoder must not write there.
  std::vector<uint8_t> out(compressBound(block.size()) + 16, 0xA5);
  const size_t len = CompressBlock(reinterpret_cast<const uint8_t*>(block.data()), block.size(), out.data());
  for (size_t i = compressBound(block.size()); i < out.size(); ++i)
    if (out[i] != 0xA5) ADD_FAILURE() << "wrote past compressBound at " << i;
  EXPECT_LE(len, block.size() + 1);
  return std::string(out.begin(), out.begin() + static_cast<long>(len));
}

// Walks a compressed block item by item; empty when it follows the layout,
// otherwise what is wrong. `plainSize` is the input's length.
std::string layoutFault(const std::string& b, size_t plainSize) {
  auto at = [&](size_t i) { return static_cast<uint8_t>(b[i]); };
  if (b.empty()) return "empty block";
  if (at(0) == 0x80) return b.size() == plainSize + 1 ? "" : "stored block of the wrong length";
  if (at(0) != 0x40) return "unknown flag";
  if (b.size() > plainSize) return "compressed block not shorter than stored";
  size_t i = 1, plain = 0;
  while (i < b.size()) {
    if (i + 2 >= b.size()) return "control word without items at " + std::to_string(i);
    const unsigned ctrl = (at(i) << 8) | at(i + 1);
    i += 2;
    int items = 0;
    for (; items < 16 && i < b.size(); ++items) {
      if (!(ctrl & (0x8000u >> items))) {
        ++i;
        ++plain;
        continue;
      }
      if (i + 2 > b.size()) return "copy cut off";
      const unsigned offset = at(i) * 16 + (at(i + 1) >> 4);
      if (offset == 0) {
        if (i + 4 > b.size()) return "run cut off";
        plain += at(i + 1) * 256 + at(i + 2) + 16;
        i += 4;
      } else {
        if (offset > plain) return "copy before the block start at " + std::to_string(i);
        plain += (at(i + 1) & 15) + 3;
        i += 2;
      }
    }
    if (items < 16 && i < b.size()) return "short group inside the block";
    if (items < 16 && (ctrl & (0xFFFFu >> items))) return "unused control bits set";
  }
  if (plain != plainSize) return "expands to " + std::to_string(plain) + " bytes";
  return "";
}

// One block: the layout holds and both decoders give back the input.
void expectSound(const std::string& block, const std::string& what) {
  const std::string got = compress(block);
  ASSERT_EQ(layoutFault(got, block.size()), "") << what << " (" << block.size() << " bytes)";
  const std::string record =
      std::string{static_cast<char>(got.size() & 255), static_cast<char>(got.size() >> 8)} + got;
  const auto ref = testing::refExpand(record);
  ASSERT_TRUE(ref.has_value()) << what;
  ASSERT_EQ(*ref, block) << what << ": reference decoder";
  std::vector<uint8_t> back(kQdbBlockSize);
  ASSERT_EQ(ExpandBlock(reinterpret_cast<const uint8_t*>(got.data()), got.size(), back.data()),
            static_cast<long>(block.size()))
      << what;
  ASSERT_EQ(std::string(back.begin(), back.begin() + static_cast<long>(block.size())), block) << what;
}

using Generator = std::string (*)(std::mt19937&, size_t);

std::string randomBytes(std::mt19937& rng, size_t n) {
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(rng());
  return s;
}

std::string fewSymbols(std::mt19937& rng, size_t n) {
  std::string s(n, '\0');
  for (char& c : s) c = "aab "[rng() % 4];
  return s;
}

// Equal-byte stretches of every length around the run threshold (15, 16, 17)
// and the longest run (4095), so runs start and end at any position.
std::string runs(std::mt19937& rng, size_t n) {
  static const size_t lengths[] = {1, 2, 3, 14, 15, 16, 17, 18, 30, 4094, 4095, 4096};
  std::string s;
  while (s.size() < n) s.append(lengths[rng() % 12], static_cast<char>('a' + rng() % 3));
  s.resize(n);
  return s;
}

// Repeats of a short phrase with rare changes: matches of 16 to 18 bytes,
// candidates at every distance up to and past the 4095-byte window.
std::string repetitive(std::mt19937& rng, size_t n) {
  std::string s;
  const std::string phrase = "Subject: Re: meeting tomorrow\r\n";
  while (s.size() < n) {
    s += phrase;
    if (rng() % 5 == 0) s[s.size() - 1 - rng() % phrase.size()] = static_cast<char>(rng());
    if (rng() % 50 == 0) s += randomBytes(rng, 4000 + rng() % 200);
  }
  s.resize(n);
  return s;
}

// Long stretches that do not compress between text that does: the encoder
// steps over the former and must pick up matches again after them.
std::string mixed(std::mt19937& rng, size_t n) {
  std::string s;
  while (s.size() < n) {
    s += randomBytes(rng, rng() % 3000);
    s += repetitive(rng, rng() % 2000);
  }
  s.resize(n);
  return s;
}

// Random strings of 3 to 80 bytes said again 1 to 4200 bytes later: matches
// longer than one copy item, ending at every remainder of 18 (1 and 2 must
// not become items of 1 or 2 bytes), at distances in and out of the window.
std::string echoes(std::mt19937& rng, size_t n) {
  std::string s = randomBytes(rng, 64);
  while (s.size() < n) {
    const size_t len = 3 + rng() % 78;
    const size_t back = std::min(s.size() - 1, static_cast<size_t>(1 + rng() % 4200));
    const size_t from = s.size() - back;
    for (size_t i = 0; i < len; ++i) s += s[from + i];  // may overlap what it adds
    s += randomBytes(rng, rng() % 8);
  }
  s.resize(n);
  return s;
}

// Words of 3 to 10 letters, now and then one of 11 to 20, written back to
// back: most matches are short and end where the next one starts, so the
// encoder goes from match to match through the bytes it takes from the words
// loaded at a match's start, for every length on both sides of 10.
std::string wordChains(std::mt19937& rng, size_t n) {
  std::vector<std::string> words;
  for (size_t len = 3; len <= 20; ++len)
    for (int i = 0; i < (len <= 10 ? 5 : 1); ++i) {
      std::string w(len, '\0');
      for (char& c : w) c = static_cast<char>('a' + rng() % 26);
      words.push_back(w);
    }
  std::string s;
  while (s.size() < n) s += words[rng() % words.size()];
  s.resize(n);
  return s;
}

std::string mail(std::mt19937& rng, size_t n) {
  std::string s = parlivo::bench::makeMailCorpus(static_cast<uint32_t>(rng()), n + 1000);
  return s.substr(s.size() - n);
}

struct KindCase {
  const char* name;
  Generator make;
};

class CompressBlockSound : public ::testing::TestWithParam<KindCase> {};

TEST_P(CompressBlockSound, ShortBlocksOfEveryLength) {
  std::mt19937 rng(1);
  for (size_t n = 0; n <= 64; ++n)
    for (int i = 0; i < 30; ++i) expectSound(GetParam().make(rng, n), "short");
}

TEST_P(CompressBlockSound, BlocksAroundTheFastPartsLimits) {
  // Lengths where the last item ends just before, at or after the point
  // where the careful tail takes over (the last 24 bytes) or the output
  // limit stops the encoder.
  std::mt19937 rng(2);
  for (size_t n : {65u, 100u, 311u, 312u, 313u, 1000u, 4095u, 4096u, 4097u, 16383u, 16384u, 16385u})
    for (int i = 0; i < 20; ++i) expectSound(GetParam().make(rng, n), "medium");
}

TEST_P(CompressBlockSound, FullBlocks) {
  std::mt19937 rng(3);
  for (int i = 0; i < 12; ++i) expectSound(GetParam().make(rng, kQdbBlockSize), "full");
  expectSound(GetParam().make(rng, kQdbBlockSize - 1), "full minus one");
}

TEST_P(CompressBlockSound, BlocksCutInsideARunOrAMatch) {
  // One source cut at every length near its end: the block's last item is
  // cut at each of its bytes.
  std::mt19937 rng(4);
  const std::string source = GetParam().make(rng, 3000);
  for (size_t n = 2900; n <= source.size(); ++n) expectSound(source.substr(0, n), "cut");
}

INSTANTIATE_TEST_SUITE_P(Kinds, CompressBlockSound,
                         ::testing::Values(KindCase{"Random", randomBytes},
                                           KindCase{"FewSymbols", fewSymbols}, KindCase{"Runs", runs},
                                           KindCase{"Repetitive", repetitive}, KindCase{"Mixed", mixed},
                                           KindCase{"Echoes", echoes}, KindCase{"WordChains", wordChains},
                                           KindCase{"Mail", mail}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CompressStreamSound, MailCorpusRoundTripsAndKeepsItsRatio) {
  // 0.487 was the ratio of the step-by-step encoder on this corpus; a
  // faster encoder may give up at most 0.02 of it.
  const std::string corpus = parlivo::bench::makeMailCorpus(42, 4u << 20);
  std::string stream;
  CompressStream(corpus, stream);
  size_t pos = 0;
  for (size_t block = 0; pos < stream.size(); ++block) {
    const size_t len = static_cast<uint8_t>(stream[pos]) | (static_cast<uint8_t>(stream[pos + 1]) << 8);
    ASSERT_EQ(layoutFault(stream.substr(pos + 2, len),
                          std::min(kQdbBlockSize, corpus.size() - block * kQdbBlockSize)),
              "")
        << "block " << block;
    pos += 2 + len;
  }
  const auto ref = testing::refExpand(stream);
  ASSERT_TRUE(ref.has_value());
  EXPECT_TRUE(*ref == corpus);
  std::string back;
  ASSERT_TRUE(ExpandStream(reinterpret_cast<const uint8_t*>(stream.data()), stream.size(), back));
  EXPECT_TRUE(back == corpus);
  EXPECT_LE(static_cast<double>(stream.size()) / corpus.size(), 0.507);
}

TEST(CompressBlockSound, MatchAtTheWindowEdge) {
  // The same 18 bytes 4095 and 4096 bytes back: only the first is in reach.
  std::mt19937 rng(5);
  const std::string word = "0123456789abcdefgh";
  for (size_t gap : {4095u - 18, 4096u - 18, 4094u - 18}) {
    const std::string block = word + randomBytes(rng, gap) + word + word;
    expectSound(block, "gap " + std::to_string(gap));
  }
}

}  // namespace
}  // namespace parlivo::store
