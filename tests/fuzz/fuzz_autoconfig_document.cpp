// A provider's configuration document is fetched from the network: any
// bytes must be read or refused with a reason, and what is read must be
// usable as settings.
#include <cstdint>
#include <string>

#include "core/mailops/autoconfig.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  parlivo::mailops::FoundServers f;
  std::string error;
  if (parlivo::mailops::parseAutoconfigDocument(bytes, "user@example.test", &f, &error)) {
    if (!parlivo::mailops::isHostName(f.pop3Host) || !parlivo::mailops::isHostName(f.smtpHost))
      __builtin_trap();
    if (f.pop3Port < 1 || f.pop3Port > 65535 || f.smtpPort < 1 || f.smtpPort > 65535) __builtin_trap();
    if (f.userName.find_first_of("\r\n") != std::string::npos) __builtin_trap();
  } else if (error.empty()) {
    __builtin_trap();
  }
  // Reasons are shown on terminals and in windows: no control characters.
  for (char c : error) {
    if (static_cast<unsigned char>(c) < 0x20) __builtin_trap();
  }
  return 0;
}
