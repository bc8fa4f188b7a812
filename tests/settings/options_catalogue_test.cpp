/*
 * Checks the option catalogue from single values up to the complete Options window. First come the
 * typed readers with their defaults and limits, then the quote character, font records and column
 * layouts, and last the path from loadOptionsForm through edited values to saveOptionsForm and
 * back. Saving changes only the TIniFile object, so tests that look at the file call updateFile
 * and open a second object. Tests that only read a missing key use a file that was never created.
 */
#include "core/settings/options_catalogue.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "core/settings/ini_file.h"
#include "core/settings/protected_value.h"
#include "tests/support/temp_dir.h"

using namespace parlivo::settings;
using parlivo::testing::TempDir;

namespace {

class OptionsFileTest : public ::testing::Test {
 protected:
  // The key file lies in the test's own folder, so protecting the startup password does not touch
  // a key elsewhere. TearDown runs before the members are destroyed, so the path is reset while
  // the folder still exists.
  void SetUp() override { parlivo::shell::setUserKeyPath(dir.file("user.key")); }
  void TearDown() override { parlivo::shell::setUserKeyPath(""); }
  std::string optionsPath() const { return dir.file("PV35_Options.ini"); }
  TempDir dir;
  // The form shows these folders when the options file names no location of its own.
  FoldersInUse inUse{"/data/Mail/", "/data/Attachments/", "/data/Contacts/"};
};

}  // namespace

// --- defaults, written out literally so a slip in the table is caught ---

struct DefaultCase {
  const char* section;
  const char* key;
  const char* expected;  // as the reader returns it
};

class CatalogueDefaultTest : public ::testing::TestWithParam<DefaultCase> {};

TEST_P(CatalogueDefaultTest, MissingKeyReadsDefault) {
  TempDir dir;
  TIniFile empty(dir.file("none.ini"));
  const auto& c = GetParam();
  const OptionEntry* e = findOption(c.section, c.key);
  // Stops the test here, because the switch below dereferences the entry.
  ASSERT_NE(e, nullptr);
  std::string got;
  // The reader must match the entry's type, since reading with the wrong one throws. Booleans and
  // integers are turned into text so that one expected string serves for each type.
  switch (e->type) {
    case OptionType::Boolean:
      got = readOptionBool(empty, c.section, c.key) ? "true" : "false";
      break;
    case OptionType::Integer:
      got = std::to_string(readOptionInt(empty, c.section, c.key));
      break;
    default:
      got = readOptionString(empty, c.section, c.key);
      break;
  }
  EXPECT_EQ(got, c.expected);
}

// The expected values are typed by hand and not taken from the catalogue, so changing a default
// there means changing it here as well.
INSTANTIATE_TEST_SUITE_P(
    Keys, CatalogueDefaultTest,
    ::testing::Values(
        DefaultCase{"Options", "TrashPrompt", "true"}, DefaultCase{"Options", "SendMailAfterFetch", "false"},
        DefaultCase{"Options", "CheckForMailOnStartup", "false"},
        DefaultCase{"Options", "StartInTray", "false"}, DefaultCase{"Options", "MinToTray", "false"},
        DefaultCase{"Options", "VerifyMail", "true"}, DefaultCase{"Options", "VerifyMailInterval", "5"},
        DefaultCase{"Options", "MarkMsgRead", "true"}, DefaultCase{"Options", "MarkMsgReadTimeout", "3"},
        DefaultCase{"Options", "ShowFullFrom", "false"}, DefaultCase{"Options", "AutoScanForLinks", "true"},
        DefaultCase{"Options", "VerifyDefClient", "true"}, DefaultCase{"Options", "HangUpAfterOp", "false"},
        DefaultCase{"Options", "WaitBeforeHangup", "true"},
        DefaultCase{"Options", "Advanced_UseCostumBrowser", "false"},
        DefaultCase{"Options", "Advanced_Browser", ""},
        DefaultCase{"Options", "Advanced_SuppressErrors", "false"},
        DefaultCase{"Options", "Advanced_NetTimeout", "60"}, DefaultCase{"Options", "Advanced_CAFile", ""},
        DefaultCase{"Options", "DoNotShowSysTrayIcon", "false"},
        DefaultCase{"Options", "EmptyTrashOnQuit", "false"},
        DefaultCase{"Options", "FetchSizeLimitExists", "false"},
        DefaultCase{"Options", "FetchSizeLimit", "500"}, DefaultCase{"Options", "PromptStartupPwd", "false"},
        DefaultCase{"Options", "DisableAutoComplete", "false"},
        DefaultCase{"Message", "QuoteReplies", "true"}, DefaultCase{"Message", "QuoteForwards", "true"},
        DefaultCase{"Message", "InsertDefSig", "true"}, DefaultCase{"Message", "SigPositionBottom", "false"},
        DefaultCase{"Message", "InsertDateTime", "false"}, DefaultCase{"Message", "DefSubject", ""},
        DefaultCase{"Message", "MsgQuoteChar", ">"}, DefaultCase{"Message", "QuoteChar", ">"},
        DefaultCase{"Replying", "ReplyFormat", ""}, DefaultCase{"Replying", "ReplyPrefix", "Re:"},
        DefaultCase{"Replying", "ForwardPrefix", "FW:"}, DefaultCase{"Logging", "LogPOP3", "false"},
        DefaultCase{"Logging", "LogErrors", "false"}, DefaultCase{"Printing", "UseCustomFont", "false"},
        DefaultCase{"Printing", "LeftMargin", "6"}, DefaultCase{"Printing", "TopMargin", "4"},
        DefaultCase{"Offline", "WorkOfflineValue", "false"},
        DefaultCase{"MainWndVisibility", "MessageHeaders", "true"},
        DefaultCase{"MsgComp", "AccountPane", "true"},
        // keys and sections are found without regard to case
        DefaultCase{"options", "verifymailinterval", "5"}));

// A number outside its range moves to the nearest limit: 0 becomes 1 and 999 becomes 60. Text that
// is no number gives the default, so "lots" reads as 500 and "yes" as false, while "7" is true
// like other non-zero numbers.
TEST(OptionReaders, ClampNumbersAndFallBackOnBadForms) {
  TempDir dir;
  TIniFile ini(dir.file("o.ini"));
  ini.writeString("Options", "VerifyMailInterval", "0");
  ini.writeString("Options", "MarkMsgReadTimeout", "999");
  ini.writeString("Options", "FetchSizeLimit", "lots");
  ini.writeString("Options", "TrashPrompt", "7");
  ini.writeString("Options", "StartInTray", "yes");
  EXPECT_EQ(readOptionInt(ini, "Options", "VerifyMailInterval"), 1);  // a zero period would spin the timer
  EXPECT_EQ(readOptionInt(ini, "Options", "MarkMsgReadTimeout"), 60);
  EXPECT_EQ(readOptionInt(ini, "Options", "FetchSizeLimit"), 500);
  EXPECT_TRUE(readOptionBool(ini, "Options", "TrashPrompt"));
  EXPECT_FALSE(readOptionBool(ini, "Options", "StartInTray"));
}

// A misspelt key, a key of another type and a key outside the catalogue all throw. A quiet default
// would hide the mistake in the calling code.
TEST(OptionReaders, UnknownKeyOrWrongTypeIsAProgrammingError) {
  TempDir dir;
  TIniFile ini(dir.file("o.ini"));
  EXPECT_THROW(readOptionBool(ini, "Options", "VerifyMial"), std::logic_error);
  EXPECT_THROW(readOptionInt(ini, "Options", "TrashPrompt"), std::logic_error);
  EXPECT_THROW(readOptionInt(ini, "Positions", "Left"), std::logic_error);  // design value, not ours
}

// A value that ends in a blank is stored inside double quotes, while ">" is stored bare. Reading
// removes a pair of quotes, so a single quote character has no partner and stays.
TEST(QuoteChar, BlankQuotedOnWriteAndStrippedOnRead) {
  EXPECT_EQ(quoteCharToStored("> "), "\"> \"");
  EXPECT_EQ(quoteCharToStored(">"), ">");
  EXPECT_EQ(quoteCharFromStored("\"> \""), "> ");
  EXPECT_EQ(quoteCharFromStored("\""), "\"");  // a lone quote is a quoting string of its own
  EXPECT_EQ(quoteCharFromStored("|"), "|");
}

// --- font records and column layouts ---

TEST(FontRecords, MissingKeysReadDefaultsAndAFullRecordRoundTrips) {
  TempDir dir;
  TIniFile ini(dir.file("o.ini"));
  ini.writeString("MsgCompFont", "FontName", "DejaVu Sans");
  ini.writeString("MsgCompFont", "FontItalic", "1");
  // Only the name and the italic flag are stored, so size 8, charset 1 and the other values come
  // from the defaults of FontRecord.
  FontRecord f = loadFontRecord(ini, "MsgCompFont");
  EXPECT_EQ(f.name, "DejaVu Sans");
  EXPECT_EQ(f.size, 8);
  EXPECT_EQ(f.charset, 1);
  EXPECT_EQ(f.color, 0);
  EXPECT_TRUE(f.italic);
  EXPECT_FALSE(f.bold);
  EXPECT_EQ(loadFontRecord(ini, "NoSuchFont"), FontRecord{});
  EXPECT_EQ(FontRecord{}.name, "MS Sans Serif");

  // The third value is the colour; 0x0000FF is written in decimal, as 255.
  FontRecord g{"Liberation Serif", 14, 0x0000FF, 238, true, false, true, true};
  saveFontRecord(ini, "PrintingFont", g);
  ASSERT_TRUE(ini.updateFile());
  // A second object reads from disk, so the comparison covers the written file and not the first
  // object's memory.
  TIniFile again(dir.file("o.ini"));
  EXPECT_EQ(loadFontRecord(again, "PrintingFont"), g);
  EXPECT_EQ(again.readString("PrintingFont", "FontColor", ""), "255");
  EXPECT_EQ(again.readString("PrintingFont", "FontStrikeOut", ""), "1");
}

TEST(ColumnLayouts, WriteErasesOldPositionsAndReadsBack) {
  TempDir dir;
  TIniFile ini(dir.file("o.ini"));
  // Position 7 lies beyond the two columns written next, so it would survive if writing only
  // overwrote the positions in use.
  ini.writeString("MainWnd.MessageList", "Column7_Name", "colStale");
  // Each column is given as name, visible, width and sort. The position in the list becomes the
  // number in the key, so colFrom is stored under Column0.
  writeColumnLayout(ini, "MainWnd.MessageList", {{"colFrom", true, 120, 2}, {"colSubject", false, 300, 0}});
  EXPECT_FALSE(ini.valueExists("MainWnd.MessageList", "Column7_Name"));
  EXPECT_EQ(ini.readSection("MainWnd.MessageList"),
            (std::vector<std::string>{"Column0_Visible", "Column0_Width", "Column0_Name", "Column0_Sort",
                                      "Column1_Visible", "Column1_Width", "Column1_Name", "Column1_Sort"}));
  ini.writeString("MainWnd.MessageList", "Column1_Sort", "5");  // unknown sort reads as none
  // Three positions are asked for though two are stored, and the result still has three entries.
  // The last has an empty name and width -1, which tells the caller that nothing was stored there.
  auto cols = readColumnLayout(ini, "MainWnd.MessageList", 3);
  ASSERT_EQ(cols.size(), 3u);
  EXPECT_EQ(cols[0].name, "colFrom");
  EXPECT_EQ(cols[0].sort, 2);
  EXPECT_EQ(cols[0].width, 120);
  EXPECT_FALSE(cols[1].visible);
  EXPECT_EQ(cols[1].sort, 0);
  EXPECT_EQ(cols[2].name, "");  // nothing stored: the position is skipped
  EXPECT_EQ(cols[2].width, -1);
  EXPECT_TRUE(cols[2].visible);
}

// --- the Options window's load and save ---

TEST_F(OptionsFileTest, FreshFileShowsWhatTheProgramDoesAndOkChangesNothing) {
  {
    TIniFile ini(optionsPath());
    // The file does not exist yet, so the options come from the catalogue defaults and the folders
    // from inUse.
    OptionsFormValues v = loadOptionsForm(ini, inUse);
    EXPECT_TRUE(v.checks.at("VerifyMail"));  // the automatic check runs on a fresh file
    EXPECT_FALSE(v.checks.at("SendMailAfterFetch"));
    EXPECT_TRUE(v.checks.at("WaitBeforeHangup"));
    EXPECT_TRUE(v.checks.at("TrashPrompt"));
    EXPECT_FALSE(v.checks.at("LogPOP3"));
    EXPECT_EQ(v.msgQuoteChar, ">");
    EXPECT_EQ(v.replyPrefix, "Re:");
    EXPECT_EQ(v.forwardPrefix, "FW:");
    EXPECT_EQ(v.locMail, "/data/Mail/");
    EXPECT_EQ(v.locContacts, "/data/Contacts/");
    EXPECT_EQ(v.fetchSizeLimitText, "500");
    EXPECT_EQ(v.netTimeout, 60);
    EXPECT_EQ(v.leftMargin, 6);
    EXPECT_EQ(v.topMargin, 4);
    EXPECT_EQ(v.startupPwd, "");
    // The values go back exactly as loaded, as when the window is opened and confirmed without an
    // edit.
    saveOptionsForm(ini, v);
    ASSERT_TRUE(ini.updateFile());
  }
  TIniFile after(optionsPath());
  EXPECT_TRUE(readOptionBool(after, "Options", "VerifyMail"));
  EXPECT_FALSE(readOptionBool(after, "Options", "SendMailAfterFetch"));
  EXPECT_TRUE(readOptionBool(after, "Options", "WaitBeforeHangup"));
  // The raw read has an empty default, so "5" proves that the key is now in the file;
  // readOptionInt would give 5 without it.
  EXPECT_EQ(after.readString("Options", "VerifyMailInterval", ""), "5");
  EXPECT_EQ(after.readString("Message", "MsgQuoteChar", ""), ">");
}

TEST_F(OptionsFileTest, EveryEditedValueRoundTrips) {
  OptionsFormValues v;
  {
    TIniFile ini(optionsPath());
    v = loadOptionsForm(ini, inUse);
  }
  // Each check box is turned to the opposite of its loaded value. A key that saving or loading
  // forgets would come back as its default and make the maps differ.
  for (auto& [key, value] : v.checks) value = !value;
  v.verifyMailInterval = 17;
  v.markMsgReadTimeout = 9;
  v.defSubject = "Weekly report";
  v.defBCC = "archive@example.org";
  // The trailing blank matters, as it forces the quoted form that is checked on disk below.
  v.msgQuoteChar = "> ";
  v.signatureAfter = true;
  v.replyFormat = "On $DATE, $FROM wrote:$NL";
  v.replyPrefix = "AW:";
  v.forwardPrefix = "WG:";
  // The four fonts differ from each other, so a record saved under another font's section would be
  // noticed.
  v.mainWindowFont = {"DejaVu Sans", 10, 0, 1, true, false, false, false};
  v.msgPreviewFont = {"DejaVu Serif", 12, 0x00FF00, 1, false, true, false, false};
  v.msgCompFont = {"DejaVu Sans Mono", 9, 0, 0, false, false, true, false};
  v.printingFont = {"Liberation Serif", 11, 0, 1, false, false, false, true};
  v.newMailSound = "$APPDIR/new.wav";
  v.mailErrorSound = "/sounds/error.wav";
  v.mailSentSound = "/sounds/sent file.wav";
  v.locMail = "$APPDIR/Mail/";
  v.locAttachments = "/elsewhere/Att/";
  v.locContacts = "/elsewhere/Groups/";
  v.browser = "/usr/bin/firefox";
  // The size limit is kept as the text of its field and becomes a number only on saving, unlike
  // the time limit below.
  v.fetchSizeLimitText = "1200";
  v.netTimeout = 120;
  v.caFile = "/etc/ssl/extra.pem";
  // The blank and the letter outside ASCII check that the password's bytes survive being protected
  // and restored.
  v.startupPwd = "s3cret päss";
  v.useCustomFont = true;
  v.leftMargin = 250;
  v.topMargin = 90;
  {
    TIniFile ini(optionsPath());
    saveOptionsForm(ini, v);
    ASSERT_TRUE(ini.updateFile());
  }
  TIniFile ini(optionsPath());
  OptionsFormValues back = loadOptionsForm(ini, inUse);
  EXPECT_EQ(back.checks, v.checks);
  EXPECT_EQ(back.verifyMailInterval, 17);
  EXPECT_EQ(back.markMsgReadTimeout, 9);
  EXPECT_EQ(back.defSubject, v.defSubject);
  EXPECT_EQ(back.defBCC, v.defBCC);
  EXPECT_EQ(back.msgQuoteChar, "> ");
  EXPECT_TRUE(back.signatureAfter);
  EXPECT_EQ(back.replyFormat, v.replyFormat);
  EXPECT_EQ(back.replyPrefix, "AW:");
  EXPECT_EQ(back.forwardPrefix, "WG:");
  EXPECT_EQ(back.mainWindowFont, v.mainWindowFont);
  EXPECT_EQ(back.msgPreviewFont, v.msgPreviewFont);
  EXPECT_EQ(back.msgCompFont, v.msgCompFont);
  EXPECT_EQ(back.printingFont, v.printingFont);
  EXPECT_EQ(back.newMailSound, "$APPDIR/new.wav");  // stored as typed, expanded when played
  EXPECT_EQ(back.mailSentSound, v.mailSentSound);
  EXPECT_EQ(back.locMail, "$APPDIR/Mail/");
  EXPECT_EQ(back.locAttachments, v.locAttachments);
  EXPECT_EQ(back.locContacts, v.locContacts);
  EXPECT_EQ(back.browser, v.browser);
  EXPECT_EQ(back.fetchSizeLimitText, "1200");
  EXPECT_EQ(back.netTimeout, 120);
  EXPECT_EQ(back.caFile, v.caFile);
  EXPECT_EQ(back.startupPwd, "s3cret päss");
  EXPECT_TRUE(back.useCustomFont);
  EXPECT_EQ(back.leftMargin, 250);
  EXPECT_EQ(back.topMargin, 90);

  // The forms on disk.
  EXPECT_EQ(ini.readString("Message", "MsgQuoteChar", ""), "\"> \"");
  // The signature position is a boolean stored as a number, with 1 for a signature placed after
  // the text.
  EXPECT_EQ(ini.readString("Message", "SigPositionBottom", ""), "1");
  // On disk the password begins with an asterisk and its readable part is absent, although loading
  // the form returned it in plain text.
  const std::string stored = ini.readString("Options", "StartupPwd", "");
  EXPECT_EQ(stored.substr(0, 1), "*");
  EXPECT_EQ(stored.find("s3cret"), std::string::npos);
}

// The margin texts count only when marginsEdited is set. The last three fields are the raw texts
// expected in the options file.
struct NumberFieldCase {
  const char* fetchText;
  bool marginsEdited;
  const char* leftText;
  const char* topText;
  const char* fetchStored;
  const char* leftStored;
  const char* topStored;
};

// OptionsFileTest already derives from ::testing::Test, so only the parameter interface is added.
// TestWithParam would bring in a second Test base.
class OptionsNumberFieldTest : public OptionsFileTest,
                               public ::testing::WithParamInterface<NumberFieldCase> {};

TEST_P(OptionsNumberFieldTest, ConvertedAndClampedOnSave) {
  const auto& c = GetParam();
  OptionsFormValues v;
  v.fetchSizeLimitText = c.fetchText;
  // These numbers differ from the results expected of the typed texts, so the stored value shows
  // which source was used.
  v.leftMargin = 300;  // what the arrows show
  v.topMargin = 200;
  v.leftMarginEdited = v.topMarginEdited = c.marginsEdited;
  v.leftMarginText = c.leftText;
  v.topMarginText = c.topText;
  TIniFile ini(optionsPath());
  saveOptionsForm(ini, v);
  // Read from the same object, so no updateFile is needed.
  EXPECT_EQ(ini.readString("Options", "FetchSizeLimit", ""), c.fetchStored);
  EXPECT_EQ(ini.readString("Printing", "LeftMargin", ""), c.leftStored);
  EXPECT_EQ(ini.readString("Printing", "TopMargin", ""), c.topStored);
}

// With edited margins, "2" and "1" rise to 6 and 4, "abc" and the empty text give those same
// values, and 7000 and 5001 drop to 5000. The size limit turns "0" into 1 and 99999 into 15000,
// while the empty text and "12kb" give the default of 500.
INSTANTIATE_TEST_SUITE_P(Fields, OptionsNumberFieldTest,
                         ::testing::Values(NumberFieldCase{"800", true, "2", "1", "800", "6", "4"},
                                           NumberFieldCase{"", true, "abc", "", "500", "6", "4"},
                                           NumberFieldCase{"0", true, "7000", "5001", "1", "5000", "5000"},
                                           NumberFieldCase{"99999", true, "40", "30", "15000", "40", "30"},
                                           // margins not edited keep the arrows' values
                                           NumberFieldCase{"12kb", false, "2", "x", "500", "300", "200"}));

TEST(OptionsEffects, FollowTheEditedValues) {
  OptionsFormValues v;
  // The map holds only these four keys, so effectsOf has to manage without the other check boxes.
  // DoNotShowSysTrayIcon is a negative setting: true here means the icon is hidden.
  v.checks = {
      {"MarkMsgRead", false}, {"VerifyMail", true}, {"DoNotShowSysTrayIcon", true}, {"ShowFullFrom", true}};
  v.verifyMailInterval = 10;
  v.markMsgReadTimeout = 4;
  MainWindowEffects e = effectsOf(v);
  EXPECT_FALSE(e.markMsgRead);
  // Seconds become milliseconds, 4 * 1000, and the interval is worked out even though marking as
  // read is off. The mail check counts in minutes, so 10 * 60 * 1000 gives 600000.
  EXPECT_EQ(e.markReadIntervalMs, 4000);
  EXPECT_TRUE(e.checkMailTimerEnabled);
  EXPECT_EQ(e.checkMailIntervalMs, 600000);
  EXPECT_FALSE(e.trayIconVisible);
  EXPECT_TRUE(e.showFullFrom);
  EXPECT_FALSE(e.reapplyFonts);
  // New fonts are applied only when this flag is set; the earlier edits left reapplyFonts false.
  v.mainFontsChanged = true;
  EXPECT_TRUE(effectsOf(v).reapplyFonts);
}
