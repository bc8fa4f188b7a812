#pragma once
// The body of a stored message as it is shown, printed and quoted. A record
// of a multipart/alternative message holds every alternative in turn (the
// plain text, then the HTML source); the X-Parlivo-Alternatives lines of its
// kept header block say which body lines each alternative is. One of them
// is chosen here. Records without those lines, or with damaged ones, show
// their whole body as they always did. Pure functions; nothing here touches
// a mailbox or the screen.
#include <string>
#include <vector>

#include "core/store/pv3_message.h"

namespace parlivo::view {

struct ShownBody {
  std::vector<std::string> lines;
  bool html = false;  // lines are HTML, for the safe HTML viewer
};

// The body to show: of each group of alternatives, the plain text one (the
// HTML one with preferHtml), or the other when the preferred one is missing
// or blank. Lines outside every group are shown as they are; when an HTML
// alternative is chosen they are escaped and joined into the HTML.
ShownBody shownBodyOf(const store::cPV3Message& msg, bool preferHtml = false);

// The same body as plain lines for quoting and for the summary: the plain
// alternative whenever there is one, else the HTML as its text (htmlAsText).
std::vector<std::string> shownPlainLines(const store::cPV3Message& msg);

// Both forms for writing a multipart/alternative message back out: true
// when the record has a plain and an HTML alternative; plain gets the body
// as ShownBodyOf shows it without preferring HTML, html with.
bool alternativeBodies(const store::cPV3Message& msg, std::vector<std::string>& plain,
                       std::vector<std::string>& html);

// Re-wraps the body (WrapLines) of each alternative and of the text around
// them on its own, and writes the group lines anew for the new line
// numbers, so the record still shows one alternative afterwards.
void wrapMessageBody(store::cPV3Message& msg);

}  // namespace parlivo::view
