#pragma once
// Small text routines of the transport: ASCII trimming, line splitting as
// the message lists expect it, ports from settings text, and removal of
// line breaks from values that reach the wire.
#include <string>
#include <string_view>
#include <vector>

namespace parlivo::transport {

std::string trimAscii(std::string_view text);
// Splits at CR LF, LF or a lone CR; a final line end adds no empty line.
void splitLines(const std::string& text, std::vector<std::string>& lines);
// The words of a text separated by spaces (runs of spaces make no empty
// words): a capability line's keyword and arguments.
std::vector<std::string> splitWords(std::string_view text);
// The whole text as a port number 1..65535, else def.
int portFromText(const std::string& text, int def);
// The text without CR and LF (a header value or command argument can then
// not start a new line on the wire).
std::string stripLineBreaks(std::string_view text);
// The local machine's host name (for HELO/EHLO and Message-Ids).
std::string localHostName();
// Base64 of bytes, one unbroken line (AUTH exchanges).
std::string base64Line(std::string_view bytes);
// A header field the message writer produces itself (name without the
// colon, any case): a kept copy of it would stand twice in what is written.
bool isWriterField(std::string_view name);

}  // namespace parlivo::transport
