#pragma once
// Header-field routines shared by the parser, the POP3 and SMTP clients and
// the sending session: finding and reading fields, decoding encoded words,
// reducing address texts to addresses and names, dates, message ids,
// boundaries and temporary file names. Free functions; no state is kept
// (except the random generator behind CreateMessageId/CreateBoundary).
// None reports an error: a missing field gives an empty result or false.
// "Upper case" and "trim" are ASCII: trim removes bytes 0x00-0x20 at both
// ends.
#include <string>
#include <string_view>

#include "core/mime/wyb_msg.h"

namespace parlivo::mime {

// The header block starts after leading empty lines and runs to the next
// empty line. The first line whose text begins (case folded) with key (given
// upper case, with its colon) is the field; following lines that begin with
// a blank or tab are appended as they are (unfolding removes only the line
// break, RFC 5322 section 2.2.3). False when no line matches.
bool FindHeaderField(const std::string& key, const TStringList& lines, std::string& field);
// The same over lines[first, last).
bool FindHeaderField(const std::string& key, const TStringList& lines, size_t first, size_t last,
                     std::string& field);

// The same over views.
bool FindHeaderField(const std::string& key, const TLineViews& lines, size_t first, size_t last,
                     std::string& field);

// Views of the lines of text: split at CR LF, LF or a lone CR; a final line
// end gives no empty last line. Appends to lines; the views point into text.
void splitLineViews(std::string_view text, TLineViews& lines);

// The text after the first (case-folded) occurrence of key anywhere in
// line, trimmed and cut before the first ";". Empty when key is absent.
std::string GetFieldValue(const std::string& key, const std::string& line);
// The same for a field of free text (Subject), where a ";" is part of the
// text and not the start of a parameter: nothing is cut.
std::string fieldText(const std::string& key, const std::string& line);
// The same for an address field: cut before the first ";" outside a quoted
// display name ("Smith; John" <j@x>), where a group list ends.
std::string addressFieldValue(const std::string& key, const std::string& line);

// Removes the lines up to the first blank one, then the blank lines after it.
void StripHeaderBlock(TStringList& lines);

// "--" + the boundary parameter of a Content-Type line (case kept).
std::string GetBoundaryParameter(const std::string& line);

// RFC 2047 encoded words ("Q" and "B") decoded and converted from their
// charset to UTF-8; the rest of the text made valid UTF-8. White space
// between two adjacent encoded words is dropped (RFC 2047 section 6.2), and
// adjacent words in one charset are converted as one, so a character split
// across them stays whole. A language suffix ("utf-8*en") is ignored. An
// unknown encoding letter drops the word; a word without "?=" ends decoding.
std::string DecodeHeaderText(const std::string& text);

// The value of the parameter `name` (given lower case, without "=") of a
// structured field such as Content-Type or Content-Disposition, passed as
// the whole field line. Values are tokens or quoted strings (backslash
// escapes undone). RFC 2231 forms are decoded: an extended value
// (name*=charset'language'%XX...) and continuations (name*0, name*1*, ...,
// joined in order from 0 while the numbers run on), converted from their
// charset to UTF-8; when present they win over a plain name=value. RFC 2047
// encoded words in a plain value are decoded as well, since many mailers
// write names that way. False when the field has no such parameter.
bool getHeaderParameter(std::string_view field, std::string_view name, std::string& value);

// The bare address: comments removed, the text between "<" and ">" when both
// occur. With brackets, wrapped in "<" ">".
std::string ExtractAddress(const std::string& text, bool brackets);
// The display name: "<...>" removed, the text inside "(...)" when both
// occur, quotes and apostrophes removed, trimmed; with quote, in quotes.
std::string ExtractDisplayName(const std::string& text, bool quote);
// Bare lower-case addresses of a comma-separated list (a trailing comma
// gives a last, empty address). An empty text gives an empty list.
TStringList SplitAddressList(const std::string& text);
// Each address of the list as "\"name\" <address>", joined with ", ".
std::string FormatAddressList(const std::string& text);

std::string StripQuotes(const std::string& text);
std::string RemoveChar(const std::string& text, char c);
bool IsIPAddress(const std::string& text);
// Word n (1-based, blank separated) of text as an integer, or def.
int ReplyWordAsInteger(const std::string& text, int n, int def);
std::string PadNumber(long long value, int width);

// Minutes, positive west of Greenwich (UTC = local + bias), for now or for
// the local date-time `at` (days since 30 Dec 1899).
int GetTimeZoneBias();
int getTimeZoneBiasAt(double at);
// "GMT" for bias 0, else "+hhmm" / "-hhmm"; for now or for local moment `at`.
std::string GetZoneText();
std::string getZoneTextAt(double at);
std::string zoneTextForBias(int bias);
// "Sun, 5 Mar 2000 14:03:09 +0100" with fixed English names; the zone is
// the local zone at that moment.
std::string DateTimeToInternetStr(double dateTime);
// "<WYB.yyyy.mm.dd.xxxxxxxx@host>" with 8 random letters a..t.
std::string CreateMessageId(const std::string& hostName);
// "--_WYB_bound_" + 12 random letters a..y.
std::string CreateBoundary();
// A path in the temporary directory, prefix "wyb", that did not exist a
// moment ago (created by mkstemp and removed again). Empty when the
// temporary directory cannot be used. The caller creates and deletes it.
std::string NewTempFileName();

// ASCII helpers used across core/mime.
std::string Trim(std::string_view text);
std::string upperAscii(std::string_view text);
// Position of needle in hay comparing ASCII case-insensitively; needle is
// upper case. npos when absent.
size_t findNoCase(std::string_view hay, std::string_view upperNeedle, size_t from = 0);

}  // namespace parlivo::mime
