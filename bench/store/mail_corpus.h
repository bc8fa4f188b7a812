#pragma once
// A deterministic generator of realistic mail content for the benchmarks:
// plain text, quoted-printable, HTML and base64 attachments, in the mix a
// mailbox holds. The same seed always gives the same bytes.
#include <cstdint>
#include <string>

namespace parlivo::bench {

// One message body of roughly `approxBytes` bytes.
std::string makeMailBody(uint32_t seed, size_t approxBytes);

// A corpus of about `bytes` bytes made of many messages.
std::string makeMailCorpus(uint32_t seed, size_t bytes);

}  // namespace parlivo::bench
