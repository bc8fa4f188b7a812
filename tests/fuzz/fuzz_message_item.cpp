// Reads arbitrary bytes as a stored message record, with and without lists
// and with the lists as views, checks that the readers agree, and that a
// record read back from its own serialised form is equal.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "core/store/pv3_message.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace parlivo::store;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  cPV3Message head;
  ReadMessageItem(bytes, false, head);
  cPV3Message full;
  const bool read = ReadMessageItem(bytes, true, full);
  cPV3Message viewHead;
  cPV3MessageLines views;
  if (ReadMessageItem(bytes, viewHead, views) != read) __builtin_trap();
  if (!read) return 0;
  const auto same = [](const std::vector<std::string_view>& v, const std::vector<std::string>& s) {
    return std::equal(v.begin(), v.end(), s.begin(), s.end());
  };
  if (viewHead.Subject != full.Subject ||
      std::memcmp(&viewHead.DateTime, &full.DateTime, sizeof full.DateTime) != 0 ||
      !same(views.Attachments, full.Attachments) || !same(views.HeaderLines, full.HeaderLines) ||
      !same(views.BodyLines, full.BodyLines))
    __builtin_trap();
  cPV3Message again;
  if (!ReadMessageItem(WriteMessageItem(full), true, again)) __builtin_trap();
  if (again.Subject != full.Subject || again.Sender != full.Sender || again.IsRead != full.IsRead ||
      again.BodyLines != full.BodyLines || again.HeaderLines != full.HeaderLines ||
      again.Attachments != full.Attachments)
    __builtin_trap();
  return 0;
}
