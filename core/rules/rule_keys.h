#pragma once
// The special mailboxes of the rules (their settings keys are in
// core/settings/setting_keys.h).
namespace parlivo::rules {

// The special mailboxes rules fall back to, in the mail folder.
inline constexpr const char* kInboxFile = "Inbox.pvm";
inline constexpr const char* kSentItemsFile = "Sent Items.pvm";

}  // namespace parlivo::rules
