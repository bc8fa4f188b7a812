#pragma once
// Deterministic corpus of realistic messages for the parse benchmarks.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace parlivo::bench {

// count messages from a fixed seed: plain, quoted-printable,
// multipart/alternative with HTML, multipart/mixed with base64 attachments of
// 1-200 KB; encoded-word subjects in UTF-8 and ISO-8859-1; folded headers.
// Lines end in CR LF.
std::vector<std::string> generateCorpus(int count, uint64_t seed);

// One message with a single base64 attachment of attachmentBytes.
std::string generateLargeAttachmentMessage(size_t attachmentBytes);

}  // namespace parlivo::bench
