#pragma once
// Fixed names and texts of composition, signatures and templates (their
// settings keys are in core/settings/setting_keys.h).
namespace parlivo::compose {

// The file name of a new signature: kSigFileBase, a number, ".", kSigFileExt.
inline constexpr const char* kSigFileBase = "Signature";
inline constexpr const char* kSigFileExt = "sig";

// The composition window's purpose tag when it opens a mailbox.
inline constexpr const char* kPurposeMsgCompWindow = "MsgCompWindow";

// Header lines every composed message carries.
inline constexpr const char* kMailerVersionLine = "X-Mailer-Version: v3.56";
inline constexpr const char* kOrganizationPrefix = "Organization: ";
// A reply's or forward's thread fields, kept in the record until sending;
// the message writer turns them into In-Reply-To and References.
inline constexpr const char* kInReplyToPrefix = "X-Parlivo-In-Reply-To: ";
inline constexpr const char* kReferencesPrefix = "X-Parlivo-References: ";

// Control names a caller may ask the composition window to focus.
inline constexpr const char* kFocusBody = "RichEdit";
inline constexpr const char* kFocusSubject = "edtSubject";
inline constexpr const char* kFocusTo = "edtTo";
inline constexpr const char* kFocusCC = "edtCC";
inline constexpr const char* kFocusBCC = "edtBCC";

}  // namespace parlivo::compose
