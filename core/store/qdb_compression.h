#pragma once
// Item compression: LZRW1-KH over blocks of at most 32768 bytes (see
// docs/item_compression.md). The encoder is greedy and fast and may pick other
// items than a step-by-step encoder would; its blocks follow the layout, so
// any reader of the format expands them. The decoder accepts every stream
// that follows the layout.
//
// Stateless functions; each call uses its own buffers, so they may run on any
// thread. Damaged input never reads or writes outside the given buffers.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace parlivo::store {

inline constexpr size_t kQdbBlockSize = 32768;
// Room CompressBlock needs in its output buffer for an n-byte input: it may
// write up to 15 bytes past the block it returns (16-byte literal copies).
inline constexpr size_t compressBound(size_t n) { return n + 16; }

// Compresses one block of n (at most 32768) bytes into `out`, which holds at
// least compressBound(n) bytes. Returns the block's length, flag byte
// included: 0x40 and the items, or 0x80 and the input unchanged when that is
// not smaller.
size_t CompressBlock(const uint8_t* in, size_t n, uint8_t* out);

// Expands one block of m bytes into `out` (room for 32768 bytes). Returns the
// number of bytes written, or -1 when the block is damaged (a back-copy
// before the block start, more than 32768 bytes, an item cut off).
long ExpandBlock(const uint8_t* in, size_t m, uint8_t* out);

// Appends the compressed stream of `src` (one block record per 32768 bytes:
// 16-bit little-endian length, then the block) to `target`; returns the
// number of bytes appended. An empty source appends nothing.
size_t CompressStream(std::string_view src, std::string& target);

// Expands the n-byte compressed stream at `src` and appends the plain bytes
// to `target`. False when the stream is damaged (a block record that runs
// past n bytes, a damaged block); `target` then holds what was expanded
// before the damage. With `stopAfter` set, stops once at least that many
// bytes have been appended (the rest of the stream is not examined).
bool ExpandStream(const uint8_t* src, size_t n, std::string& target, size_t stopAfter = SIZE_MAX);

}  // namespace parlivo::store
