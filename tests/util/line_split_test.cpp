// The one line splitter against a byte-by-byte reading of the same rule
// (CR LF, CR or LF end a line; a last line without an ending counts when it
// is not empty), at every offset around the 64-byte blocks it tests at once
// and with more readable bytes behind the text than it may take.
#include "core/util/line_split.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>
#include <vector>

using parlivo::util::forEachLine;

namespace {

std::vector<std::string> byteByByte(std::string_view text) {
  std::vector<std::string> lines;
  std::string cur;
  bool open = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r' || c == '\n') {
      lines.push_back(cur);
      cur.clear();
      open = false;
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      cur += c;
      open = true;
    }
  }
  if (open) lines.push_back(cur);
  return lines;
}

std::vector<std::string> split(std::string_view text, size_t readable) {
  std::vector<std::string> lines;
  forEachLine(
      text,
      [&](std::string_view line) {
        lines.emplace_back(line);
        return true;
      },
      readable);
  return lines;
}

TEST(LineSplitTest, FixedCases) {
  const struct {
    const char* text;
    std::vector<std::string> lines;
  } cases[] = {
      {"", {}},
      {"a", {"a"}},
      {"a\r\nb", {"a", "b"}},
      {"a\r\n", {"a"}},
      {"a\n\n", {"a", ""}},
      {"a\r\rb", {"a", "", "b"}},
      {"\r\n\r\n", {"", ""}},
      {"a\n\rb", {"a", "", "b"}},
  };
  for (const auto& c : cases) EXPECT_EQ(split(c.text, 0), c.lines) << '"' << c.text << '"';
}

TEST(LineSplitTest, AgreesWithByteByByteAtEveryBlockOffset) {
  std::mt19937 rng(23);
  const char alphabet[] = {'a', 'b', '\r', '\n', 'x', '\r', '\n', ' '};
  for (size_t n = 0; n < 200; ++n) {
    for (int round = 0; round < 8; ++round) {
      // Bytes behind the text are line ends: taking one would show.
      std::string buffer(n + 80, '\n');
      for (size_t i = 0; i < n; ++i) buffer[i] = alphabet[rng() % sizeof alphabet];
      // A CR LF split across the 64-byte boundary is the hard case.
      if (n > 64 && round == 0) {
        buffer[63] = '\r';
        buffer[64] = '\n';
      }
      const std::string_view text(buffer.data(), n);
      const auto expected = byteByByte(text);
      EXPECT_EQ(split(text, 0), expected) << "n=" << n;
      EXPECT_EQ(split(text, buffer.size()), expected) << "n=" << n << " with readable bytes behind";
    }
  }
}

TEST(LineSplitTest, StopsWhenAsked) {
  std::string text;
  for (int i = 0; i < 100; ++i) text += "line\r\n";
  int seen = 0;
  forEachLine(text, [&](std::string_view) { return ++seen < 70; });
  EXPECT_EQ(seen, 70);
}

}  // namespace
