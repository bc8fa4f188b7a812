#pragma once
// The catalogue of PV35_Options.ini: every section and key the program
// uses, with its type, its default and its range, in one table (the names
// themselves are constants of setting_keys.h). Readers go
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

enum class OptionType {
  Boolean,       // "1"/"0"; any non-zero number reads true
  Integer,       // decimal, clamped to [minValue, maxValue] when a range is given
  String,        // as written
  Protected,     // a protected value (ScrambleText)
  FontRecord,    // the section is a font record; key is empty
  ColumnLayout,  // the section is a column layout; key is empty
  KeyPerItem,    // one key per item (a mailbox path), value true; key is empty
};

struct OptionEntry {
  const char* section;
  const char* key;  // "" for the whole-section kinds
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
bool readOptionBool(const TIniFile& ini, const std::string& section, const std::string& key);
long long readOptionInt(const TIniFile& ini, const std::string& section, const std::string& key);
std::string readOptionString(const TIniFile& ini, const std::string& section, const std::string& key);
// "Message"/"MsgQuoteChar" with its quotes stripped again.
std::string readMsgQuoteChar(const TIniFile& ini);

// The stored form of a quoting string: inside double quotes when it holds a
// blank (the file would otherwise lose a trailing blank to hand editing).
std::string quoteCharToStored(const std::string& quote);
// The reverse: a value that starts and ends with a double quote loses both.
std::string quoteCharFromStored(const std::string& stored);

// The number in text (defaultValue when it is not one), clamped to [lo, hi].
long long clampedNumber(const std::string& text, long long defaultValue, long long lo, long long hi);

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
FontRecord loadFontRecord(const TIniFile& ini, const std::string& section);
void saveFontRecord(TIniFile& ini, const std::string& section, const FontRecord& font);

// --- column layouts ---
struct ColumnLayoutEntry {
  std::string name;  // component name of the column at this position; empty: skip the position
  bool visible = true;
  int width = -1;  // -1: keep the current width
  int sort = 0;    // 0 none, 1 descending, 2 ascending (anything else reads as none)
};
// One entry per position 0..columnCount-1.
std::vector<ColumnLayoutEntry> readColumnLayout(const TIniFile& ini, const std::string& section,
                                                int columnCount);
// Erases the section, then writes the positions in order.
void writeColumnLayout(TIniFile& ini, const std::string& section,
                       const std::vector<ColumnLayoutEntry>& columns);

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

OptionsFormValues loadOptionsForm(const TIniFile& ini, const FoldersInUse& folders);
// Writes the values in the window's order. Does not flush the file: the
// caller's updateFile() reports a write failure.
void saveOptionsForm(TIniFile& ini, const OptionsFormValues& values);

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
MainWindowEffects effectsOf(const OptionsFormValues& values);

// Range of the network time-out field, seconds.
inline constexpr int kNetTimeoutMin = 5;
inline constexpr int kNetTimeoutMax = 600;

}  // namespace parlivo::settings
