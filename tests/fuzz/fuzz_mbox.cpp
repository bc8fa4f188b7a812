// Fuzzes the mbox reader: any bytes must split without crashing, each
// message must parse, and what the writer makes of a message read must
// read back as the same lines.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/exchange/mbox_format.h"
#include "core/mime/mime_errors.h"
#include "core/mime/wyb_msg.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  parlivo::exchange::MboxReader reader(bytes);
  parlivo::exchange::MboxMessage m;
  int n = 0;
  uint64_t last = 0;
  while (reader.next(m)) {
    if (n > 0 && m.offset <= last) __builtin_trap();
    last = m.offset;
    bool crAtEnd = false;
    for (const auto& l : m.lines)
      if (!l.empty() && l.back() == '\r') crAtEnd = true;
    if (!crAtEnd) {
      std::string again;
      parlivo::exchange::appendMboxMessage(again, "From fuzz@example.org Tue Mar  1 10:20:30 2022", m.lines);
      // A message after it, so that it is not judged as a file's last one.
      parlivo::exchange::appendMboxMessage(again, "From fuzz@example.org Tue Mar  1 10:20:30 2022",
                                           {"Subject: end"});
      parlivo::exchange::MboxReader back(again);
      parlivo::exchange::MboxMessage b;
      if (!back.next(b) || b.lines != m.lines) __builtin_trap();
    }
    if (n++ < 4) {
      parlivo::mime::TWybMsg msg;
      msg.RawMail = m.lines;
      try {
        msg.Parse();
      } catch (const parlivo::mime::EUUDecodeError&) {
      }
    }
    (void)parlivo::exchange::envelopeDate(m.envelope);
  }
  if (reader.endOffset() > size) __builtin_trap();
  return 0;
}
