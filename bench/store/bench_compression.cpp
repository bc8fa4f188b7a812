// Item compression against LZ4 and zlib level 1 on the same mail corpus,
// each compressing and expanding the same 32 KB blocks. Prints BENCH lines.
#include <lz4.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "core/store/qdb_compression.h"
#include "mail_corpus.h"

using namespace parlivo::store;
using Clock = std::chrono::steady_clock;

namespace {

constexpr size_t kBlock = 32768;

double bestOf(int runs, const std::function<void()>& fn) {
  double best = 1e30;
  for (int i = 0; i < runs; ++i) {
    const auto t0 = Clock::now();
    fn();
    best = std::min(best, std::chrono::duration<double>(Clock::now() - t0).count());
  }
  return best;
}

}  // namespace

int main() {
  const std::string corpus = parlivo::bench::makeMailCorpus(42, 48u << 20);
  const size_t blocks = (corpus.size() + kBlock - 1) / kBlock;
  const auto* in = reinterpret_cast<const uint8_t*>(corpus.data());
  auto blockLen = [&](size_t b) { return std::min(kBlock, corpus.size() - b * kBlock); };

  // Ours and LZ4 compress the same blocks, each block on its own into a
  // buffer made beforehand, in alternating rounds: a change in the machine's
  // load falls on both sides alike, and neither side allocates or copies
  // inside its timing. The best round of each counts.
  const size_t oursBound = parlivo::store::compressBound(kBlock);
  const size_t lzBound = static_cast<size_t>(LZ4_compressBound(static_cast<int>(kBlock)));
  std::vector<uint8_t> oursBlocks(blocks * oursBound);
  std::vector<size_t> oursLen(blocks);
  std::vector<char> lz(blocks * lzBound);
  std::vector<int> lzLen(blocks);
  double oursC = 1e30, lzC = 1e30;
  for (int round = 0; round < 9; ++round) {
    oursC = std::min(oursC, bestOf(1, [&] {
                       for (size_t b = 0; b < blocks; ++b)
                         oursLen[b] =
                             CompressBlock(in + b * kBlock, blockLen(b), oursBlocks.data() + b * oursBound);
                     }));
    lzC = std::min(lzC, bestOf(1, [&] {
                     for (size_t b = 0; b < blocks; ++b)
                       lzLen[b] =
                           LZ4_compress_default(corpus.data() + b * kBlock, lz.data() + b * lzBound,
                                                static_cast<int>(blockLen(b)), static_cast<int>(lzBound));
                   }));
  }
  size_t lzTotal = 0;
  for (int len : lzLen) lzTotal += static_cast<size_t>(len) + 2;

  // The item stream (a 2-byte length before each block) is what a mailbox
  // stores: it must hold the blocks timed above and expand to the corpus.
  std::string ours;
  CompressStream(corpus, ours);
  size_t oursTotal = 0;
  for (size_t len : oursLen) oursTotal += len + 2;
  if (ours.size() != oursTotal) {
    std::fprintf(stderr, "stream and blocks differ\n");
    return 1;
  }
  std::string back;
  back.reserve(corpus.size() + kBlock);
  const double oursE = bestOf(5, [&] {
    back.clear();
    ExpandStream(reinterpret_cast<const uint8_t*>(ours.data()), ours.size(), back);
  });
  if (back != corpus) {
    std::fprintf(stderr, "round trip failed\n");
    return 1;
  }
  std::string lzOut(corpus.size(), '\0');
  const double lzE = bestOf(5, [&] {
    for (size_t b = 0; b < blocks; ++b)
      LZ4_decompress_safe(lz.data() + b * lzBound, lzOut.data() + b * kBlock, lzLen[b],
                          static_cast<int>(kBlock));
  });
  if (lzOut != corpus) {
    std::fprintf(stderr, "LZ4 round trip failed\n");
    return 1;
  }

  // zlib level 1, same blocks.
  std::vector<std::vector<Bytef>> zb(blocks);
  std::vector<uLongf> zLen(blocks);
  size_t zTotal = 0;
  const double zC = bestOf(3, [&] {
    zTotal = 0;
    for (size_t b = 0; b < blocks; ++b) {
      zb[b].resize(::compressBound(kBlock));
      zLen[b] = zb[b].size();
      compress2(zb[b].data(), &zLen[b], in + b * kBlock, blockLen(b), 1);
      zTotal += zLen[b] + 2;
    }
  });
  std::string zOut(corpus.size(), '\0');
  const double zE = bestOf(3, [&] {
    for (size_t b = 0; b < blocks; ++b) {
      uLongf n = kBlock;
      uncompress(reinterpret_cast<Bytef*>(zOut.data() + b * kBlock), &n, zb[b].data(), zLen[b]);
    }
  });

  const double mb = static_cast<double>(corpus.size()) / 1e6;
  std::printf("BENCH store_compress_speed %.1f MB/s\n", mb / oursC);
  std::printf("BENCH store_expand_speed %.1f MB/s\n", mb / oursE);
  std::printf("BENCH store_compress_vs_lz4 %.3f x\n", oursC / lzC);
  std::printf("BENCH store_compress_vs_zlib1 %.3f x\n", oursC / zC);
  std::printf("BENCH store_expand_vs_lz4 %.3f x\n", oursE / lzE);
  std::printf("BENCH store_expand_vs_zlib1 %.3f x\n", oursE / zE);
  std::printf("BENCH store_ratio_ours %.3f ratio\n", static_cast<double>(ours.size()) / corpus.size());
  std::printf("BENCH store_ratio_lz4 %.3f ratio\n", static_cast<double>(lzTotal) / corpus.size());
  std::printf("BENCH store_ratio_zlib1 %.3f ratio\n", static_cast<double>(zTotal) / corpus.size());
  return 0;
}
