// Reads arbitrary bytes as a stored message record, with and without lists,
// and checks that a record read back from its own serialised form is equal.
#include <cstdint>
#include <string>
#include <string_view>

#include "core/store/pv3_message.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace parlivo::store;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  cPV3Message head;
  ReadMessageItem(bytes, false, head);
  cPV3Message full;
  if (!ReadMessageItem(bytes, true, full)) return 0;
  cPV3Message again;
  if (!ReadMessageItem(WriteMessageItem(full), true, again)) __builtin_trap();
  if (again.Subject != full.Subject || again.Sender != full.Sender || again.IsRead != full.IsRead ||
      again.BodyLines != full.BodyLines || again.HeaderLines != full.HeaderLines ||
      again.Attachments != full.Attachments)
    __builtin_trap();
  return 0;
}
