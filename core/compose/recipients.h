#pragma once
// Recipient fields checked before a message is sent or queued: each entry
// of a To, CC or BCC field must carry an address (RFC 5322 section 3.4.1
// addr-spec: local-part "@" domain), with or without a display name.
#include <string>
#include <string_view>
#include <vector>

namespace parlivo::compose {

// Whether text is an addr-spec: a dot-atom or quoted-string local part, "@",
// and a dot-atom domain or a domain literal ("[...]"). No blanks, no
// comments, no obsolete forms.
bool isAddrSpec(std::string_view text);

// The entries of a recipient field, split at commas outside quotes,
// brackets and comments, trimmed; empty entries left out.
std::vector<std::string> recipientEntries(std::string_view field);

// The entries of field whose address (the text in "<...>", or the whole
// entry) is not an addr-spec, in field order.
std::vector<std::string> invalidRecipients(std::string_view field);

}  // namespace parlivo::compose
