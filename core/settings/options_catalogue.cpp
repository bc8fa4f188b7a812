/*
 * Holds one table of settings with type, default and range, and routes typed reads of the settings
 * file through it. A reader first looks up its row, which throws on an unknown key or a wrong
 * type, then passes the row's default to the open ini object and clamps integers that have a
 * range. The Options form is built on those readers: loading fills a plain struct, saving writes
 * it back with the same ranges, and a last function turns the same struct into changes for the
 * running window. Fonts, column layouts and folder locations go to the ini object directly,
 * because their fallbacks do not come from the table. The tables are built once and not changed
 * afterwards.
 */
#include "core/settings/options_catalogue.h"

#include <algorithm>
#include <stdexcept>

#include "core/settings/ini_file.h"
#include "core/settings/protected_value.h"
#include "core/settings/setting_keys.h"
#include "core/settings/text_utils.h"

namespace parlivo::settings {

using namespace keys;

namespace {

constexpr OptionType B = OptionType::Boolean;
constexpr OptionType I = OptionType::Integer;
constexpr OptionType S = OptionType::String;

// In each row the two numbers after the default are the range, and 0, 0 means none. The mail check
// period, for example, has default "5" and range 1 to 60, so a missing key reads as 5, a stored 0
// as 1 and a stored 90 as 60. A Boolean row must have a default string, since readOptionBool
// builds a std::string from it unconditionally. A second row with the same section and key would
// be shadowed, because the lookup stops at the first match.
std::vector<OptionEntry> buildCatalogue() {
  std::vector<OptionEntry> c = {
      {kOptions, kTrashPrompt, B, "1", 0, 0, "ask before emptying Trash"},
      // One default for the reader that acts on a key and for the Options
      // window, so opening the window and pressing OK changes nothing.
      {kOptions, kSendMailAfterFetch, B, "0", 0, 0, "send the Unsent mailbox after a mail check"},
      {kOptions, kCheckForMailOnStartup, B, "0", 0, 0, "check mail at start"},
      {kOptions, kStartInTray, B, "0", 0, 0, "start hidden in the tray"},
      {kOptions, kMinToTray, B, "0", 0, 0, "minimizing hides the window when the tray icon is on"},
      {kOptions, kVerifyMail, B, "1", 0, 0, "automatic mail check"},
      {kOptions, kVerifyMailInterval, I, "5", 1, 60, "its period, minutes"},
      {kOptions, kMarkMsgRead, B, "1", 0, 0, "mark a focused message read after a delay"},
      {kOptions, kMarkMsgReadTimeout, I, "3", 1, 60, "that delay, seconds"},
      {kOptions, kShowFullFrom, B, "0", 0, 0, "whole From text in the message list"},
      {kOptions, kAutoScanForLinks, B, "1", 0, 0, "show plain messages as HTML with links"},
      {kOptions, kNotifyNewMail, B, "1", 0, 0, "announce new mail on the desktop"},
      {kOptions, kPreferHTML, B, "0", 0, 0, "show the HTML alternative rather than the plain text"},
      {kOptions, kVerifyDefClient, B, "1", 0, 0, "check at start that Parlivo is the mail client"},
      {kOptions, kHangUpAfterOp, B, "0", 0, 0, "hang up the dial-up connection after fetching or sending"},
      {kOptions, kWaitBeforeHangup, B, "1", 0, 0, "count down 5 seconds before hanging up"},
      {kOptions, kUseCostumBrowser, B, "0", 0, 0, "open links with a chosen program"},
      {kOptions, kBrowser, S, "", 0, 0, "that program's path"},
      {kOptions, kSuppressErrors, B, "0", 0, 0, "suppress error messages during mail operations"},
      {kOptions, kNetTimeout, I, "60", kNetTimeoutMin, kNetTimeoutMax, "network time-out, seconds"},
      {kOptions, kCAFile, S, "", 0, 0, "extra certificate authorities (PEM file)"},
      {kOptions, kDoNotShowSysTrayIcon, B, "0", 0, 0, "no tray icon"},
      {kOptions, kEmptyTrashOnQuit, B, "0", 0, 0, "empty Trash without asking when the main window closes"},
      {kOptions, kFetchSizeLimitExists, B, "0", 0, 0, "ask before fetching a large message"},
      {kOptions, kFetchSizeLimit, I, "500", 1, 15000, "that size, kilobytes"},
      {kOptions, kPromptStartupPwd, B, "0", 0, 0, "ask for the start-up password"},
      {kOptions, kStartupPwd, OptionType::Protected, "", 0, 0, "the start-up password"},
      {kOptions, kDisableAutoComplete, B, "0", 0, 0, "no address completion while composing"},

      {kMessage, kQuoteReplies, B, "1", 0, 0, "quote the message when replying"},
      {kMessage, kQuoteForwards, B, "1", 0, 0, "quote the message when forwarding"},
      {kMessage, kInsertDefSig, B, "1", 0, 0, "insert the default signature"},
      {kMessage, kSigPositionBottom, B, "0", 0, 0, "signature after (true) or before the quoted message"},
      {kMessage, kInsertDateTime, B, "0", 0, 0, "insert the date and time in new messages"},
      {kMessage, kDefSubject, S, "", 0, 0, "default subject of a new message"},
      {kMessage, kDefBCC, S, "", 0, 0, "default blind-copy text"},
      {kMessage, kMsgQuoteChar, S, ">", 0, 0, "prefix of quoted lines"},
      {kMessage, kQuoteChar, S, ">", 0, 0, "prefix of paste-as-quotation"},

      {kReplying, kReplyFormat, S, "", 0, 0, "introduction line of a quoted message"},
      {kReplying, kReplyPrefix, S, "Re:", 0, 0, "subject prefix of replies"},
      {kReplying, kForwardPrefix, S, "FW:", 0, 0, "subject prefix of forwards"},

      {kMainWindowFont, "", OptionType::FontRecord, nullptr, 0, 0, "main window lists and header labels"},
      {kMsgPreviewFont, "", OptionType::FontRecord, nullptr, 0, 0, "viewer and default printing font"},
      {kMsgCompFont, "", OptionType::FontRecord, nullptr, 0, 0, "composition editor"},
      {kPrintingFont, "", OptionType::FontRecord, nullptr, 0, 0, "custom printing font"},

      {kSounds, kNewMailSound, S, "", 0, 0, "a mail check brought new mail"},
      {kSounds, kMailErrorSound, S, "", 0, 0, "a mail check or a send ended with errors"},
      {kSounds, kMailSentSound, S, "", 0, 0, "messages were sent"},

      {kLocations, kMail, S, "", 0, 0, "mail folder"},
      {kLocations, kAttachments, S, "", 0, 0, "attachments folder"},
      {kLocations, kContacts, S, "", 0, 0, "contact groups folder"},
      {kLocations, kSignatures, S, "", 0, 0, "signatures folder"},

      {kLogging, kLogPOP3, B, "0", 0, 0, "append POP3 transcripts to POP3.log"},
      {kLogging, kLogSMTP, B, "0", 0, 0, "append SMTP transcripts to SMTP.log"},
      {kLogging, kLogErrors, B, "0", 0, 0, "append error reports to Errors.log"},

      {kPrinting, kUseCustomFont, B, "0", 0, 0, "print with PrintingFont"},
      {kPrinting, kLeftMargin, I, "6", 6, 5000, "left margin, printer pixels"},
      {kPrinting, kTopMargin, I, "4", 4, 5000, "top margin, printer pixels"},

      {kOffline, kWorkOfflineValue, B, "0", 0, 0, "work offline"},
      {kAccounts, kDefaultAccount, S, "", 0, 0, "the default account's name"},
      {kSignatures, kDefaultSig, S, "", 0, 0, "the default signature's name"},
      {kContactPane, kLastSelectedGroup, S, "", 0, 0, "contact group shown last"},
      {kMainWndVisibility, kContactPane, B, "1", 0, 0, "contact pane shown"},
      {kMainWndVisibility, kMessageHeaders, B, "1", 0, 0, "message headers shown"},
      {kMainWndVisibility, kStatusBar, B, "1", 0, 0, "status bar shown"},
  };
  // Geometry rows carry no default, so readOptionInt refuses them with an exception. Being listed
  // makes the keys known to findOption, while the window that owns them supplies the fallback.
  for (const char* k : {kLeft, kTop, kHeight, kWidth, kContactPanePanelHeight, kLeftPaneWidth,
                        kMessageListHeight, kAttachPane})
    c.push_back({kPositions, k, I, nullptr, 0, 0, "main window geometry"});
  // Whole-section rows have an empty key, so they are found by passing "" as the key. Their type
  // is none of those the scalar readers accept, so reading one as a Boolean, integer or string
  // throws.
  c.push_back({kBoldedFolders, "", OptionType::KeyPerItem, "1", 0, 0, "mailboxes shown in bold"});
  c.push_back({kMainWndMessageList, "", OptionType::ColumnLayout, nullptr, 0, 0, "message list columns"});
  c.push_back({kAddrBookContactList, "", OptionType::ColumnLayout, nullptr, 0, 0, "address book columns"});
  // Appends to the vector through a reference, so it may only be used while that vector is alive,
  // here before the return. Like the main window's geometry, these rows have a null default and no
  // range.
  auto sizes = [&c](const char* section, std::initializer_list<const char*> keys) {
    for (const char* k : keys) c.push_back({section, k, I, nullptr, 0, 0, "window geometry"});
  };
  sizes(kMsgPropsWindow, {kHeight, kWidth});
  sizes(kFindWnd, {kLeft, kTop, kHeight, kWidth});
  sizes(kAddrWindow, {kLeft, kTop, kHeight, kWidth});
  sizes(kBrowseContacts, {kHeight, kWidth, kLeftPaneWidth, kTopPaneHeight});
  sizes(kRulesWindow, {kHeight, kWidth});
  sizes(kPreviewMailWindow, {kHeight, kWidth});
  sizes(kMsgComp, {kHeight, kWidth});
  // These share a section with the composition window's height and width, but unlike those two
  // they have a default of "1", so readOptionBool can serve them.
  for (const char* k : {kCCField, kBCCField, kStatusBar, kAccountPane})
    c.push_back({kMsgComp, k, B, "1", 0, 0, "composition window part shown"});
  return c;
}

// Gatekeeper of the three typed readers. The type asked for must equal the row's type, with one
// exception: a Protected row may be read as a String. That read returns the stored form, so the
// caller has to pass it through UnscrambleText, as loadOptionsForm does for the start-up password.
const OptionEntry& entryOf(const std::string& section, const std::string& key, OptionType type) {
  const OptionEntry* e = findOption(section, key);
  if (!e) throw std::logic_error("unknown option " + section + "/" + key);
  bool sameKind = e->type == type || (type == OptionType::String && e->type == OptionType::Protected);
  if (!sameKind) throw std::logic_error("option " + section + "/" + key + " read as the wrong type");
  return *e;
}

// Requires lo <= hi; with the bounds swapped the result would be hi whatever v is. Working in long
// long lets a large number from the file be compared with the bounds before callers narrow it to
// int.
long long clampTo(long long v, long long lo, long long hi) { return std::min(std::max(v, lo), hi); }

}  // namespace

// The local static is built on the first call, and C++ makes that initialization happen once even
// with several threads. Since the vector is const, pointers to its rows, such as those findOption
// returns, stay valid until the static is destroyed at program exit.
const std::vector<OptionEntry>& optionCatalogue() {
  static const std::vector<OptionEntry> catalogue = buildCatalogue();
  return catalogue;
}

// Linear scan that needs both names to match and returns the first hit. The pointer refers to a
// row of the shared table, so callers must not free it.
const OptionEntry* findOption(const std::string& section, const std::string& key) {
  for (const auto& e : optionCatalogue())
    if (sameText(e.section, section) && sameText(e.key, key)) return &e;
  return nullptr;
}

// Any default other than "0" counts as true. The default only matters when the ini object finds no
// usable value.
bool readOptionBool(const TIniFile& ini, const std::string& section, const std::string& key) {
  const OptionEntry& e = entryOf(section, key, OptionType::Boolean);
  return ini.readBool(section, key, std::string(e.defaultValue) != "0");
}

long long readOptionInt(const TIniFile& ini, const std::string& section, const std::string& key) {
  const OptionEntry& e = entryOf(section, key, OptionType::Integer);
  // Checked before the default is parsed, because a null pointer cannot be turned into the string
  // StrToIntOr is given.
  if (!e.defaultValue)
    throw std::logic_error("option " + section + "/" + key + " has the window's own default; read it there");
  long long v = ini.readInteger(section, key, StrToIntOr(e.defaultValue, 0));
  // The clamp covers the default as well as the stored value, so a row whose default lies outside
  // its own range would return the nearest bound. For the network time-out, with range 5 to 600, a
  // stored 2 reads as 5 and a stored 1000 as 600.
  if (e.minValue != e.maxValue) v = clampTo(v, e.minValue, e.maxValue);
  return v;
}

// A row without a default reads as an empty string instead of passing a null pointer on. No
// unquoting or decoding happens here; readMsgQuoteChar and loadOptionsForm add that where a key
// needs it.
std::string readOptionString(const TIniFile& ini, const std::string& section, const std::string& key) {
  const OptionEntry& e = entryOf(section, key, OptionType::String);
  return ini.readString(section, key, e.defaultValue ? e.defaultValue : "");
}

// Only a space triggers the quotes. The two characters "> " are stored as four, with a double
// quote at each end, while ">" is stored unchanged.
std::string quoteCharToStored(const std::string& quote) {
  if (quote.find(' ') == std::string::npos) return quote;
  return "\"" + quote + "\"";
}

std::string quoteCharFromStored(const std::string& stored) {
  // The length test keeps a lone double quote intact, since that single character is both the
  // front and the back. A value of exactly two double quotes becomes empty.
  if (stored.size() >= 2 && stored.front() == '"' && stored.back() == '"')
    return stored.substr(1, stored.size() - 2);
  return stored;
}

// The catalogue default ">" has no surrounding quotes, so it passes through the unquoting
// unchanged when the key is missing.
std::string readMsgQuoteChar(const TIniFile& ini) {
  return quoteCharFromStored(readOptionString(ini, kMessage, kMsgQuoteChar));
}

// The default is clamped too, so the result lies in the range even for text that is no number.
// With default 500 and range 1 to 15000, "abc" gives 500, "0" gives 1 and "20000" gives 15000.
long long clampedNumber(const std::string& text, long long defaultValue, long long lo, long long hi) {
  return clampTo(StrToIntOr(text, defaultValue), lo, hi);
}

// The member initializers of FontRecord serve as the fallbacks, key by key, so a section holding
// only a size still gets the default name, color and charset. Numbers are taken as stored, without
// a range check. The keys must match those in saveFontRecord.
FontRecord loadFontRecord(const TIniFile& ini, const std::string& section) {
  FontRecord f;
  f.name = ini.readString(section, kFontName, f.name);
  f.size = static_cast<int>(ini.readInteger(section, kFontSize, f.size));
  f.color = ini.readInteger(section, kFontColor, f.color);
  f.charset = static_cast<int>(ini.readInteger(section, kFontCharset, f.charset));
  f.bold = ini.readBool(section, kFontBold, false);
  f.italic = ini.readBool(section, kFontItalic, false);
  f.underline = ini.readBool(section, kFontUnderline, false);
  f.strikeOut = ini.readBool(section, kFontStrikeOut, false);
  return f;
}

// Writes all eight keys even when they equal the defaults, so a later load does not depend on what
// FontRecord's defaults are by then.
void saveFontRecord(TIniFile& ini, const std::string& section, const FontRecord& f) {
  ini.writeString(section, kFontName, f.name);
  ini.writeInteger(section, kFontSize, f.size);
  ini.writeInteger(section, kFontColor, f.color);
  ini.writeInteger(section, kFontCharset, f.charset);
  ini.writeBool(section, kFontBold, f.bold);
  ini.writeBool(section, kFontItalic, f.italic);
  ini.writeBool(section, kFontUnderline, f.underline);
  ini.writeBool(section, kFontStrikeOut, f.strikeOut);
}

// Returns exactly columnCount entries, or none when the count is zero or negative. Positions
// absent from the file still get an entry, with an empty name that tells the caller to skip it, so
// an index in the result equals the position in the file. Stored positions at or beyond
// columnCount are not read.
std::vector<ColumnLayoutEntry> readColumnLayout(const TIniFile& ini, const std::string& section,
                                                int columnCount) {
  std::vector<ColumnLayoutEntry> out;
  for (int n = 0; n < columnCount; ++n) {
    // Keys are built from a common prefix, the zero-based position and a suffix for the property,
    // so the writer must number and name them in the same way.
    const std::string p = kColumn + std::to_string(n);
    ColumnLayoutEntry e;
    e.name = ini.readString(section, p + kColumnName, "");
    e.visible = ini.readBool(section, p + kColumnVisible, true);
    e.width = static_cast<int>(ini.readInteger(section, p + kColumnWidth, -1));
    long long sort = ini.readInteger(section, p + kColumnSort, 0);
    // Values other than 1 and 2 become 0 before the narrowing to int, so a stored 7 or a negative
    // number means no sorting.
    e.sort = (sort == 1 || sort == 2) ? static_cast<int>(sort) : 0;
    out.push_back(e);
  }
  return out;
}

void writeColumnLayout(TIniFile& ini, const std::string& section,
                       const std::vector<ColumnLayoutEntry>& columns) {
  // Without the erase, going from eight columns to five would leave positions 5 to 7 of the old
  // layout in the file, and a reader asking for eight would pick them up. It also removes whatever
  // else the section holds, so nothing unrelated can be kept there.
  ini.eraseSection(section);
  for (size_t n = 0; n < columns.size(); ++n) {
    const std::string p = kColumn + std::to_string(n);
    ini.writeBool(section, p + kColumnVisible, columns[n].visible);
    ini.writeInteger(section, p + kColumnWidth, columns[n].width);
    ini.writeString(section, p + kColumnName, columns[n].name);
    ini.writeInteger(section, p + kColumnSort, columns[n].sort);
  }
}

// Each row must name a Boolean entry of the catalogue, otherwise loadOptionsForm throws. The form
// stores the states in a map by key alone, so keys must be unique in this list even across
// sections. A new row is loaded and saved without further code, whereas the running window only
// reacts to the keys effectsOf looks at.
const std::vector<OptionsCheck>& optionsChecks() {
  static const std::vector<OptionsCheck> checks = {
      {"General", kOptions, kTrashPrompt, "Prompt me on emptying the trash"},
      {"General", kOptions, kSendMailAfterFetch, "Send unsent messages after fetching mail"},
      {"General", kOptions, kCheckForMailOnStartup, "Check for new mail when Parlivo starts"},
      {"General", kOptions, kStartInTray, "Start minimized in the system tray"},
      {"General", kOptions, kMinToTray, "&Minimize to the tray instead the taskbar"},
      {"General", kOptions, kShowFullFrom, "Show full address (name&&email) in the \"from\" column"},
      {"General", kOptions, kAutoScanForLinks, "Scan messages for links"},
      {"General", kOptions, kPreferHTML, "Prefer &HTML when a message has plain text and HTML"},
      {"General", kOptions, kNotifyNewMail, "Announce new mail with a desktop &notification"},
      {"General", kOptions, kVerifyMail, "Check for new mail every"},
      {"General", kOptions, kMarkMsgRead, "Mark a message as read after"},
      {"Message", kMessage, kQuoteReplies, "Replying"},
      {"Message", kMessage, kQuoteForwards, "Forwarding"},
      {"Message", kMessage, kInsertDefSig, "Auto-insert default signature to messages"},
      {"Message", kMessage, kInsertDateTime, "Insert Time&&Date to all new e-mails"},
      {"Logging", kLogging, kLogPOP3, "POP3 communications (incoming mail)"},
      {"Logging", kLogging, kLogSMTP, "SMTP communications (outgoing mail)"},
      {"Logging", kLogging, kLogErrors, "Error messages"},
      {"Advanced", kOptions, kVerifyDefClient, "Check that Parlivo is the default mail client"},
      {"Advanced", kOptions, kHangUpAfterOp, "Hang up after fetching or sending mail"},
      {"Advanced", kOptions, kWaitBeforeHangup, "Wait 5 seconds before hanging up"},
      {"Advanced", kOptions, kUseCostumBrowser, "Use a user defined browser in PV"},
      {"Advanced", kOptions, kSuppressErrors, "Suppress error messages during mail operations"},
      {"Advanced", kOptions, kDoNotShowSysTrayIcon, "&Do not show the system tray icon"},
      {"Advanced", kOptions, kEmptyTrashOnQuit, "Empty the trash on exit"},
      {"Advanced", kOptions, kFetchSizeLimitExists, "Prompt when fetching email larger than"},
      {"Security", kOptions, kPromptStartupPwd, "&Prompt me for password on startup"},
  };
  return checks;
}

// Values come out of here already clamped and decoded, ready to show. The edited and fonts-changed
// flags keep their initial false, which saveOptionsForm and effectsOf read as untouched by the
// user.
OptionsFormValues loadOptionsForm(const TIniFile& ini, const FoldersInUse& folders) {
  OptionsFormValues v;
  for (const auto& c : optionsChecks()) v.checks[c.key] = readOptionBool(ini, c.section, c.key);
  v.verifyMailInterval = static_cast<int>(readOptionInt(ini, kOptions, kVerifyMailInterval));
  v.markMsgReadTimeout = static_cast<int>(readOptionInt(ini, kOptions, kMarkMsgReadTimeout));

  v.defSubject = readOptionString(ini, kMessage, kDefSubject);
  v.defBCC = readOptionString(ini, kMessage, kDefBCC);
  v.msgQuoteChar = readMsgQuoteChar(ini);
  v.signatureAfter = readOptionBool(ini, kMessage, kSigPositionBottom);
  v.replyFormat = readOptionString(ini, kReplying, kReplyFormat);
  v.replyPrefix = readOptionString(ini, kReplying, kReplyPrefix);
  v.forwardPrefix = readOptionString(ini, kReplying, kForwardPrefix);

  v.mainWindowFont = loadFontRecord(ini, kMainWindowFont);
  v.msgPreviewFont = loadFontRecord(ini, kMsgPreviewFont);
  v.msgCompFont = loadFontRecord(ini, kMsgCompFont);
  v.printingFont = loadFontRecord(ini, kPrintingFont);

  v.newMailSound = readOptionString(ini, kSounds, kNewMailSound);
  v.mailErrorSound = readOptionString(ini, kSounds, kMailErrorSound);
  v.mailSentSound = readOptionString(ini, kSounds, kMailSentSound);
  // The fallback is the folder in use, not the catalogue's empty default, so the window shows a
  // real path when the key is missing. Saving the form then writes that path to the file.
  v.locMail = ini.readString(kLocations, kMail, folders.mail);
  v.locAttachments = ini.readString(kLocations, kAttachments, folders.attachments);
  v.locContacts = ini.readString(kLocations, kContacts, folders.contacts);

  v.browser = readOptionString(ini, kOptions, kBrowser);
  // The limit is kept as text because the form edits it as text; saveOptionsForm parses it again
  // with the same default and range.
  v.fetchSizeLimitText = std::to_string(readOptionInt(ini, kOptions, kFetchSizeLimit));
  v.netTimeout = static_cast<int>(readOptionInt(ini, kOptions, kNetTimeout));
  v.caFile = readOptionString(ini, kOptions, kCAFile);
  // The stored form is decoded for editing. An empty result can mean that no password is set or
  // that the stored value could not be decoded; the two look alike here.
  v.startupPwd = shell::UnscrambleText(readOptionString(ini, kOptions, kStartupPwd));

  v.useCustomFont = readOptionBool(ini, kPrinting, kUseCustomFont);
  v.leftMargin = static_cast<int>(readOptionInt(ini, kPrinting, kLeftMargin));
  v.topMargin = static_cast<int>(readOptionInt(ini, kPrinting, kTopMargin));
  // The texts are made from the clamped numbers, so a left margin stored as 2 appears as "6".
  v.leftMarginText = std::to_string(v.leftMargin);
  v.topMarginText = std::to_string(v.topMargin);
  return v;
}

// Mirrors loadOptionsForm, and a field added to one needs its counterpart in the other. Numbers
// are clamped again because the struct may have been filled or edited since it was loaded. The
// literal bounds and defaults repeat those in the catalogue and have to be changed together with
// them.
void saveOptionsForm(TIniFile& ini, const OptionsFormValues& v) {
  for (const auto& c : optionsChecks()) {
    auto it = v.checks.find(c.key);
    // A check missing from the map does not turn into false: its current value, or the catalogue
    // default, is read and written back.
    bool value = it != v.checks.end() ? it->second : readOptionBool(ini, c.section, c.key);
    ini.writeBool(c.section, c.key, value);
  }
  ini.writeInteger(kOptions, kVerifyMailInterval, clampTo(v.verifyMailInterval, 1, 60));
  ini.writeInteger(kOptions, kMarkMsgReadTimeout, clampTo(v.markMsgReadTimeout, 1, 60));

  ini.writeString(kMessage, kDefSubject, v.defSubject);
  ini.writeString(kMessage, kDefBCC, v.defBCC);
  // Stored with quotes when it contains a space; readMsgQuoteChar removes them on the next load.
  ini.writeString(kMessage, kMsgQuoteChar, quoteCharToStored(v.msgQuoteChar));
  ini.writeBool(kMessage, kSigPositionBottom, v.signatureAfter);
  ini.writeString(kReplying, kReplyFormat, v.replyFormat);
  ini.writeString(kReplying, kReplyPrefix, v.replyPrefix);
  ini.writeString(kReplying, kForwardPrefix, v.forwardPrefix);

  saveFontRecord(ini, kMainWindowFont, v.mainWindowFont);
  saveFontRecord(ini, kMsgPreviewFont, v.msgPreviewFont);
  saveFontRecord(ini, kMsgCompFont, v.msgCompFont);
  saveFontRecord(ini, kPrintingFont, v.printingFont);

  ini.writeString(kSounds, kNewMailSound, v.newMailSound);
  ini.writeString(kSounds, kMailErrorSound, v.mailErrorSound);
  ini.writeString(kSounds, kMailSentSound, v.mailSentSound);
  ini.writeString(kLocations, kMail, v.locMail);
  ini.writeString(kLocations, kAttachments, v.locAttachments);
  ini.writeString(kLocations, kContacts, v.locContacts);

  ini.writeString(kOptions, kBrowser, v.browser);
  ini.writeInteger(kOptions, kFetchSizeLimit, clampedNumber(v.fetchSizeLimitText, 500, 1, 15000));
  ini.writeInteger(kOptions, kNetTimeout, clampTo(v.netTimeout, kNetTimeoutMin, kNetTimeoutMax));
  ini.writeString(kOptions, kCAFile, v.caFile);

  // ScrambleText draws a new nonce per call, so the stored text changes on each save of a
  // non-empty password even if the password is the same.
  ini.writeString(kOptions, kStartupPwd, shell::ScrambleText(v.startupPwd));

  ini.writeBool(kPrinting, kUseCustomFont, v.useCustomFont);
  // The text counts only if the user edited it; otherwise the number does. An edited left margin
  // of "3" or "abc" is written as 6, the first by the clamp and the second by the default. The top
  // margin works alike with 4 as both default and minimum.
  long long left =
      v.leftMarginEdited ? clampedNumber(v.leftMarginText, 6, 6, 5000) : clampTo(v.leftMargin, 6, 5000);
  long long top =
      v.topMarginEdited ? clampedNumber(v.topMarginText, 4, 4, 5000) : clampTo(v.topMargin, 4, 5000);
  ini.writeInteger(kPrinting, kLeftMargin, left);
  ini.writeInteger(kPrinting, kTopMargin, top);
}

// Works from the form values alone, without the file, so it gives the same answer before or after
// saving. Both intervals are computed even when their feature is switched off.
MainWindowEffects effectsOf(const OptionsFormValues& v) {
  // Here a missing check counts as false, unlike in saveOptionsForm, which falls back to the file.
  auto check = [&v](const char* key) {
    auto it = v.checks.find(key);
    return it != v.checks.end() && it->second;
  };
  MainWindowEffects e;
  e.markMsgRead = check(kMarkMsgRead);
  // Seconds become milliseconds, so 3 gives 3000. Clamping before multiplying keeps the product
  // within int; the largest mail check interval below is 60 minutes, or 3,600,000 ms.
  e.markReadIntervalMs = static_cast<int>(clampTo(v.markMsgReadTimeout, 1, 60)) * 1000;
  e.checkMailTimerEnabled = check(kVerifyMail);
  e.checkMailIntervalMs = static_cast<int>(clampTo(v.verifyMailInterval, 1, 60)) * 60000;
  // The option is phrased as a negative, hence the inversion: an absent check leaves the icon
  // visible.
  e.trayIconVisible = !check(kDoNotShowSysTrayIcon);
  e.showFullFrom = check(kShowFullFrom);
  e.reapplyFonts = v.mainFontsChanged;
  return e;
}

}  // namespace parlivo::settings
