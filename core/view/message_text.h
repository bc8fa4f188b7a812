#pragma once
// Text renderings of a stored message for the viewer, the printer and the
// "save as" command. Pure functions over UTF-8 lines; nothing here touches a
// mailbox or the screen.
#include <string>
#include <string_view>
#include <vector>

#include "core/store/pv3_message.h"

namespace parlivo::view {

// The text with &, <, >, " and ' written as HTML entities, so message text
// can never become markup.
std::string htmlEscape(std::string_view text);

// A plain body as HTML lines: "<html>", "<body>", then each body line with
// "<br>" in front (except the first) and the first "http://" address of the
// line turned into a link. The text is HTML-escaped first: a message cannot
// inject markup, styles or further links of its own.
std::vector<std::string> PlainTextToHtml(const std::vector<std::string>& bodyLines);

// Re-wraps body lines at blanks from column 76 on. The lines are joined with
// CR LF; a cut is made at the first blank at or after column 76 (the blank
// is dropped), or at an empty-line boundary (LF CR) found within the first
// 76 characters. The result may keep the CR LF of the original line ends;
// the last line keeps the final CR LF. No lines give no lines.
std::vector<std::string> WrapLines(const std::vector<std::string>& bodyLines);

// An address field of a stored record (From, To, CC, Reply-To) as it is
// shown or quoted: RFC 2047 encoded words decoded, since a record keeps To
// as it came and records from older versions may hold undecoded names.
// Control characters become blanks.
std::string shownAddressText(std::string_view field);

// The summary used for saving and printing: "Subject:\t", "From:   \t",
// "To:     \t", "Date:   \t" lines, an empty line, then the body lines.
// From and To are shown with ShownAddressText, the body with
// shownPlainLines (one alternative of a multipart/alternative message).
// dateText is the message date as the caller shows it.
std::vector<std::string> BuildMessageSummary(const store::cPV3Message& msg, const std::string& dateText);

}  // namespace parlivo::view
