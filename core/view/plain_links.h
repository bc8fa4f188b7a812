#pragma once
// Plain message text as the HTML the viewer shows, with its addresses made
// links: every http://, https:// and mailto: address on a line (schemes
// in any case). The text is HTML-escaped first, so message text never
// becomes markup; an address ends at white space or at a character that
// cannot be part of one (< > "), and loses trailing punctuation that
// belongs to the sentence (".", ",", ";", ":", "!", "?", an unmatched ")").
#include <string>
#include <string_view>
#include <vector>

namespace parlivo::view {

// "<html>", "<body>", then one line of HTML per text line; every line but
// the first starts with "<br>".
std::vector<std::string> plainTextToLinkedHtml(const std::vector<std::string>& bodyLines);
// One line of text as escaped HTML with its addresses linked.
std::string linkedLine(std::string_view line);

}  // namespace parlivo::view
