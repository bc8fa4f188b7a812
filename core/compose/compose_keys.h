#pragma once
// Files, sections, keys and fixed texts of composition, signatures and
// templates. Sections and keys are compared without regard to case; the
// spelling here is the one written.
namespace parlivo::compose::keys {

// PV35_Signatures.ini: one section per signature, named after it.
inline constexpr const char* kSigFilename = "Filename";  // read back as "FileName"
inline constexpr const char* kSigFileBase = "Signature";
inline constexpr const char* kSigFileExt = "sig";

// PV35_Templates.ini: one section per template, named by its description.
inline constexpr const char* kTplSubject = "Subject";
inline constexpr const char* kTplTo = "To";
inline constexpr const char* kTplCC = "CC";
inline constexpr const char* kTplBCC = "BCC";
inline constexpr const char* kTplSignature = "Signature";
inline constexpr const char* kTplAccount = "Account";
inline constexpr const char* kTplTextFile = "TextFile";
inline constexpr const char* kTplFocusedItem = "FocusedItem";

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

}  // namespace parlivo::compose::keys
