// Fuzzes the message parser and the body decoders with arbitrary bytes.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/mime/encodings.h"
#include "core/mime/mime_errors.h"
#include "core/mime/wyb_msg.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  parlivo::mime::TWybMsg msg;
  size_t i = 0;
  while (i < bytes.size()) {
    size_t j = bytes.find('\n', i);
    if (j == std::string::npos) j = bytes.size();
    size_t end = j > i && bytes[j - 1] == '\r' ? j - 1 : j;
    msg.RawMail.push_back(bytes.substr(i, end - i));
    i = j + 1;
  }
  msg.ClearRawMailAfterParse = true;
  try {
    msg.Parse();
  } catch (const parlivo::mime::EUUDecodeError&) {
    // the one specified failure
  }
  (void)parlivo::mime::DecodeBase64(bytes);
  (void)parlivo::mime::DecodeQuotedPrintable(bytes, size % 2 == 0);
  const std::string b64 = parlivo::mime::EncodeBase64(bytes);
  if (parlivo::mime::DecodeBase64(b64) != bytes) __builtin_trap();
  return 0;
}
