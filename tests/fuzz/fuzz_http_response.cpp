// Replies of the token endpoint through the HTTP/1.1 reply reader.
#include <cstdint>
#include <string>
#include <string_view>

#include "core/transport/oauth2_http.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view raw(reinterpret_cast<const char*>(data), size);
  std::string why;
  (void)parlivo::transport::oauth2::parseHttpResponse(raw, &why);
  (void)parlivo::transport::oauth2::parseHttpsUrl(raw, &why);
  return 0;
}
