// The block encoder's shortcuts (hashes computed up front, word-wide
// compares, groups of items without limit checks) must give exactly the
// bytes of the plain step-by-step encoder, on every kind of block and at the
// edges where the shortcuts hand over to the careful code.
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
  std::vector<uint8_t> out(compressBound(block.size()));
  const size_t len = CompressBlock(reinterpret_cast<const uint8_t*>(block.data()), block.size(), out.data());
  return std::string(out.begin(), out.begin() + static_cast<long>(len));
}

// Compares one block with the reference and checks it expands back.
void expectExact(const std::string& block, const std::string& what) {
  const std::string got = compress(block);
  ASSERT_EQ(got, testing::refCompressBlock(block)) << what << " (" << block.size() << " bytes)";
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

std::string mail(std::mt19937& rng, size_t n) {
  std::string s = parlivo::bench::makeMailCorpus(static_cast<uint32_t>(rng()), n + 1000);
  return s.substr(s.size() - n);
}

struct KindCase {
  const char* name;
  Generator make;
};

class CompressBlockExact : public ::testing::TestWithParam<KindCase> {};

TEST_P(CompressBlockExact, ShortBlocksOfEveryLength) {
  std::mt19937 rng(1);
  for (size_t n = 0; n <= 40; ++n)
    for (int i = 0; i < 30; ++i) expectExact(GetParam().make(rng, n), "short");
}

TEST_P(CompressBlockExact, BlocksAroundTheFastPartsLimits) {
  // Lengths where the last item ends just before, at or after the point
  // where the careful tail takes over (the last 23 bytes) or the output
  // limit stops the loop.
  std::mt19937 rng(2);
  for (size_t n : {41u, 47u, 63u, 64u, 65u, 100u, 311u, 312u, 313u, 1000u, 4095u, 4096u, 4097u})
    for (int i = 0; i < 20; ++i) expectExact(GetParam().make(rng, n), "medium");
}

TEST_P(CompressBlockExact, FullBlocks) {
  std::mt19937 rng(3);
  for (int i = 0; i < 12; ++i) expectExact(GetParam().make(rng, kQdbBlockSize), "full");
  expectExact(GetParam().make(rng, kQdbBlockSize - 1), "full minus one");
}

TEST_P(CompressBlockExact, BlocksCutInsideARunOrAMatch) {
  // One source cut at every length near its end: the block's last item is
  // cut at each of its bytes.
  std::mt19937 rng(4);
  const std::string source = GetParam().make(rng, 3000);
  for (size_t n = 2900; n <= source.size(); ++n) expectExact(source.substr(0, n), "cut");
}

INSTANTIATE_TEST_SUITE_P(Kinds, CompressBlockExact,
                         ::testing::Values(KindCase{"Random", randomBytes}, KindCase{"FewSymbols", fewSymbols},
                                           KindCase{"Runs", runs}, KindCase{"Repetitive", repetitive},
                                           KindCase{"Mail", mail}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CompressBlockExact, EveryBlockOfAMailCorpus) {
  const std::string corpus = parlivo::bench::makeMailCorpus(42, 2u << 20);
  for (size_t pos = 0; pos < corpus.size(); pos += kQdbBlockSize)
    expectExact(corpus.substr(pos, kQdbBlockSize), "corpus block at " + std::to_string(pos));
}

TEST(CompressBlockExact, MatchAtTheWindowEdge) {
  // The same 18 bytes 4095 and 4096 bytes back: only the first is in reach.
  std::mt19937 rng(5);
  const std::string word = "0123456789abcdefgh";
  for (size_t gap : {4095u - 18, 4096u - 18, 4094u - 18}) {
    const std::string block = word + randomBytes(rng, gap) + word + word;
    expectExact(block, "gap " + std::to_string(gap));
  }
}

}  // namespace
}  // namespace parlivo::store
