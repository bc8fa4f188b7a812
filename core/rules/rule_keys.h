#pragma once
// Keys of the rule files and the rules window's settings.
namespace parlivo::rules::keys {

inline constexpr const char* kCriteria = "Criteria";
inline constexpr const char* kCriteriaType = "CriteriaType";
inline constexpr const char* kCriteriaField = "CriteriaField";
inline constexpr const char* kActionType = "ActionType";
inline constexpr const char* kDownloadDestination = "DownloadDestination";
inline constexpr const char* kForwardAddress = "ForwardAddress";
inline constexpr const char* kMoveDestination = "MoveDestination";
inline constexpr const char* kSoundFile = "SoundFile";

// PV35_Options.ini: the size of both rules windows.
inline constexpr const char* kRulesWindow = "RulesWindow";
inline constexpr const char* kHeight = "Height";
inline constexpr const char* kWidth = "Width";

// The special mailboxes rules fall back to, in the mail folder.
inline constexpr const char* kInboxFile = "Inbox.pvm";
inline constexpr const char* kSentItemsFile = "Sent Items.pvm";

}  // namespace parlivo::rules::keys
