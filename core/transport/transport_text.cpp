/*
 * Cleans, splits and converts text for the mail transport; the functions keep no state between
 * calls, and port parsing builds on the trimming.
 */
#include "core/transport/transport_text.h"

#include <unistd.h>

#include <climits>

#include "core/mime/encodings.h"
#include "core/util/line_split.h"

namespace parlivo::transport {

std::string trimAscii(std::string_view text) {
  // Control bytes count as blanks too; the unsigned casts below keep UTF-8 bytes, negative as
  // signed char, from being trimmed.
  size_t b = 0;
  size_t e = text.size();
  while (b < e && static_cast<unsigned char>(text[b]) <= 0x20) ++b;
  while (e > b && static_cast<unsigned char>(text[e - 1]) <= 0x20) --e;
  return std::string(text.substr(b, e - b));
}

void splitLines(const std::string& text, std::vector<std::string>& lines) {
  util::forEachLine(text, [&](std::string_view line) {
    // Appends, so entries already in lines stay.
    lines.emplace_back(line);
    return true;
  });
}

std::vector<std::string> splitWords(std::string_view text) {
  std::vector<std::string> words;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find(' ', at);
    if (end == std::string_view::npos) end = text.size();
    if (end > at) words.emplace_back(text.substr(at, end - at));
    // After the last word this passes text.size(), which ends the loop.
    at = end + 1;
  }
  return words;
}

int portFromText(const std::string& text, int def) {
  std::string t = trimAscii(text);
  // Five digits at most keep v within 99999, so "00080" gives 80 but "000080" gives def.
  if (t.empty() || t.size() > 5) return def;
  long v = 0;
  for (char c : t) {
    if (c < '0' || c > '9') return def;
    v = v * 10 + (c - '0');
  }
  return (v >= 1 && v <= 65535) ? static_cast<int>(v) : def;
}

std::string stripLineBreaks(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text)
    if (c != '\r' && c != '\n') out += c;
  return out;
}

std::string localHostName() {
  char buf[HOST_NAME_MAX + 1] = {};
  // The zeroed last byte stays outside the call's reach, so even a cut-off name is terminated.
  if (::gethostname(buf, sizeof buf - 1) != 0 || buf[0] == 0) return "localhost";
  return buf;
}

std::string base64Line(std::string_view bytes) {
  std::string out;
  mime::appendBase64(bytes, out);
  return out;
}

}  // namespace parlivo::transport
