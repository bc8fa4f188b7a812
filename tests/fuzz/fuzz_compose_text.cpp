// Fuzzes what composition reads from files the user or other programs
// write: signature and template text files (split into lines), the quote
// header template and the subject prefixes of the options file, and typed
// header values. The input is split at the first two NUL bytes into a
// template/prefix, a sender/subject and a text file.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/compose/composed_message.h"
#include "core/compose/message_setup.h"
#include "core/compose/signatures.h"

namespace {
void check(bool ok) {
  if (!ok) __builtin_trap();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace parlivo::compose;
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const size_t a = bytes.find('\0');
  const size_t b = a == std::string::npos ? std::string::npos : bytes.find('\0', a + 1);
  const std::string first = bytes.substr(0, a);
  const std::string second = a == std::string::npos ? std::string() : bytes.substr(a + 1, b - a - 1);
  const std::string text = b == std::string::npos ? bytes : bytes.substr(b + 1);

  // Lines of a text file: none holds a line end, and writing them back
  // reads as the same lines.
  const auto lines = splitTextLines(text);
  for (const auto& l : lines) check(l.find_first_of("\r\n") == std::string::npos);
  check(splitTextLines(joinTextLines(lines)) == lines);

  // A prefix is added at most once.
  const std::string once = PrefixSubject(first, second);
  check(PrefixSubject(first, once) == once);
  check(once.size() >= second.size() &&
        once.compare(once.size() - second.size(), second.size(), second) == 0);

  // The quote header: the fixed form for an empty template; a template
  // without tokens comes back as it is; a sender holding a token is
  // inserted once, not expanded again.
  const std::string header = BuildQuoteHeader(first, second, "DATE");
  if (first.empty()) check(header == "Original message from: " + second);
  if (!first.empty() && first.find('$') == std::string::npos) check(header == first);
  if (first == "$FROM" && second.find("$DATE") == std::string::npos &&
      second.find("$NL") == std::string::npos)
    check(header == second);

  // A typed header value never keeps a line break.
  check(singleLineField(text).find_first_of("\r\n") == std::string::npos);
  return 0;
}
