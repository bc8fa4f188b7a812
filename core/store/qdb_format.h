#pragma once
// Constants and the password arithmetic of the mailbox container (see
// docs/mailbox_format.md): signatures, the check value, and the keystream
// that enciphers the data and index sections in 524288-byte chunks.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace parlivo::store::format {

inline constexpr char kSigContainer[4] = {'Q', 'D', 'B', 0};
inline constexpr char kSigPassword[4] = {'Q', 'P', 'W', 0};
inline constexpr char kSigIndex[4] = {'Q', 'I', 'X', 0};
inline constexpr size_t kCheckValueSize = 20;
inline constexpr size_t kCipherChunk = 524288;
inline constexpr size_t kMaxKeyLength = 255;
inline constexpr size_t kMaxPasswordLength = 255;
// The empty container as a new file holds it (X = 5 with a trailing zero).
inline constexpr std::string_view kEmptyContainer{"QDB\0\0\0\0\0QIX\0\5\0\0\0\0\0\0\0\0", 21};

using Digest = std::array<uint8_t, 20>;

// SHA-1 of the password's bytes (at most the first 255 are used).
Digest passwordKey(std::string_view password);
// The check value kept in the password block: SHA-1 of passwordKey.
Digest checkValue(std::string_view password);
// The keystream seed: exclusive or of the five little-endian words of the key.
uint32_t keystreamSeed(std::string_view password);

// Enciphers or deciphers (the same operation) the `n` bytes at `buf`, which
// are the bytes at `offset` of a section of `sectionLength` bytes.
void applyKeystream(uint32_t seed, uint64_t sectionLength, uint64_t offset, uint8_t* buf, size_t n);

inline void putInt32(uint8_t* p, int32_t v) {
  const auto u = static_cast<uint32_t>(v);
  p[0] = static_cast<uint8_t>(u);
  p[1] = static_cast<uint8_t>(u >> 8);
  p[2] = static_cast<uint8_t>(u >> 16);
  p[3] = static_cast<uint8_t>(u >> 24);
}
inline int32_t getInt32(const uint8_t* p) {
  return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                              (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24));
}

}  // namespace parlivo::store::format
