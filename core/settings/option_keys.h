#pragma once
// Sections and keys of the settings files, in one place so a typo cannot drift.
// Sections and keys are compared without regard to case; the spelling here is
// the one written.

namespace parlivo::settings::keys {

// PV35_Options.ini
inline constexpr const char* kLocations = "Locations";
inline constexpr const char* kLocMail = "Mail";
inline constexpr const char* kLocContacts = "Contacts";
inline constexpr const char* kLocAttachments = "Attachments";
inline constexpr const char* kLocSignatures = "Signatures";

inline constexpr const char* kOptions = "Options";
inline constexpr const char* kStartInTray = "StartInTray";
inline constexpr const char* kPromptStartupPwd = "PromptStartupPwd";
inline constexpr const char* kStartupPwd = "StartupPwd";
inline constexpr const char* kCheckForMailOnStartup = "CheckForMailOnStartup";
inline constexpr const char* kVerifyDefClient = "VerifyDefClient";
inline constexpr const char* kEmptyTrashOnQuit = "EmptyTrashOnQuit";
inline constexpr const char* kNetTimeout = "Advanced_NetTimeout";  // seconds, default 60
inline constexpr const char* kCAFile = "Advanced_CAFile";
inline constexpr int kDefaultNetTimeout = 60;

inline constexpr const char* kLogging = "Logging";
inline constexpr const char* kLogErrors = "LogErrors";
inline constexpr const char* kLogPOP3 = "LogPOP3";
inline constexpr const char* kLogSMTP = "LogSMTP";

inline constexpr const char* kMainWnd = "MainWnd";
inline constexpr const char* kSounds = "Sounds";
inline constexpr const char* kBoldedFolders = "BoldedFolders";

// PV35_TempInfo.ini
inline constexpr const char* kTempInfo = "Info";
inline constexpr const char* kTempMailTo = "MailTo";
inline constexpr const char* kTempSubject = "Subject";
inline constexpr const char* kTempAttachedFile = "AttachedFile";

}  // namespace parlivo::settings::keys
