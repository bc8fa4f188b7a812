// DNS replies come from the network: any bytes must be read or refused,
// and never read outside the reply.
#include <cstdint>
#include <string>

#include "core/mailops/autoconfig.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  unsigned short id = size >= 2 ? static_cast<unsigned short>((data[0] << 8) | data[1]) : 0;
  std::vector<parlivo::mailops::SrvRecord> records;
  std::string error;
  if (parlivo::mailops::parseSrvReply(bytes, id, &records, &error)) {
    for (const auto& r : records) {
      if (r.target.size() > 255 || r.port < 0 || r.port > 65535) __builtin_trap();
    }
  } else if (error.empty()) {
    __builtin_trap();
  }
  return 0;
}
