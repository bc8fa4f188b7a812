#pragma once
// Keys of an account section in PV35_Accounts.ini (compared without regard
// to case; the spelling here is the one written) and of the default account
// in PV35_Options.ini. The transport keys (security, SMTP login, trusted
// certificates) are in core/transport/account_security.h.
namespace parlivo::mailops::keys {

inline constexpr const char* kName = "Name";
inline constexpr const char* kEmail = "Email";
inline constexpr const char* kReplyAddress = "ReplyAddress";
inline constexpr const char* kOrganization = "Organization";
inline constexpr const char* kPOP3Server = "POP3Server";
inline constexpr const char* kPOP3Port = "POP3Port";
inline constexpr const char* kSMTPServer = "SMTPServer";
inline constexpr const char* kSMTPPort = "SMTPPort";
inline constexpr const char* kUserID = "UserID";
inline constexpr const char* kPassword = "Password";
inline constexpr const char* kLeaveMailOnServer = "LeaveMailOnServer";
inline constexpr const char* kDoNotCheckMail = "DoNotCheckMail";
inline constexpr const char* kSignatureToUse = "SignatureToUse";

inline constexpr int kDefaultPOP3Port = 110;
inline constexpr int kDefaultSMTPPort = 25;

// PV35_Options.ini
inline constexpr const char* kAccountsSection = "Accounts";
inline constexpr const char* kDefaultAccount = "DefaultAccount";

}  // namespace parlivo::mailops::keys
