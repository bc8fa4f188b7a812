/*
 * Parses, builds and compresses mailbox containers in memory, with free functions that share no
 * state. refRead checks the markers and the password, deciphers the data and index sections and
 * splits the index into records; refItem then cuts one payload out of the data and passes it to
 * refExpand when it is compressed. refWrite goes the other way with the same refCipher, since a
 * second XOR undoes the first. refCompressBlock returns a single block without the two-byte length
 * that refExpand expects before each one.
 */
#pragma once
// A second, deliberately plain reading of the mailbox container and of the
// compressed item stream, written from the format description alone and
// sharing no code with the engine. Tests read files the engine wrote with it
// and compare item by item.
#include <openssl/sha.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace parlivo::testing {

// One index entry. Offset and length address the payload inside RefContainer::data, and the bit of
// value 2 in flags marks it as compressed. The key ends at a zero byte in the file, so it cannot
// contain one.
struct RefRecord {
  std::string key;
  int32_t offset = 0;
  int32_t length = 0;
  int32_t flags = 0;
};

struct RefContainer {
  bool isProtected = false;
  std::string checkValue;          // 20 bytes when protected
  std::string data;                // plain data section
  std::vector<RefRecord> records;  // in file order
};

// Reads four bytes, lowest first: 01 02 00 00 gives 513. The cast to uint8_t stops bytes from 0x80
// up from being sign-extended into the higher ones. The caller must make sure that at + 4 lies
// within s.
inline int32_t refInt(const std::string& s, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(s[at + i]);
  return static_cast<int32_t>(v);
}

inline std::string refSha1(const std::string& s) {
  unsigned char d[20];
  SHA1(reinterpret_cast<const unsigned char*>(s.data()), s.size(), d);
  return std::string(reinterpret_cast<char*>(d), 20);
}

// Deciphers (or enciphers) a whole section: chunks of 524288 bytes, the
// generator restarting from the seed in each chunk, whole words XORed with
// each value, the last odd bytes with the low byte of a value each.
inline void refCipher(std::string& section, const std::string& password) {
  const std::string key = refSha1(password);
  uint32_t seed = 0;
  // The seed is the XOR of the five 32-bit words of the password's SHA-1.
  for (int w = 0; w < 5; ++w) seed ^= static_cast<uint32_t>(refInt(key, 4 * w));
  for (size_t start = 0; start < section.size(); start += 524288) {
    const size_t len = std::min<size_t>(524288, section.size() - start);
    uint32_t state = seed;
    size_t i = 0;
    // A chunk of 10 bytes steps the generator four times: twice for two whole words, then once
    // each for bytes 8 and 9. Since 524288 is a multiple of 4, only the last chunk can have such a
    // tail.
    for (; i + 4 <= len; i += 4) {
      state = state * 1664525u + 1013904223u;
      for (int b = 0; b < 4; ++b) section[start + i + b] ^= static_cast<char>((state >> (8 * b)) & 0xFF);
    }
    for (; i < len; ++i) {
      state = state * 1664525u + 1013904223u;
      section[start + i] ^= static_cast<char>(state & 0xFF);
    }
  }
}

// Parses a container; nullopt when it is malformed or the password is wrong.
inline std::optional<RefContainer> refRead(const std::string& file, const std::string& password = "") {
  RefContainer c;
  size_t p = 0;
  auto have = [&](size_t n) { return p + n <= file.size(); };
  if (!have(4) || file.compare(0, 4, std::string("QDB\0", 4)) != 0) return std::nullopt;
  p = 4;
  // The 24 bytes are the marker and the 20-byte check value. Without the marker, the data length
  // stands at this place instead.
  if (have(24) && file.compare(4, 4, std::string("QPW\0", 4)) == 0) {
    c.isProtected = true;
    c.checkValue = file.substr(8, 20);
    // Checked before deciphering, because the cipher itself cannot fail: a wrong password would
    // just turn the sections into other bytes.
    if (refSha1(refSha1(password)) != c.checkValue) return std::nullopt;
    p = 28;
  }
  if (!have(4)) return std::nullopt;
  const int32_t d = refInt(file, p);
  p += 4;
  if (d < 0 || !have(static_cast<size_t>(d))) return std::nullopt;
  c.data = file.substr(p, static_cast<size_t>(d));
  p += static_cast<size_t>(d);
  if (!have(8) || file.compare(p, 4, std::string("QIX\0", 4)) != 0) return std::nullopt;
  const int32_t x = refInt(file, p + 4);
  p += 8;
  if (x < 0 || !have(static_cast<size_t>(x))) return std::nullopt;
  std::string index = file.substr(p, static_cast<size_t>(x));
  // Markers and lengths are outside the cipher, and each section is deciphered by itself, starting
  // from the seed again.
  if (c.isProtected) {
    refCipher(c.data, password);
    refCipher(index, password);
  }
  if (index.size() < 4) return std::nullopt;
  const int32_t n = refInt(index, 0);
  size_t q = 4;
  for (int32_t i = 0; i < n; ++i) {
    const size_t zero = index.find('\0', q);
    // The zero byte and three integers take 13 bytes. A key "K1" at q = 4 has its zero at 6, its
    // integers at 7, 11 and 15, and the next record at 19. Offset and length are checked later, in
    // refItem.
    if (zero == std::string::npos || zero + 13 > index.size()) return std::nullopt;
    RefRecord r;
    r.key = index.substr(q, zero - q);
    r.offset = refInt(index, zero + 1);
    r.length = refInt(index, zero + 5);
    r.flags = refInt(index, zero + 9);
    c.records.push_back(r);
    q = zero + 13;
  }
  return c;
}

// Expands a compressed item stream byte by byte; nullopt when damaged.
inline std::optional<std::string> refExpand(const std::string& s) {
  std::string out;
  size_t p = 0;
  while (p < s.size()) {
    if (p + 2 > s.size()) return std::nullopt;
    const size_t len = static_cast<uint8_t>(s[p]) | (static_cast<uint8_t>(s[p + 1]) << 8);
    p += 2;
    if (p + len > s.size()) return std::nullopt;
    const std::string block = s.substr(p, len);
    p += len;
    std::string plain;
    if (block.size() >= 2 && static_cast<uint8_t>(block[0]) == 0x80) {
      plain = block.substr(1);
    } else if (block.size() >= 3) {
      size_t i = 1;
      unsigned ctrl = 0;
      int bits = 0;
      while (i < block.size()) {
        if (bits == 0) {
          // The stream has no end mark: it is over when the block's bytes run out, and control
          // bits left at that point are ignored.
          if (i + 1 >= block.size()) break;
          ctrl = (static_cast<uint8_t>(block[i]) << 8) | static_cast<uint8_t>(block[i + 1]);
          i += 2;
          bits = 16;
          if (i >= block.size()) break;
        }
        const bool copy = (ctrl & 0x8000) != 0;
        ctrl = (ctrl << 1) & 0xFFFF;
        --bits;
        if (!copy) {
          plain += block[i++];
          continue;
        }
        if (i + 2 > block.size()) return std::nullopt;
        const unsigned b0 = static_cast<uint8_t>(block[i]);
        const unsigned b1 = static_cast<uint8_t>(block[i + 1]);
        // The bytes 12 35 (hex) give offset 0x123 = 291 and, further down, count 5 + 3 = 8.
        const unsigned offset = b0 * 16 + (b1 >> 4);
        if (offset == 0) {
          if (i + 4 > block.size()) return std::nullopt;
          // Offset 0 marks a run of one byte, with the count less 16 in two bytes, high byte
          // first: 01 1C gives 256 + 28 + 16 = 300.
          const unsigned count = b1 * 256 + static_cast<uint8_t>(block[i + 2]) + 16;
          plain.append(count, block[i + 3]);
          i += 4;
        } else {
          const unsigned count = (b1 & 15) + 3;
          if (offset > plain.size()) return std::nullopt;
          // Copying must go byte by byte, as the source may overlap what is being written: after
          // "ab", offset 2 and count 5 append "ababa". Only this block's output can be a source,
          // so blocks expand independently.
          for (unsigned k = 0; k < count; ++k) plain += plain[plain.size() - offset];
          i += 2;
        }
      }
    }
    if (plain.size() > 32768) return std::nullopt;
    out += plain;
  }
  return out;
}

// The plain bytes of an ordinary record of a parsed container.
inline std::optional<std::string> refItem(const RefContainer& c, const RefRecord& r) {
  // The sum is formed in size_t, so two large 32-bit values cannot overflow and pass the check.
  if (r.offset < 0 || r.length < 0 || static_cast<size_t>(r.offset) + r.length > c.data.size())
    return std::nullopt;
  const std::string payload = c.data.substr(static_cast<size_t>(r.offset), static_cast<size_t>(r.length));
  if (r.flags & 2) return refExpand(payload);
  return payload;
}

}  // namespace parlivo::testing

namespace parlivo::testing {

inline std::string refInt32(int32_t v) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[i] = static_cast<char>((static_cast<uint32_t>(v) >> (8 * i)) & 0xFF);
  return s;
}

// Builds a container by hand: records in the given (file) order.
inline std::string refWrite(std::string data, const std::vector<RefRecord>& records,
                            const std::string& password = "") {
  std::string index = refInt32(static_cast<int32_t>(records.size()));
  for (const RefRecord& r : records)
    index += r.key + std::string(1, '\0') + refInt32(r.offset) + refInt32(r.length) + refInt32(r.flags);
  std::string out("QDB\0", 4);
  if (!password.empty()) {
    out += std::string("QPW\0", 4) + refSha1(refSha1(password));
    refCipher(data, password);
    refCipher(index, password);
  }
  out += refInt32(static_cast<int32_t>(data.size())) + data;
  out += std::string("QIX\0", 4) + refInt32(static_cast<int32_t>(index.size())) + index;
  return out;
}

}  // namespace parlivo::testing

namespace parlivo::testing {

// The block encoder step by step as described, with no shortcuts: the
// engine's (faster) encoder must produce the same bytes.
inline std::string refCompressBlock(const std::string& in) {
  const size_t n = in.size();
  // Bytes past the end read as 0, so the three-byte hash is defined at the last two positions too.
  auto at = [&](size_t i) -> unsigned { return i < n ? static_cast<uint8_t>(in[i]) : 0u; };
  std::vector<unsigned> table(4096, 0xFFFF);
  std::string out(1, '\x40');
  // Space for the control word is reserved before its up to 16 items are known; storeCtrl fills it
  // in afterwards.
  size_t ctrlPos = 1;
  out += std::string(2, '\0');
  unsigned ctrl = 0;
  int items = 0;
  size_t p = 0;
  auto storeCtrl = [&] {
    out[ctrlPos] = static_cast<char>((ctrl >> 8) & 0xFF);
    out[ctrlPos + 1] = static_cast<char>(ctrl & 0xFF);
  };
  while (p < n && out.size() <= n) {
    if (items == 16) {
      storeCtrl();
      ctrlPos = out.size();
      out += std::string(2, '\0');
      ctrl = 0;
      items = 0;
    }
    size_t run = 0;
    while (p + run < n && run < 4095 && in[p + run] == in[p]) ++run;
    if (run >= 16) {
      out += '\0';
      out += static_cast<char>((run - 16) >> 8);
      out += static_cast<char>((run - 16) & 255);
      out += in[p];
      ctrl = (ctrl << 1) | 1;
      p += run;
    } else {
      const uint32_t h = ((((((at(p) << 4) ^ at(p + 1)) << 4) ^ at(p + 2)) * 40543u) >> 4) & 0xFFF;
      const unsigned c = table[h];
      // Only positions where this branch starts an item enter the table, not those inside a copied
      // string or a run. An encoder that recorded more would find other matches and produce
      // different bytes.
      table[h] = static_cast<unsigned>(p);
      size_t len = 0;
      if (c != 0xFFFF && p - c <= 4095)
        while (len < 18 && p + len < n && in[p + len] == in[c + len]) ++len;
      if (len >= 3) {
        const size_t offset = p - c;
        out += static_cast<char>(offset >> 4);
        out += static_cast<char>(((offset & 15) << 4) | (len - 3));
        ctrl = (ctrl << 1) | 1;
        p += len;
      } else {
        out += in[p];
        ctrl <<= 1;
        ++p;
      }
    }
    ++items;
  }
  // Items fill the word from the top bit down, so a short last group is shifted up: the bits 0, 0,
  // 1 become 0x2000.
  ctrl = (ctrl << (16 - items)) & 0xFFFF;
  storeCtrl();
  // Raw storage costs n + 1 bytes, so a tie with n still goes to the compressed form. "abc" would
  // need 6 bytes and is stored raw in 4.
  if (out.size() <= n) return out;
  return "\x80" + in;
}

}  // namespace parlivo::testing
