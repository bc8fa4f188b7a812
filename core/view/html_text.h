#pragma once
// A text rendering of an HTML body, for places that show text only (the
// terminal): no markup is ever passed through, so a message cannot style,
// script or hide anything there.
#include <string>
#include <string_view>
#include <vector>

namespace parlivo::view {

// The text of HTML lines: the contents of head, script, style and title
// and every comment dropped; tags removed, with a line break for br and
// around blocks (p, div, headings, list items, table rows, ...), "- "
// before a list item and a blank between table cells; runs of blanks and
// line ends outside pre become one blank; character references decoded
// (numeric ones, and the usual named ones; an unknown one stays as it
// is). Lines come out without trailing blanks, with at most one empty line
// in a row and none at either end.
std::vector<std::string> htmlAsText(const std::vector<std::string>& htmlLines);

// The text with every control character but the tab (C0, DEL and C1 in
// UTF-8) replaced by U+FFFD, so that printing it cannot send commands to
// a terminal.
std::string terminalSafe(std::string_view text);

}  // namespace parlivo::view
