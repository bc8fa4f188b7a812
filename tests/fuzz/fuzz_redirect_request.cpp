// What a browser (or anything else on this machine) sends to the sign-in
// listener on 127.0.0.1, through the request reader.
#include <cstdint>
#include <string_view>

#include "core/transport/oauth2_flow.h"
#include "core/transport/oauth2_http.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view head(reinterpret_cast<const char*>(data), size);
  (void)parlivo::transport::oauth2::parseRedirectRequest(head);
  (void)parlivo::transport::oauth2::percentDecode(head, true);
  return 0;
}
