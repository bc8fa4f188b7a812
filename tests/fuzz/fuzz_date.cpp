// Fuzzes the Internet date parser and the zone-offset reader.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/mime/internet_date.h"
#include "core/mime/wyb_util.h"

// Runs one input through parsing, formatting and zone reading; no result is checked, so only a
// fault fails the run.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const double v = parlivo::mime::ParseInternetDate(text);
  // Zero skips just the formatting; the zone reader still gets it.
  if (v != 0) (void)parlivo::mime::DateTimeToInternetStr(v);
  (void)parlivo::mime::GetZoneOffset(text, true, v);
  return 0;
}
