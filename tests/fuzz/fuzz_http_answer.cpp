// The answers of the web servers asked for configuration documents, and the
// redirect addresses in them, come from the network: any bytes must be read
// or refused, and an address that is accepted must be safe to send.
#include <cstdint>
#include <string>

#include "core/mailops/autoconfig.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  parlivo::mailops::HttpAnswer answer;
  std::string error;
  if (!parlivo::mailops::parseHttpAnswer(bytes, &answer, &error)) {
    if (error.empty()) __builtin_trap();
    return 0;
  }
  if (answer.body.size() > bytes.size() || answer.location.size() > bytes.size()) __builtin_trap();
  parlivo::mailops::WebAddress address;
  if (parlivo::mailops::parseWebAddress(answer.location, &address)) {
    if (!parlivo::mailops::isHostName(address.host) || address.port < 1 || address.port > 65535)
      __builtin_trap();
    for (char c : address.text()) {
      // The request line is built from it: nothing that could split it.
      if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F) __builtin_trap();
    }
  }
  return 0;
}
