// The link scanner over arbitrary text: the output is the escaped input
// with well-formed anchors, and the text shown equals the text given.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/view/plain_links.h"

namespace {

void fail(int line) {
  std::fprintf(stderr, "fuzz_plain_links: check at line %d failed\n", line);
  std::abort();
}
#define check(ok)              \
  do {                         \
    if (!(ok)) fail(__LINE__); \
  } while (0)

// The text a browser shows for html: tags dropped, the five entities undone.
std::string shownText(const std::string& html) {
  std::string out;
  for (size_t i = 0; i < html.size(); ++i) {
    if (html[i] == '<') {
      const size_t close = html.find('>', i);
      check(close != std::string::npos);
      i = close;
      continue;
    }
    if (html[i] == '&') {
      static const std::pair<std::string_view, char> kEntities[] = {
          {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&#39;", '\''}};
      bool known = false;
      for (const auto& [entity, c] : kEntities) {
        if (std::string_view(html).substr(i, entity.size()) == entity) {
          out += c;
          i += entity.size() - 1;
          known = true;
          break;
        }
      }
      check(known);
      continue;
    }
    check(html[i] != '>' && html[i] != '"');
    out += html[i];
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string line(reinterpret_cast<const char*>(data), size);
  for (char& c : line)
    if (c == '\n') c = ' ';  // one line, as the viewer gives it
  const std::string html = parlivo::view::linkedLine(line);
  // Anchors are the only markup, and each is whole.
  size_t at = 0;
  while ((at = html.find('<', at)) != std::string::npos) {
    const std::string_view rest = std::string_view(html).substr(at);
    check(rest.substr(0, 10) == "<a\r\nhref=\"" || rest.substr(0, 4) == "</a>");
    if (rest.substr(0, 2) == "<a") {
      const size_t quote = html.find('"', at + 10);
      check(quote != std::string::npos && html.compare(quote, 2, "\">") == 0);
      at = quote + 2;
    } else {
      at += 4;
    }
  }
  // Dropping the tags and the href attributes leaves exactly the text.
  std::string withoutHref;
  for (size_t i = 0; i < html.size();) {
    if (html.compare(i, 10, "<a\r\nhref=\"") == 0) {
      i = html.find("\">", i) + 2;
      continue;
    }
    withoutHref += html[i++];
  }
  check(shownText(withoutHref) == line);
  return 0;
}
