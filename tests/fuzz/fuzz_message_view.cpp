// The viewer's text routines over arbitrary message bodies: the HTML made
// from a plain body holds no markup but its own, re-wrapping keeps every
// character that is not a blank or a line end, and the search agrees with a
// plain reference search.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "core/store/pv3_message.h"
#include "core/view/html_text.h"
#include "core/view/message_search.h"
#include "core/view/message_text.h"

namespace {

std::vector<std::string> splitLines(std::string_view text) {
  std::vector<std::string> lines;
  size_t pos = 0;
  while (pos <= text.size()) {
    const size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) {
      lines.emplace_back(text.substr(pos));
      break;
    }
    lines.emplace_back(text.substr(pos, end - pos));
    pos = end + 1;
  }
  return lines;
}

std::string withoutSpace(std::string s) {
  s.erase(std::remove_if(s.begin(), s.end(), [](char c) { return c == ' ' || c == '\r' || c == '\n'; }),
          s.end());
  return s;
}

char fold(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

void fail(int line) {
  std::fprintf(stderr, "fuzz_message_view: check at line %d failed\n", line);
  std::abort();
}
#define check(ok)              \
  do {                         \
    if (!(ok)) fail(__LINE__); \
  } while (0)

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::vector<std::string> lines = splitLines(input);

  const std::vector<std::string> html = parlivo::view::PlainTextToHtml(lines);
  check(html.size() == lines.size() + 2);
  for (size_t n = 0; n < lines.size(); ++n) {
    const std::string& out = html[n + 2];
    const bool link = lines[n].find("http://") != std::string::npos;
    const size_t tags = (n > 0 ? 1 : 0) + (link ? 2 : 0);
    check(static_cast<size_t>(std::count(out.begin(), out.end(), '<')) == tags);
    check(static_cast<size_t>(std::count(out.begin(), out.end(), '"')) == (link ? 2u : 0u));
  }

  // The terminal text of a body as HTML: lines without line ends or
  // trailing blanks, never two empty lines in a row nor one at either end.
  const std::vector<std::string> text = parlivo::view::htmlAsText(lines);
  for (size_t n = 0; n < text.size(); ++n) {
    check(text[n].find('\n') == std::string::npos);
    check(text[n].empty() || text[n].back() != ' ');
    check(!text[n].empty() || (n > 0 && n + 1 < text.size() && !text[n - 1].empty()));
  }
  // Nothing printed through terminalSafe is a control character.
  const std::string safe = parlivo::view::terminalSafe(input);
  for (size_t i = 0; i < safe.size(); ++i) {
    const auto c = static_cast<unsigned char>(safe[i]);
    check((c >= 0x20 || c == '\t') && c != 0x7F);
    check(!(c == 0xC2 && i + 1 < safe.size() && static_cast<unsigned char>(safe[i + 1]) >= 0x80 &&
            static_cast<unsigned char>(safe[i + 1]) <= 0x9F));
  }

  const std::vector<std::string> wrapped = parlivo::view::WrapLines(lines);
  std::string joinedIn, joinedOut;
  for (const auto& l : lines) joinedIn += l;
  for (const auto& l : wrapped) joinedOut += l;
  check(withoutSpace(joinedIn) == withoutSpace(joinedOut));

  if (!lines.empty()) {
    const std::string& pattern = lines[0];
    const std::string_view text = input.substr(std::min(input.size(), pattern.size() + 1));
    for (bool cs : {true, false}) {
      const bool got = parlivo::view::searchTextMatches(pattern, text, cs);
      const auto eq = [cs](char a, char b) { return cs ? a == b : fold(a) == fold(b); };
      const bool want = pattern.empty() || std::search(text.begin(), text.end(), pattern.begin(),
                                                       pattern.end(), eq) != text.end();
      check(got == want);
    }
  }
  // Taken as a stored record: the body found in the bytes is the one a
  // reader gives, whenever the record reads.
  std::string_view stored;
  if (parlivo::view::storedBodyText(input, stored)) {
    parlivo::store::cPV3Message msg;
    if (parlivo::store::ReadMessageItem(input, true, msg)) {
      std::string body;
      for (size_t i = 0; i < msg.BodyLines.size(); ++i) body += (i ? "\r\n" : "") + msg.BodyLines[i];
      check(body == stored);
    }
  }
  // A one-line text occurs in the stored body bytes exactly when it occurs
  // in a body line the reader gives.
  if (parlivo::view::storedBodyLines(input, stored)) {
    parlivo::store::cPV3Message msg;
    if (!parlivo::store::ReadMessageItem(input, true, msg)) return 0;
    const std::string_view pattern =
        lines.empty() ? std::string_view("a") : std::string_view(lines[0]).substr(0, 4);
    bool inLines = pattern.empty();
    for (const std::string& l : msg.BodyLines) inLines = inLines || l.find(pattern) != std::string::npos;
    check(inLines == (stored.find(pattern) != std::string_view::npos));
  }
  return 0;
}
