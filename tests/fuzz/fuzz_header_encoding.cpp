// Fuzzes the header encoder and folder with header text as it comes in a
// kept header block: folded lines stay within 998 octets and unfold to the
// line (whitespace aside), encoded values are ASCII.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/mime/header_encoding.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

std::string withoutSpaces(const std::string& s) {
  std::string out;
  for (char c : s)
    if (c != ' ' && c != '\t') out += c;
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace parlivo::mime;
  std::string text(reinterpret_cast<const char*>(data), size);
  for (char& c : text)
    if (c == '\r' || c == '\n') c = ' ';
  (void)splitAddressEntries(text);
  const std::string address = encodeAddressList(text, "UTF-8", size % 80);
  const std::string plain = encodeUnstructured(text, "UTF-8", size % 80);
  check(!hasNonAscii(plain));
  const std::string line = "X-Fuzz: " + text;
  std::string unfolded;
  for (const auto& l : foldHeaderLine(line)) {
    check(l.size() <= kMaxLineOctets);
    unfolded += l;
  }
  check(withoutSpaces(unfolded) == withoutSpaces(line));
  for (const auto& l : foldHeaderLine("To: " + address)) check(l.size() <= kMaxLineOctets);
  std::vector<std::string> qp;
  appendQuotedPrintable(text, qp);
  for (const auto& l : qp) check(l.size() <= 76 && !hasNonAscii(l));
  return 0;
}
