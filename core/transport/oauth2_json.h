#pragma once
// The JSON the OAuth2 endpoints and SASL failure challenges send (RFC 8259):
// one object whose members of interest are strings, numbers and booleans.
//
// The whole text must be one well-formed value; members that are objects
// or arrays are checked and skipped (nesting up to kMaxDepth), so a reply
// with extra structure still gives its flat members. Strings are decoded
// (escapes, \u pairs to UTF-8); numbers and booleans keep their written
// form ("3600", "true"). A later duplicate member replaces an earlier one.
// Never throws; malformed input gives std::nullopt.
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace parlivo::transport::oauth2 {

inline constexpr int kMaxJsonDepth = 32;

using JsonMembers = std::map<std::string, std::string>;

std::optional<JsonMembers> parseJsonObject(std::string_view text);

}  // namespace parlivo::transport::oauth2
