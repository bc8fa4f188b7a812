#pragma once
// Header text for the wire: RFC 2047 encoded words for values that are not
// ASCII, RFC 5322 section 2.1.1 folding, and quoted-printable body lines
// (RFC 2045 section 6.7) for servers that take no 8-bit data.
//
// All functions are pure: they take text and return text, hold no state
// and are safe from any thread.
#include <string>
#include <string_view>
#include <vector>

namespace parlivo::mime {

// The longest encoded word (RFC 2047 section 2).
inline constexpr size_t kMaxEncodedWord = 75;
// Header lines are folded to this length where whitespace allows...
inline constexpr size_t kFoldWidth = 78;
// ...and never exceed this one (without the CR LF).
inline constexpr size_t kMaxLineOctets = 998;

bool hasNonAscii(std::string_view text);

// text as "B" encoded words of at most kMaxEncodedWord characters, separated
// by single spaces. Words are cut only between UTF-8 characters, so each one
// decodes on its own. Empty text gives one empty word. firstRoom limits the
// first word further (what is left of the line it starts on), but never
// below the room of one character.
std::string encodedWords(std::string_view text, std::string_view charset, size_t firstRoom = kMaxEncodedWord);

// An unstructured value (Subject, Comments, an unknown field): unchanged
// when it is ASCII; else the span from its first to its last
// whitespace-separated word holding a non-ASCII byte becomes encoded words
// and the ASCII text around that span stays readable. lineUsed: the octets
// before the value on its first line ("Subject: "), so that the first word
// fits there.
std::string encodeUnstructured(std::string_view value, std::string_view charset, size_t lineUsed = 0);

// An address list (From, To, CC, Reply-To): every display name that is not
// ASCII becomes encoded words (its quotes and quoting backslashes removed,
// since an encoded word may not stand inside a quoted string); addresses and
// ASCII names are kept as they are. Entries are joined by ", ". lineUsed as
// for encodeUnstructured.
std::string encodeAddressList(std::string_view value, std::string_view charset, size_t lineUsed = 0);

// The entries of an address list, split at commas outside quoted strings,
// comments and angle brackets, each trimmed; empty entries dropped.
std::vector<std::string> splitAddressEntries(std::string_view value);

// One unfolded header line "Name: value" folded: lines of at most
// kFoldWidth octets where whitespace allows, each continuation line starting
// with the whitespace it was folded at. A word too long for any line is cut
// and continued after an inserted space, and whitespace runs are shortened
// to 64 characters, so no line exceeds kMaxLineOctets.
std::vector<std::string> foldHeaderLine(std::string_view line);

// One text line (without its line end) as quoted-printable lines of at most
// 76 characters, soft line breaks ("=") between them.
void appendQuotedPrintable(std::string_view line, std::vector<std::string>& out);

}  // namespace parlivo::mime
