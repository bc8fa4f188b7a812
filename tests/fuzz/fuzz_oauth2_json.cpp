// Token endpoint replies and SASL error reports through the JSON reader,
// and the token reply reader on top of it.
#include <cstdint>
#include <string_view>

#include "core/transport/oauth2_flow.h"
#include "core/transport/oauth2_json.h"
#include "core/transport/sasl_oauth.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)parlivo::transport::oauth2::parseJsonObject(text);
  try {
    (void)parlivo::transport::oauth2::readTokenReply(200, text, 0);
  } catch (const parlivo::transport::oauth2::EOAuth2Error&) {
  }
  (void)parlivo::transport::sasl::challengeErrorStatus(text);
  return 0;
}
