#include "core/store/qdb_format.h"

#include <openssl/sha.h>

#include <algorithm>

namespace parlivo::store::format {
namespace {

constexpr uint32_t kMul = 1664525u;
constexpr uint32_t kAdd = 1013904223u;

// The generator state after `steps` steps from `seed` (jump-ahead by
// composing the affine step with itself).
uint32_t stateAfter(uint32_t seed, uint64_t steps) {
  uint32_t accMul = 1, accAdd = 0;  // the composed map so far
  uint32_t curMul = kMul, curAdd = kAdd;
  while (steps) {
    if (steps & 1) {
      accMul = accMul * curMul;
      accAdd = accAdd * curMul + curAdd;
    }
    curAdd = curAdd * curMul + curAdd;
    curMul = curMul * curMul;
    steps >>= 1;
  }
  return seed * accMul + accAdd;
}

}  // namespace

Digest passwordKey(std::string_view password) {
  const size_t n = std::min(password.size(), kMaxPasswordLength);
  Digest d{};
  SHA1(reinterpret_cast<const unsigned char*>(password.data()), n, d.data());
  return d;
}

Digest checkValue(std::string_view password) {
  const Digest k = passwordKey(password);
  Digest d{};
  SHA1(k.data(), k.size(), d.data());
  return d;
}

uint32_t keystreamSeed(std::string_view password) {
  const Digest k = passwordKey(password);
  uint32_t seed = 0;
  for (int i = 0; i < 5; ++i) seed ^= static_cast<uint32_t>(getInt32(k.data() + 4 * i));
  return seed;
}

void applyKeystream(uint32_t seed, uint64_t sectionLength, uint64_t offset, uint8_t* buf, size_t n) {
  while (n > 0) {
    const uint64_t chunkStart = offset / kCipherChunk * kCipherChunk;
    const uint64_t chunkLength = std::min<uint64_t>(kCipherChunk, sectionLength - chunkStart);
    const uint64_t wordBytes = chunkLength / 4 * 4;
    uint64_t q = offset - chunkStart;
    const uint64_t end = std::min<uint64_t>(chunkLength, q + n);
    const size_t done = static_cast<size_t>(end - q);
    // Value number v (0-based) of the chunk is the state after v + 1 steps.
    if (q < wordBytes) {
      uint32_t state = stateAfter(seed, q / 4);
      const uint64_t wordEnd = std::min(end, wordBytes);
      uint64_t word = q / 4;
      state = state * kMul + kAdd;
      for (; q < wordEnd; ++q, ++buf) {
        if (q / 4 != word) {
          word = q / 4;
          state = state * kMul + kAdd;
        }
        *buf ^= static_cast<uint8_t>(state >> (8 * (q % 4)));
      }
    }
    if (q < end) {
      // The up to three bytes after the last whole word each take the low
      // byte of the next value.
      uint32_t state = stateAfter(seed, wordBytes / 4 + (q - wordBytes));
      for (; q < end; ++q, ++buf) {
        state = state * kMul + kAdd;
        *buf ^= static_cast<uint8_t>(state);
      }
    }
    offset += done;
    n -= done;
  }
}

}  // namespace parlivo::store::format
