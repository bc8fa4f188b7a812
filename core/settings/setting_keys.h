#pragma once
// Every section and key name of the settings files, in one place, grouped by
// file and section, so a typo cannot drift and a name is never defined
// twice (tests/check_setting_keys.cmake fails on a repeated value and on a
// literal name passed to the INI reader or writer anywhere else).
//
// Sections and keys are compared without regard to case; the spelling here
// is the one written. A name used both as a section and as a key (such as
// "ContactPane") is one constant. Types, defaults and ranges of the
// PV35_Options.ini keys are in options_catalogue.h.

namespace parlivo::settings::keys {

// ===== PV35_Options.ini =====

// --- sections ---
inline constexpr const char* kOptions = "Options";
inline constexpr const char* kMessage = "Message";
inline constexpr const char* kReplying = "Replying";
inline constexpr const char* kSounds = "Sounds";
inline constexpr const char* kLocations = "Locations";
inline constexpr const char* kLogging = "Logging";
inline constexpr const char* kPrinting = "Printing";
inline constexpr const char* kOffline = "Offline";
inline constexpr const char* kAccounts = "Accounts";
inline constexpr const char* kSignatures = "Signatures";    // also a "Locations" key
inline constexpr const char* kContactPane = "ContactPane";  // also a "MainWndVisibility" key
inline constexpr const char* kMainWnd = "MainWnd";
inline constexpr const char* kMainWndVisibility = "MainWndVisibility";
inline constexpr const char* kPositions = "Positions";
inline constexpr const char* kBoldedFolders = "BoldedFolders";
inline constexpr const char* kMainWndMessageList = "MainWnd.MessageList";    // a column layout
inline constexpr const char* kAddrBookContactList = "AddrBook.ContactList";  // a column layout
inline constexpr const char* kMsgPropsWindow = "MsgPropsWindow";
inline constexpr const char* kFindWnd = "FindWnd";
inline constexpr const char* kAddrWindow = "AddrWindow";
inline constexpr const char* kBrowseContacts = "BrowseContacts";
inline constexpr const char* kRulesWindow = "RulesWindow";
inline constexpr const char* kPreviewMailWindow = "PreviewMailWindow";
inline constexpr const char* kMsgComp = "MsgComp";

// Font record sections.
inline constexpr const char* kMainWindowFont = "MainWindowFont";
inline constexpr const char* kMsgPreviewFont = "MsgPreviewFont";
inline constexpr const char* kMsgCompFont = "MsgCompFont";
inline constexpr const char* kPrintingFont = "PrintingFont";

// --- "Options" ---
inline constexpr const char* kTrashPrompt = "TrashPrompt";
inline constexpr const char* kSendMailAfterFetch = "SendMailAfterFetch";
inline constexpr const char* kCheckForMailOnStartup = "CheckForMailOnStartup";
// Announce new mail on the desktop (notification service or tray).
inline constexpr const char* kNotifyNewMail = "NotifyNewMail";
// Show the HTML alternative of a message that has plain text and HTML.
inline constexpr const char* kPreferHTML = "PreferHTML";
inline constexpr const char* kStartInTray = "StartInTray";
inline constexpr const char* kMinToTray = "MinToTray";
inline constexpr const char* kVerifyMail = "VerifyMail";
inline constexpr const char* kVerifyMailInterval = "VerifyMailInterval";  // minutes, default 5
inline constexpr const char* kMarkMsgRead = "MarkMsgRead";
inline constexpr const char* kMarkMsgReadTimeout = "MarkMsgReadTimeout";  // seconds, default 3
inline constexpr const char* kShowFullFrom = "ShowFullFrom";
inline constexpr const char* kAutoScanForLinks = "AutoScanForLinks";
inline constexpr const char* kVerifyDefClient = "VerifyDefClient";
inline constexpr const char* kHangUpAfterOp = "HangUpAfterOp";
inline constexpr const char* kWaitBeforeHangup = "WaitBeforeHangup";
inline constexpr const char* kUseCostumBrowser = "Advanced_UseCostumBrowser";  // spelling as stored
inline constexpr const char* kBrowser = "Advanced_Browser";
inline constexpr const char* kSuppressErrors = "Advanced_SuppressErrors";
inline constexpr const char* kNetTimeout = "Advanced_NetTimeout";  // seconds, default 60
inline constexpr const char* kCAFile = "Advanced_CAFile";
inline constexpr const char* kDoNotShowSysTrayIcon = "DoNotShowSysTrayIcon";
inline constexpr const char* kEmptyTrashOnQuit = "EmptyTrashOnQuit";
inline constexpr const char* kFetchSizeLimitExists = "FetchSizeLimitExists";
inline constexpr const char* kFetchSizeLimit = "FetchSizeLimit";
inline constexpr const char* kPromptStartupPwd = "PromptStartupPwd";
inline constexpr const char* kStartupPwd = "StartupPwd";
inline constexpr const char* kDisableAutoComplete = "DisableAutoComplete";
inline constexpr int kDefaultNetTimeout = 60;

// --- "Message" ---
inline constexpr const char* kQuoteReplies = "QuoteReplies";
inline constexpr const char* kQuoteForwards = "QuoteForwards";
inline constexpr const char* kInsertDefSig = "InsertDefSig";
inline constexpr const char* kSigPositionBottom = "SigPositionBottom";
inline constexpr const char* kInsertDateTime = "InsertDateTime";
inline constexpr const char* kDefSubject = "DefSubject";
inline constexpr const char* kDefBCC = "DefBCC";
inline constexpr const char* kMsgQuoteChar = "MsgQuoteChar";
inline constexpr const char* kQuoteChar = "QuoteChar";

// --- "Replying" ---
inline constexpr const char* kReplyFormat = "ReplyFormat";
inline constexpr const char* kReplyPrefix = "ReplyPrefix";
inline constexpr const char* kForwardPrefix = "ForwardPrefix";

// --- "Sounds" ---
inline constexpr const char* kNewMailSound = "NewMailSound";
inline constexpr const char* kMailErrorSound = "MailErrorSound";
inline constexpr const char* kMailSentSound = "MailSentSound";

// --- "Locations" (and kSignatures above) ---
inline constexpr const char* kMail = "Mail";
inline constexpr const char* kAttachments = "Attachments";
inline constexpr const char* kContacts = "Contacts";

// --- "Logging" ---
inline constexpr const char* kLogPOP3 = "LogPOP3";
inline constexpr const char* kLogSMTP = "LogSMTP";
inline constexpr const char* kLogErrors = "LogErrors";

// --- "Printing" ---
inline constexpr const char* kUseCustomFont = "UseCustomFont";
inline constexpr const char* kLeftMargin = "LeftMargin";  // printer pixels, default 6
inline constexpr const char* kTopMargin = "TopMargin";    // default 4

// --- "Offline", "Accounts", "Signatures", "ContactPane" ---
inline constexpr const char* kWorkOfflineValue = "WorkOfflineValue";
inline constexpr const char* kDefaultAccount = "DefaultAccount";
inline constexpr const char* kDefaultSig = "DefaultSig";
inline constexpr const char* kLastSelectedGroup = "LastSelectedGroup";

// --- "MainWndVisibility" (and kContactPane above) ---
inline constexpr const char* kMessageHeaders = "MessageHeaders";
inline constexpr const char* kStatusBar = "StatusBar";  // also a "MsgComp" key

// --- window positions and sizes ("Positions", the window sections) ---
inline constexpr const char* kLeft = "Left";
inline constexpr const char* kTop = "Top";
inline constexpr const char* kHeight = "Height";
inline constexpr const char* kWidth = "Width";
inline constexpr const char* kContactPanePanelHeight = "ContactPanePanelHeight";
inline constexpr const char* kLeftPaneWidth = "LeftPaneWidth";
inline constexpr const char* kMessageListHeight = "MessageListHeight";
inline constexpr const char* kAttachPane = "AttachPane";
inline constexpr const char* kTopPaneHeight = "TopPaneHeight";
inline constexpr const char* kCCField = "CCField";
inline constexpr const char* kBCCField = "BCCField";
inline constexpr const char* kAccountPane = "AccountPane";

// --- font record keys ---
inline constexpr const char* kFontName = "FontName";
inline constexpr const char* kFontSize = "FontSize";
inline constexpr const char* kFontColor = "FontColor";
inline constexpr const char* kFontCharset = "FontCharset";
inline constexpr const char* kFontBold = "FontBold";
inline constexpr const char* kFontItalic = "FontItalic";
inline constexpr const char* kFontUnderline = "FontUnderline";
inline constexpr const char* kFontStrikeOut = "FontStrikeOut";

// --- column layout keys: kColumn, the position number, then one of the others ---
inline constexpr const char* kColumn = "Column";
inline constexpr const char* kColumnName = "_Name";
inline constexpr const char* kColumnVisible = "_Visible";
inline constexpr const char* kColumnWidth = "_Width";
inline constexpr const char* kColumnSort = "_Sort";

// ===== PV35_Accounts.ini: one section per account =====
inline constexpr const char* kName = "Name";
inline constexpr const char* kEmail = "Email";  // also a contact key
inline constexpr const char* kReplyAddress = "ReplyAddress";
inline constexpr const char* kOrganization = "Organization";
inline constexpr const char* kPOP3Server = "POP3Server";
inline constexpr const char* kPOP3Port = "POP3Port";
inline constexpr const char* kSMTPServer = "SMTPServer";
inline constexpr const char* kSMTPPort = "SMTPPort";
inline constexpr const char* kUserID = "UserID";
inline constexpr const char* kPassword = "Password";  // a protected value
inline constexpr const char* kLeaveMailOnServer = "LeaveMailOnServer";
inline constexpr const char* kDoNotCheckMail = "DoNotCheckMail";
inline constexpr const char* kSignatureToUse = "SignatureToUse";
inline constexpr int kDefaultPOP3Port = 110;
inline constexpr int kDefaultSMTPPort = 25;

// Transport: TLS mode, SMTP authentication, trusted certificates.
inline constexpr const char* kPOP3Security = "POP3Security";        // 0 none, 1 STLS, 2 implicit TLS
inline constexpr const char* kSMTPSecurity = "SMTPSecurity";        // 0 none, 1 STARTTLS, 2 implicit TLS
inline constexpr const char* kSMTPAuth = "SMTPAuth";                // boolean
inline constexpr const char* kSMTPUserID = "SMTPUserID";            // empty: the POP3 "UserID"
inline constexpr const char* kSMTPPassword = "SMTPPassword";        // protected value; empty: "Password"
inline constexpr const char* kPOP3TrustedCert = "POP3TrustedCert";  // SHA-256 fingerprint
inline constexpr const char* kSMTPTrustedCert = "SMTPTrustedCert";

// OAuth2 sign-in (values described in core/mailops/oauth2_account.h).
inline constexpr const char* kAuthMethod = "AuthMethod";
inline constexpr const char* kOAuth2Provider = "OAuth2Provider";
inline constexpr const char* kOAuth2AuthURL = "OAuth2AuthURL";
inline constexpr const char* kOAuth2TokenURL = "OAuth2TokenURL";
inline constexpr const char* kOAuth2ClientID = "OAuth2ClientID";
inline constexpr const char* kOAuth2ClientSecret = "OAuth2ClientSecret";
inline constexpr const char* kOAuth2Scope = "OAuth2Scope";
inline constexpr const char* kOAuth2RefreshToken = "OAuth2RefreshToken";
inline constexpr const char* kOAuth2SignedInAs = "OAuth2SignedInAs";

// ===== PV35_Signatures.ini: one section per signature, named after it =====
inline constexpr const char* kFilename = "Filename";

// ===== PV35_Templates.ini: one section per template, named by its description =====
inline constexpr const char* kSubject = "Subject";  // also a "TempInfo" key
inline constexpr const char* kTo = "To";
inline constexpr const char* kCC = "CC";
inline constexpr const char* kBCC = "BCC";
inline constexpr const char* kSignature = "Signature";
inline constexpr const char* kAccount = "Account";
inline constexpr const char* kTextFile = "TextFile";
inline constexpr const char* kFocusedItem = "FocusedItem";

// ===== rule files: one section per rule =====
inline constexpr const char* kCriteria = "Criteria";
inline constexpr const char* kCriteriaType = "CriteriaType";
inline constexpr const char* kCriteriaField = "CriteriaField";
inline constexpr const char* kActionType = "ActionType";
inline constexpr const char* kDownloadDestination = "DownloadDestination";
inline constexpr const char* kForwardAddress = "ForwardAddress";
inline constexpr const char* kMoveDestination = "MoveDestination";
inline constexpr const char* kSoundFile = "SoundFile";

// ===== contact group files: one section per contact, keys in the order written =====
// (kEmail above comes second.)
inline constexpr const char* kNickName = "NickName";
inline constexpr const char* kSecondaryEmail = "SecondaryEmail";
inline constexpr const char* kHomePage = "HomePage";
inline constexpr const char* kShowOnContactPane = "ShowOnContactPane";
inline constexpr const char* kHomeAddress = "HomeAddress";
inline constexpr const char* kHomeStateOrProvince = "HomeStateOrProvince";
inline constexpr const char* kHomeCountry = "HomeCountry";
inline constexpr const char* kHomePhone = "HomePhone";
inline constexpr const char* kHomeFax = "HomeFax";
inline constexpr const char* kHomeMobile = "HomeMobile";
inline constexpr const char* kWorkCompany = "WorkCompany";
inline constexpr const char* kWorkAddress = "WorkAddress";
inline constexpr const char* kWorkStateOrProvince = "WorkStateOrProvince";
inline constexpr const char* kWorkPhone = "WorkPhone";
inline constexpr const char* kWorkFax = "WorkFax";
inline constexpr const char* kWorkPager = "workPager";  // spelling as stored
inline constexpr const char* kBirthDate = "BirthDate";
inline constexpr const char* kAnniversary = "Anniversary";
inline constexpr const char* kICQNumber = "ICQNumber";
inline constexpr const char* kGender = "Gender";
inline constexpr const char* kUseAccount = "UseAccount";
inline constexpr const char* kUseSignature = "UseSignature";
inline constexpr const char* kNotes = "Notes";

// ===== PV35_TempInfo.ini: a message handed over by a second start =====
inline constexpr const char* kInfo = "Info";
inline constexpr const char* kMailTo = "MailTo";
inline constexpr const char* kAttachedFile = "AttachedFile";
// (kSubject above.)

// ===== toolbar layouts of the windows (PreviewWndToolbar.ini and the like) =====
inline constexpr const char* kLayout = "Layout";
inline constexpr const char* kState = "State";

// ===== the desktop's files: mimeapps.list and .desktop entries =====
inline constexpr const char* kDefaultApplications = "Default Applications";
inline constexpr const char* kMailtoHandler = "x-scheme-handler/mailto";
inline constexpr const char* kDesktopEntry = "Desktop Entry";
inline constexpr const char* kExec = "Exec";

}  // namespace parlivo::settings::keys
