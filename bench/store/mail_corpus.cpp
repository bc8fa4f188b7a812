/*
 * Produces mail-like text from a seeded random generator. makeMailCorpus strings whole messages
 * together and gives each body a seed drawn from its own generator; makeMailBody starts a fresh
 * generator from that seed and lets the first draw choose the kind of content. The helpers take
 * the generator by reference and advance it, so adding, removing or reordering a draw changes all
 * the text that follows it. There is no shared state between calls.
 */
#include "mail_corpus.h"

#include <random>

namespace parlivo::bench {
namespace {

// The words with non-ASCII letters matter: they give quotedPrintable bytes that it has to escape.
const char* const kWords[] = {
    "the",        "meeting",  "tomorrow", "please",   "find",    "attached", "report",  "regards", "thanks",
    "for",        "your",     "message",  "we",       "will",    "review",   "and",     "get",     "back",
    "to",         "you",      "project",  "update",   "invoice", "schedule", "budget",  "Monday",  "office",
    "team",       "question", "about",    "delivery", "order",   "customer", "support", "account", "password",
    "newsletter", "offer",    "discount", "weekend",  "family",  "holiday",  "photos",  "Grüße",   "café",
    "naïve",      "résumé",   "über",     "straße",   "€100"};
constexpr size_t kWordCount = sizeof(kWords) / sizeof(kWords[0]);

// Makes 5 to 16 words. The plain remainder is used because the standard fixes the numbers of
// mt19937 but not those of the library's distributions.
std::string sentence(std::mt19937& rng) {
  std::string s;
  const int n = 5 + static_cast<int>(rng() % 12);
  for (int i = 0; i < n; ++i) {
    if (i) s += ' ';
    s += kWords[rng() % kWordCount];
  }
  s += ". ";
  return s;
}

// Sentences collect in line until it passes 66 bytes; then its first 72 bytes are written and the
// rest is dropped. Since only whole lines are added, the result can run past n by up to one line.
std::string plainText(std::mt19937& rng, size_t n, bool quoted) {
  std::string s, line;
  while (s.size() < n) {
    line += sentence(rng);
    if (line.size() > 66) {
      if (quoted && rng() % 3 == 0) s += "> ";
      s += line.substr(0, 72) + "\r\n";
      line.clear();
    }
  }
  return s;
}

std::string quotedPrintable(std::mt19937& rng, size_t n) {
  static const char* hex = "0123456789ABCDEF";
  std::string text = plainText(rng, n, false), s;
  size_t col = 0;
  for (unsigned char c : text) {
    if (c == '\r' || c == '\n') {
      s += static_cast<char>(c);
      col = 0;
      continue;
    }
    // Writes the byte as two hex digits, high half first: 0xE2 becomes =E2. The equals sign must
    // be escaped too, as it is the escape character itself.
    if (c >= 128 || c == '=') {
      s += '=';
      s += hex[c >> 4];
      s += hex[c & 15];
      col += 3;
    } else {
      s += static_cast<char>(c);
      ++col;
    }
    // Soft line break. A line goes on only while col is at most 72, so one more escape brings it
    // to 75 and the closing equals sign to 76, the longest line quoted-printable allows.
    if (col >= 73) {
      s += "=\r\n";
      col = 0;
    }
  }
  return s;
}

std::string html(std::mt19937& rng, size_t n) {
  std::string s = "<html><head><style>p{font-family:Arial;font-size:10pt}</style></head><body>\r\n";
  while (s.size() < n) {
    s += "<div class=\"para\"><p style=\"margin:0\">" + sentence(rng) + "<b>" + kWords[rng() % kWordCount] +
         "</b> " + sentence(rng) + "</p></div>\r\n";
    if (rng() % 5 == 0) s += "<table><tr><td>&nbsp;</td><td>" + sentence(rng) + "</td></tr></table>\r\n";
  }
  return s + "</body></html>\r\n";
}

std::string base64(std::mt19937& rng, size_t n) {
  static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string s;
  // Attachments are mostly compressed formats: random bytes, base64 encoded.
  while (s.size() < n) {
    // 76 characters is the usual line length of base64 in mail. They are drawn directly from the
    // alphabet, so there is no padding at the end.
    for (int i = 0; i < 76; ++i) s += alphabet[rng() % 64];
    s += "\r\n";
  }
  return s;
}

}  // namespace

std::string makeMailBody(uint32_t seed, size_t approxBytes) {
  std::mt19937 rng(seed);
  // Out of ten draws four give plain text with quoted lines, two quoted-printable, two HTML and
  // two a short text followed by base64.
  switch (rng() % 10) {
    case 0:
    case 1:
    case 2:
    case 3:
      return plainText(rng, approxBytes, true);
    case 4:
    case 5:
      return quotedPrintable(rng, approxBytes);
    case 6:
    case 7:
      return html(rng, approxBytes);
    default: {
      // About a quarter is text and base64 fills the rest: of 4400 bytes, some 1100 are text.
      std::string s = plainText(rng, approxBytes / 4, false);
      return s + base64(rng, approxBytes - s.size());
    }
  }
}

std::string makeMailCorpus(uint32_t seed, size_t bytes) {
  std::mt19937 rng(seed);
  std::string s;
  // The extra room takes the overrun of the last message, so the string need not be moved while it
  // grows.
  s.reserve(bytes + 100000);
  while (s.size() < bytes) {
    const size_t size = 1000 + rng() % 30000;
    s += "From: someone@example.org\r\nSubject: " + sentence(rng) + "\r\n\r\n";
    s += makeMailBody(static_cast<uint32_t>(rng()), size);
  }
  // The loop ends at or above bytes, so this only shortens: the result has exactly that size and
  // its last message may stop anywhere.
  s.resize(bytes);
  return s;
}

}  // namespace parlivo::bench
