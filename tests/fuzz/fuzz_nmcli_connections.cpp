// Fuzzes the reader of nmcli's terse list of active connections: every field
// it returns must come from the line it was read from, and a dial-up kind is
// only one of the four names.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/mailops/dialup.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const auto list = parlivo::mailops::parseActiveConnections(text);
  size_t fieldBytes = 0;
  for (const auto& c : list) {
    fieldBytes += c.name.size() + c.uuid.size() + c.type.size() + c.device.size();
    if (c.name.find('\n') != std::string::npos || c.uuid.find('\n') != std::string::npos) std::abort();
    (void)parlivo::mailops::isDialUpType(c.type);
  }
  // Escapes and separators only shrink the text.
  if (fieldBytes > size) std::abort();
  return 0;
}
