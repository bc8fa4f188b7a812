// Fuzzes the message parser and the body decoders with arbitrary bytes. The
// bytes form of the parser must agree with the line form whenever both see
// the same lines (no lone CR, which only the bytes form splits at).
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
  bool failed = false;
  try {
    msg.Parse();
  } catch (const parlivo::mime::EUUDecodeError&) {
    failed = true;  // the one specified failure
  }
  parlivo::mime::TWybMsg fromBytes;
  bool bytesFailed = false;
  try {
    fromBytes.parseBytes(bytes);
  } catch (const parlivo::mime::EUUDecodeError&) {
    bytesFailed = true;
  }
  // The group lines the parser writes always read back as its groups.
  if (!failed) {
    std::vector<parlivo::mime::TBodyAlternatives> groups;
    if (!parlivo::mime::readAlternativesLines(msg.Headers, msg.Text.size(), groups) ||
        groups != msg.Alternatives)
      __builtin_trap();
  }
  bool loneCr = false;
  for (size_t k = 0; k < bytes.size() && !loneCr; ++k)
    loneCr = bytes[k] == '\r' && (k + 1 == bytes.size() || bytes[k + 1] != '\n');
  if (!loneCr) {
    if (failed != bytesFailed) __builtin_trap();
    if (!failed) {
      if (msg.Subject != fromBytes.Subject || msg.From != fromBytes.From || msg.Text != fromBytes.Text ||
          msg.Headers != fromBytes.Headers || msg.AttachedFiles.Count() != fromBytes.AttachedFiles.Count())
        __builtin_trap();
      for (int a = 0; a < msg.AttachedFiles.Count(); ++a)
        if (msg.AttachedFiles[a].FileName != fromBytes.AttachedFiles[a].FileName ||
            msg.AttachedFiles[a].Data != fromBytes.AttachedFiles[a].Data)
          __builtin_trap();
    }
  }
  {
    // One character per call never takes the block path: it is the
    // reference for decoding the whole input at once.
    const std::string whole = parlivo::mime::decodeBase64(bytes);
    parlivo::mime::TBase64Decoder decoder;
    std::string single;
    char out[parlivo::mime::TBase64Decoder::maxOutput(1)];
    for (char c : bytes) single.append(out, decoder.decode(&c, 1, out));
    if (single != whole) __builtin_trap();
  }
  (void)parlivo::mime::DecodeQuotedPrintable(bytes, size % 2 == 0);
  const std::string b64 = parlivo::mime::encodeBase64(bytes);
  if (parlivo::mime::decodeBase64(b64) != bytes) __builtin_trap();
  return 0;
}
