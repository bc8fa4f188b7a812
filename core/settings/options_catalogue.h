#pragma once
// The catalogue of PV35_Options.ini: every section and key the program
// uses, with its type, its default and its range, in one table. Readers go
// through it so that every part of the program agrees on a key's default
// (the automatic mail check, for one, must not run by one default and be
// shown off by another).
//
// Nothing is cached: each reader is handed an open TIniFile, reads and
// returns. A missing key or a value of the wrong form yields the
// catalogue's default; an integer outside its range is clamped to it.
//
// The second half is the Options window without its widgets: the values the
// window edits, loaded from and saved to the file in the window's order, so
// the round trip is tested without a screen.
#include <map>
#include <string>
#include <vector>

namespace parlivo::settings {

class TIniFile;

namespace opt {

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
inline constexpr const char* kSignatures = "Signatures";
inline constexpr const char* kContactPane = "ContactPane";
inline constexpr const char* kMainWndVisibility = "MainWndVisibility";
inline constexpr const char* kPositions = "Positions";
inline constexpr const char* kBoldedFolders = "BoldedFolders";
inline constexpr const char* kMainWndMessageList = "MainWnd.MessageList";
inline constexpr const char* kAddrBookContactList = "AddrBook.ContactList";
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
inline constexpr const char* kVerifyMailInterval = "VerifyMailInterval";
inline constexpr const char* kMarkMsgRead = "MarkMsgRead";
inline constexpr const char* kMarkMsgReadTimeout = "MarkMsgReadTimeout";
inline constexpr const char* kShowFullFrom = "ShowFullFrom";
inline constexpr const char* kAutoScanForLinks = "AutoScanForLinks";
inline constexpr const char* kVerifyDefClient = "VerifyDefClient";
inline constexpr const char* kHangUpAfterOp = "HangUpAfterOp";
inline constexpr const char* kWaitBeforeHangup = "WaitBeforeHangup";
inline constexpr const char* kUseCostumBrowser = "Advanced_UseCostumBrowser";  // spelling as stored
inline constexpr const char* kBrowser = "Advanced_Browser";
inline constexpr const char* kSuppressErrors = "Advanced_SuppressErrors";
inline constexpr const char* kNetTimeout = "Advanced_NetTimeout";
inline constexpr const char* kCAFile = "Advanced_CAFile";
inline constexpr const char* kDoNotShowSysTrayIcon = "DoNotShowSysTrayIcon";
inline constexpr const char* kEmptyTrashOnQuit = "EmptyTrashOnQuit";
inline constexpr const char* kFetchSizeLimitExists = "FetchSizeLimitExists";
inline constexpr const char* kFetchSizeLimit = "FetchSizeLimit";
inline constexpr const char* kPromptStartupPwd = "PromptStartupPwd";
inline constexpr const char* kStartupPwd = "StartupPwd";
inline constexpr const char* kDisableAutoComplete = "DisableAutoComplete";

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

// --- "Locations" ---
inline constexpr const char* kLocMail = "Mail";
inline constexpr const char* kLocAttachments = "Attachments";
inline constexpr const char* kLocContacts = "Contacts";
inline constexpr const char* kLocSignatures = "Signatures";

// --- "Logging" ---
inline constexpr const char* kLogPOP3 = "LogPOP3";
inline constexpr const char* kLogSMTP = "LogSMTP";
inline constexpr const char* kLogErrors = "LogErrors";

// --- "Printing" ---
inline constexpr const char* kUseCustomFont = "UseCustomFont";
inline constexpr const char* kLeftMargin = "LeftMargin";
inline constexpr const char* kTopMargin = "TopMargin";

// --- smaller sections ---
inline constexpr const char* kWorkOfflineValue = "WorkOfflineValue";
inline constexpr const char* kDefaultAccount = "DefaultAccount";
inline constexpr const char* kDefaultSig = "DefaultSig";
inline constexpr const char* kLastSelectedGroup = "LastSelectedGroup";
inline constexpr const char* kVisContactPane = "ContactPane";
inline constexpr const char* kVisMessageHeaders = "MessageHeaders";
inline constexpr const char* kVisStatusBar = "StatusBar";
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
inline constexpr const char* kStatusBar = "StatusBar";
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

}  // namespace opt

enum class OptionType {
  Boolean,     // "1"/"0"; any non-zero number reads true
  Integer,     // decimal, clamped to [minValue, maxValue] when a range is given
  String,      // as written
  Protected,   // a protected value (ScrambleText)
  FontRecord,  // the section is a font record; key is empty
  ColumnLayout,  // the section is a column layout; key is empty
  KeyPerItem,  // one key per item (a mailbox path), value true; key is empty
};

struct OptionEntry {
  const char* section;
  const char* key;          // "" for the whole-section kinds
  OptionType type;
  const char* defaultValue;  // the value form; nullptr: the window's design value
  int minValue = 0;          // Integer only; minValue == maxValue means no range
  int maxValue = 0;
  const char* meaning = "";
};

// Every entry, in file order of the catalogue. Stable storage.
const std::vector<OptionEntry>& optionCatalogue();
// The entry of a section/key (compared without regard to case), or nullptr.
const OptionEntry* findOption(const std::string& section, const std::string& key);

// Readers with the catalogue's default. Asking for a key the catalogue does
// not know is a programming error: it throws std::logic_error, so a typo
// fails the first test that reaches it instead of reading a silent default.
bool ReadOptionBool(const TIniFile& ini, const std::string& section, const std::string& key);
long long ReadOptionInt(const TIniFile& ini, const std::string& section, const std::string& key);
std::string ReadOptionString(const TIniFile& ini, const std::string& section, const std::string& key);
// "Message"/"MsgQuoteChar" with its quotes stripped again.
std::string ReadMsgQuoteChar(const TIniFile& ini);

// The stored form of a quoting string: inside double quotes when it holds a
// blank (the file would otherwise lose a trailing blank to hand editing).
std::string QuoteCharToStored(const std::string& quote);
// The reverse: a value that starts and ends with a double quote loses both.
std::string QuoteCharFromStored(const std::string& stored);

// The number in text (defaultValue when it is not one), clamped to [lo, hi].
long long ClampedNumber(const std::string& text, long long defaultValue, long long lo, long long hi);

// --- font records ---
struct FontRecord {
  std::string name = "MS Sans Serif";
  int size = 8;
  long long color = 0;  // 0x00BBGGRR, 0 is black
  int charset = 1;      // 1 is the default character set
  bool bold = false;
  bool italic = false;
  bool underline = false;
  bool strikeOut = false;
  bool operator==(const FontRecord&) const = default;
};
FontRecord LoadFontRecord(const TIniFile& ini, const std::string& section);
void SaveFontRecord(TIniFile& ini, const std::string& section, const FontRecord& font);

// --- column layouts ---
struct ColumnLayoutEntry {
  std::string name;  // component name of the column at this position; empty: skip the position
  bool visible = true;
  int width = -1;    // -1: keep the current width
  int sort = 0;      // 0 none, 1 descending, 2 ascending (anything else reads as none)
};
// One entry per position 0..columnCount-1.
std::vector<ColumnLayoutEntry> ReadColumnLayout(const TIniFile& ini, const std::string& section, int columnCount);
// Erases the section, then writes the positions in order.
void WriteColumnLayout(TIniFile& ini, const std::string& section, const std::vector<ColumnLayoutEntry>& columns);

// --- the Options window's values ---

// One check box of the Options window: component name "chk" + key.
struct OptionsCheck {
  const char* tab;
  const char* section;
  const char* key;
  const char* caption;
};
// The check boxes in the order they appear, tab by tab.
const std::vector<OptionsCheck>& optionsChecks();

struct OptionsFormValues {
  std::map<std::string, bool> checks;  // by key of optionsChecks()
  int verifyMailInterval = 5;
  int markMsgReadTimeout = 3;

  std::string defSubject, defBCC;
  std::string msgQuoteChar = ">";
  bool signatureAfter = false;  // "After" selected
  std::string replyFormat;
  std::string replyPrefix = "Re:";
  std::string forwardPrefix = "FW:";

  FontRecord mainWindowFont, msgPreviewFont, msgCompFont, printingFont;
  bool mainFontsChanged = false;  // a font of the "Fonts" tab was chosen

  std::string newMailSound, mailErrorSound, mailSentSound;
  std::string locMail, locAttachments, locContacts;

  std::string browser;
  std::string fetchSizeLimitText = "500";
  int netTimeout = 60;
  std::string caFile;

  std::string startupPwd;  // in clear while the window is open

  bool useCustomFont = false;
  int leftMargin = 6, topMargin = 4;
  bool leftMarginEdited = false, topMarginEdited = false;
  std::string leftMarginText, topMarginText;
};

// The folders in use, shown when "Locations" lacks a key.
struct FoldersInUse {
  std::string mail, attachments, contacts;
};

OptionsFormValues LoadOptionsForm(const TIniFile& ini, const FoldersInUse& folders);
// Writes the values in the window's order. Does not flush the file: the
// caller's UpdateFile() reports a write failure.
void SaveOptionsForm(TIniFile& ini, const OptionsFormValues& values);

// What "&OK" changes in the running main window at once.
struct MainWindowEffects {
  bool markMsgRead = false;
  int markReadIntervalMs = 0;
  bool checkMailTimerEnabled = false;
  int checkMailIntervalMs = 0;
  bool trayIconVisible = true;
  bool showFullFrom = false;
  bool reapplyFonts = false;
};
MainWindowEffects EffectsOf(const OptionsFormValues& values);

// Range of the network time-out field, seconds.
inline constexpr int kNetTimeoutMin = 5;
inline constexpr int kNetTimeoutMax = 600;

}  // namespace parlivo::settings
