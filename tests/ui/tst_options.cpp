// Drives the real Options window: what it shows for a file, what "&OK"
// writes back, and the buttons of its pages.
#include <QCheckBox>
#include <QDir>
#include <QFontDatabase>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "core/settings/ini_file.h"
#include "core/settings/options_catalogue.h"
#include "core/settings/protected_value.h"
#include "core/shell/locations.h"
#include "core/shell/logs.h"
#include "tests/support/recorded_errors.h"
#include "tests/ui/screenshot.h"
#include "ui/settings/frm_options.h"
#include "ui/settings/ui_utils.h"

using namespace parlivo;
using settings::TIniFile;

// Lets a QVariant carry this type, which is how QSignalSpy keeps signal arguments and how
// value<>() reads them back.
Q_DECLARE_METATYPE(parlivo::settings::MainWindowEffects)

namespace {

// Every key the window edits, with a value that differs from its default,
// as it stands in the file.
const std::vector<std::array<const char*, 3>>& editedValues() {
  // Each row is section, key and raw file text. Two tests' worth of work rests on it: the rows are
  // written before the window opens and compared after OK. MsgQuoteChar carries its quotation
  // marks as part of the text, because they protect the trailing space.
  static const std::vector<std::array<const char*, 3>> v = {
      {"Options", "TrashPrompt", "0"},
      {"Options", "SendMailAfterFetch", "1"},
      {"Options", "CheckForMailOnStartup", "1"},
      {"Options", "StartInTray", "1"},
      {"Options", "MinToTray", "1"},
      {"Options", "ShowFullFrom", "1"},
      {"Options", "AutoScanForLinks", "0"},
      {"Options", "VerifyMail", "0"},
      {"Options", "VerifyMailInterval", "25"},
      {"Options", "MarkMsgRead", "0"},
      {"Options", "MarkMsgReadTimeout", "12"},
      {"Message", "QuoteReplies", "0"},
      {"Message", "QuoteForwards", "0"},
      {"Message", "InsertDefSig", "0"},
      {"Message", "InsertDateTime", "1"},
      {"Message", "SigPositionBottom", "1"},
      {"Message", "MsgQuoteChar", "\"| \""},
      {"Message", "DefSubject", "Status"},
      {"Message", "DefBCC", "me@example.org"},
      {"Replying", "ReplyFormat", "$FROM wrote on $DATE:$NL"},
      {"Replying", "ReplyPrefix", "AW:"},
      {"Replying", "ForwardPrefix", "WG:"},
      {"MainWindowFont", "FontName", "DejaVu Sans"},
      {"MainWindowFont", "FontSize", "11"},
      {"MsgPreviewFont", "FontName", "DejaVu Serif"},
      {"MsgPreviewFont", "FontColor", "255"},
      {"MsgCompFont", "FontName", "DejaVu Sans Mono"},
      {"MsgCompFont", "FontCharset", "238"},
      {"PrintingFont", "FontName", "DejaVu Serif"},
      {"PrintingFont", "FontBold", "1"},
      {"Sounds", "NewMailSound", "$APPDIR/new.wav"},
      {"Sounds", "MailErrorSound", "/s/err.wav"},
      {"Sounds", "MailSentSound", "/s/sent.wav"},
      {"Locations", "Mail", "$APPDIR/Mail/"},
      {"Locations", "Attachments", "/d/Att/"},
      {"Locations", "Contacts", "/d/Groups/"},
      {"Logging", "LogPOP3", "1"},
      {"Logging", "LogSMTP", "1"},
      {"Logging", "LogErrors", "1"},
      {"Options", "VerifyDefClient", "0"},
      {"Options", "HangUpAfterOp", "1"},
      {"Options", "WaitBeforeHangup", "0"},
      {"Options", "Advanced_UseCostumBrowser", "1"},
      {"Options", "Advanced_Browser", "/usr/bin/firefox"},
      {"Options", "Advanced_SuppressErrors", "1"},
      {"Options", "DoNotShowSysTrayIcon", "1"},
      {"Options", "EmptyTrashOnQuit", "1"},
      {"Options", "FetchSizeLimitExists", "1"},
      {"Options", "FetchSizeLimit", "2048"},
      {"Options", "Advanced_NetTimeout", "90"},
      {"Options", "Advanced_CAFile", "/etc/ssl/mine.pem"},
      {"Options", "PromptStartupPwd", "1"},
      {"Printing", "UseCustomFont", "1"},
      {"Printing", "LeftMargin", "120"},
      {"Printing", "TopMargin", "80"},
  };
  return v;
}

}  // namespace

namespace {
// Builds the text a font sample shows when no font is stored, for example "DejaVu Sans 10pt" for a
// 10 point desktop font.
QString desktopFontText() {
  const QFont f = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
  return f.family() + " " + QString::number(f.pointSize()) + "pt";
}
}  // namespace

// Each test starts from an options file without stored settings, opens the window on it, works the
// controls and then reads the file again. File, folder, font and sound actions go through hooks,
// so no system dialog appears and the test decides what the user picked.
class TestOptionsWindow : public QObject {
  Q_OBJECT
  std::unique_ptr<QTemporaryDir> m_tmp;
  // Keeps the reported messages in "shown" so that tests can count and compare them; init()
  // empties it.
  testing::RecordedErrors m_reporter;

  // Looked up on each call, since init() loads new paths for each test.
  std::string optionsFile() const { return shell::paths().OptionsFile; }

 private slots:
  // Registers the type at run time, once, before any test spies on optionsApplied.
  void initTestCase() { qRegisterMetaType<settings::MainWindowEffects>(); }

  void init() {
    m_tmp = std::make_unique<QTemporaryDir>();
    QVERIFY(m_tmp->isValid());
    shell::setUserKeyPath((m_tmp->path() + "/user.key").toStdString());
    {
      // The folders are written first because loadPaths() reads them. The inner block ends this
      // TIniFile before loadPaths() opens the same file.
      TIniFile ini(m_tmp->path().toStdString() + "/PV35_Options.ini");
      ini.writeString("Locations", "Mail", m_tmp->path().toStdString() + "/Mail/");
      ini.writeString("Locations", "Attachments", m_tmp->path().toStdString() + "/Attachments/");
      ini.writeString("Locations", "Contacts", m_tmp->path().toStdString() + "/Contacts/");
      ini.writeString("Locations", "Signatures", m_tmp->path().toStdString() + "/Signatures/");
      QVERIFY(ini.updateFile());
    }
    shell::loadPaths(m_tmp->path().toStdString());
    // A fresh file apart from the folders of the first run.
    TIniFile ini(optionsFile());
    // The loaded paths stay in memory while the file loses its section. A window opened now finds
    // no folders in the file and has to show those in use.
    ini.eraseSection("Locations");
    QVERIFY(ini.updateFile());
    shell::setErrorReporter(&m_reporter);
    m_reporter.shown.clear();
    // The hooks are shared by the whole process and capture locals of the test that set them, so
    // they are cleared before the next one runs.
    settings::desktopHooks() = {};
  }

  // The reporter belongs to this object, so the shell must not keep a pointer to it.
  void cleanup() { shell::setErrorReporter(nullptr); }

  void opensOnFirstTabAndShowsWhatTheProgramDoes() {
    TfrmOptions w;
    QCOMPARE(w.windowTitle(), QString(" Options"));
    QCOMPARE(w.findChild<QLabel*>("lblHeading")->text(), QString("Parlivo Options"));
    QStringList tabs;
    // Collected in order, because other tests open pages by index: 3 is Fonts, 7 is Advanced.
    for (int i = 0; i < w.pages()->count(); ++i) tabs << w.pages()->tabText(i);
    QCOMPARE(tabs, (QStringList{"General", "Message", "Replying", "Fonts", "Sounds", "Folders", "Logging",
                                "Advanced", "Security", "Printing"}));
    QCOMPARE(w.pages()->currentIndex(), 0);
    QCOMPARE(w.btnOK()->text(), QString("&OK"));
    QCOMPARE(w.btnCancel()->text(), QString("&Cancel"));
    // A fresh file: what the program acts on, so OK changes nothing.
    QVERIFY(w.check("VerifyMail")->isChecked());
    QVERIFY(!w.check("SendMailAfterFetch")->isChecked());
    QVERIFY(w.check("WaitBeforeHangup")->isChecked());
    QVERIFY(w.check("TrashPrompt")->isChecked());
    QVERIFY(w.check("MarkMsgRead")->isChecked());
    QVERIFY(!w.check("LogErrors")->isChecked());
    // In a Qt button text "&&" shows as a single "&", while a lone "&" marks the shortcut letter.
    QCOMPARE(w.check("ShowFullFrom")->text(),
             QString("Show full address (name&&email) in the \"from\" column"));
    QCOMPARE(w.check("MinToTray")->text(), QString("&Minimize to the tray instead the taskbar"));
    QCOMPARE(w.number("VerifyMailInterval")->value(), 5);
    QCOMPARE(w.number("MarkMsgReadTimeout")->value(), 3);
    QCOMPARE(w.number("FetchSizeLimit")->value(), 500);
    QCOMPARE(w.number("Advanced_NetTimeout")->value(), 60);
    QCOMPARE(w.number("LeftMargin")->value(), 6);
    QCOMPARE(w.number("TopMargin")->value(), 4);
    QCOMPARE(w.edit("MsgQuoteChar")->text(), QString(">"));
    QCOMPARE(w.edit("ReplyPrefix")->text(), QString("Re:"));
    QCOMPARE(w.edit("ForwardPrefix")->text(), QString("FW:"));
    QVERIFY(w.findChild<QRadioButton*>("rbSigBefore")->isChecked());
    QVERIFY(w.findChild<QRadioButton*>("rbPreviewFont")->isChecked());
    // The file has no Locations section here, so these texts can only come from the paths in use.
    QCOMPARE(w.edit("Mail")->text(), QString::fromStdString(shell::paths().MailFolder));
    QCOMPARE(w.edit("Contacts")->text(), QString::fromStdString(shell::paths().ContactsFolder));
    QCOMPARE(w.fontSample("MainWindowFont")->text(), desktopFontText());
    QCOMPARE(w.edit("StartupPwd")->echoMode(), QLineEdit::Password);
    for (int i = 0; i < w.pages()->count(); ++i) {
      w.pages()->setCurrentIndex(i);
      maybeScreenshot(w, "options_" + w.pages()->tabText(i).toLower());
    }
  }

  void okWritesBackEveryKeyItShows() {
    {
      TIniFile ini(optionsFile());
      // Written as raw text, past the window's own conversions, so that the window has to read the
      // form found in a file.
      for (const auto& [section, key, value] : editedValues()) ini.writeString(section, key, value);
      ini.writeString("Options", "StartupPwd", shell::ScrambleText("open sesame"));
      ini.writeString("Options", "DisableAutoComplete", "1");  // a key the window does not edit
      QVERIFY(ini.updateFile());
    }
    TfrmOptions w;
    QVERIFY(!w.check("VerifyMail")->isChecked());
    // The quotation marks around the stored value are gone in the field, but its trailing space is
    // kept.
    QCOMPARE(w.edit("MsgQuoteChar")->text(), QString("| "));
    QCOMPARE(w.edit("StartupPwd")->text(), QString("open sesame"));
    QVERIFY(w.findChild<QRadioButton*>("rbSigAfter")->isChecked());
    QVERIFY(w.findChild<QRadioButton*>("rbCustomFont")->isChecked());
    QCOMPARE(w.fontSample("MainWindowFont")->text(), QString("DejaVu Sans 11pt"));
    // The stored colour 255 is 0x0000FF with red in the lowest byte, so it shows as red and not as
    // blue.
    QCOMPARE(w.fontSample("MsgPreviewFont")->palette().color(QPalette::WindowText), QColor(255, 0, 0));
    QCOMPARE(w.number("LeftMargin")->value(), 120);
    // Enabled because Advanced_UseCostumBrowser is 1 in the table;
    // browserFieldFollowsItsCheckBox() covers the other case.
    QVERIFY(w.edit("Advanced_Browser")->isEnabled());
    QTest::mouseClick(w.btnOK(), Qt::LeftButton);
    QCOMPARE(w.result(), int(QDialog::Accepted));
    // Opened only after the click, so it reads what OK wrote.
    TIniFile ini(optionsFile());
    // Compares the raw text, so a value that comes back in another form, such as a quote string
    // without its quotation marks, counts as a change. The failure message names the section and
    // key.
    for (const auto& [section, key, value] : editedValues())
      QVERIFY2(ini.readString(section, key, "") == value, (std::string(section) + "/" + key).c_str());
    // Compared in plain form, since it is the password that must survive and not one particular
    // sealed text.
    QCOMPARE(shell::UnscrambleText(ini.readString("Options", "StartupPwd", "")), std::string("open sesame"));
    QCOMPARE(ini.readString("Options", "DisableAutoComplete", ""), std::string("1"));
  }

  void editsThroughTheControlsAreWritten() {
    TfrmOptions w;
    QSignalSpy applied(&w, &TfrmOptions::optionsApplied);
    // Turns each option into the opposite of its default. The loop follows the catalogue, so an
    // option added there is tested too, provided the window has a check box for its key.
    for (const auto& c : settings::optionsChecks()) w.check(c.key)->click();
    w.number("VerifyMailInterval")->setValue(30);
    w.edit("MsgQuoteChar")->clear();
    QTest::keyClicks(w.edit("MsgQuoteChar"), "> ");
    w.findChild<QRadioButton*>("rbSigAfter")->click();
    w.edit("ReplyPrefix")->setText("Antw:");
    QTest::keyClicks(w.edit("StartupPwd"), "pw 1");
    QTest::keyClicks(w.findChild<QLineEdit*>("edtStartupPwdConfirm"), "pw 1");
    // Selecting the text first makes the typed digit replace the old number instead of being added
    // to it.
    w.number("LeftMargin")->findChild<QLineEdit*>()->selectAll();
    QTest::keyClicks(w.number("LeftMargin"), "2");  // below the minimum
    w.number("TopMargin")->findChild<QLineEdit*>()->selectAll();
    // 7 lies above the default of 4 and is kept as typed, unlike the 2 in the left margin, which
    // ends up as 6 in the file.
    QTest::keyClicks(w.number("TopMargin"), "7");
    QTest::mouseClick(w.btnOK(), Qt::LeftButton);
    QCOMPARE(w.result(), int(QDialog::Accepted));

    TIniFile ini(optionsFile());
    for (const auto& c : settings::optionsChecks()) {
      // The default is the state before the click, so the file must hold the opposite: VerifyMail
      // is on by default and must now read "0", LogErrors is off and must read "1".
      const bool before = settings::readOptionBool(TIniFile(""), c.section, c.key);
      QVERIFY2(ini.readString(c.section, c.key, "") == (before ? "0" : "1"), c.key);
    }
    QCOMPARE(ini.readString("Options", "VerifyMailInterval", ""), std::string("30"));
    // The field holds "> " with a trailing space; it is stored inside quotation marks so that the
    // space is not lost.
    QCOMPARE(ini.readString("Message", "MsgQuoteChar", ""), std::string("\"> \""));
    QCOMPARE(ini.readString("Message", "SigPositionBottom", ""), std::string("1"));
    QCOMPARE(ini.readString("Replying", "ReplyPrefix", ""), std::string("Antw:"));
    QCOMPARE(ini.readString("Printing", "LeftMargin", ""), std::string("6"));
    QCOMPARE(ini.readString("Printing", "TopMargin", ""), std::string("7"));
    QCOMPARE(shell::UnscrambleText(ini.readString("Options", "StartupPwd", "")), std::string("pw 1"));

    // One OK gives one signal, with the effects as its first argument.
    QCOMPARE(applied.count(), 1);
    const auto effects = applied.at(0).at(0).value<settings::MainWindowEffects>();
    QVERIFY(!effects.markMsgRead);            // it was on: turned off at once
    QVERIFY(!effects.checkMailTimerEnabled);  // likewise
    // The field is in minutes and the effect in milliseconds: 30 * 60000 = 1800000.
    QCOMPARE(effects.checkMailIntervalMs, 30 * 60000);
    // The option is worded the other way round: ticking "DoNotShowSysTrayIcon" makes the icon
    // invisible.
    QVERIFY(!effects.trayIconVisible);
    QVERIFY(effects.showFullFrom);
    // No font was chosen here, so the main window need not set its fonts again.
    QVERIFY(!effects.reapplyFonts);
  }

  // The start-up password is typed twice: different entries save nothing
  // and keep the window open on the Security page.
  void startupPasswordMustBeConfirmed() {
    TfrmOptions w;
    QLineEdit* confirm = w.findChild<QLineEdit*>("edtStartupPwdConfirm");
    QVERIFY(confirm);
    QCOMPARE(confirm->echoMode(), QLineEdit::Password);
    QTest::keyClicks(w.edit("StartupPwd"), "open sesame");
    // Two letters are swapped, so both entries have the same length and only a comparison of the
    // text finds the difference.
    QTest::keyClicks(confirm, "open sesmae");
    // Leaves the Security page on purpose; the later check then shows that the window itself went
    // back there.
    w.pages()->setCurrentIndex(0);
    QTest::mouseClick(w.btnOK(), Qt::LeftButton);
    // A dialog that has not been closed has the result 0, which equals Rejected, so this shows
    // that OK did not accept.
    QCOMPARE(w.result(), int(QDialog::Rejected));
    QCOMPARE(m_reporter.shown.size(), 1);
    QCOMPARE(QString::fromStdString(m_reporter.shown[0]),
             QString("The start-up password and its confirmation are not the same. Type the same password in "
                     "both fields."));
    QCOMPARE(w.pages()->tabText(w.pages()->currentIndex()), QString("Security"));
    maybeScreenshot(w, "options_startup_password");
    QVERIFY(TIniFile(optionsFile()).readString("Options", "StartupPwd", "").empty());
    // Only the confirmation is typed again. The second OK succeeds only if the window kept the
    // password from the first try.
    confirm->clear();
    QTest::keyClicks(confirm, "open sesame");
    QTest::mouseClick(w.btnOK(), Qt::LeftButton);
    QCOMPARE(w.result(), int(QDialog::Accepted));
    QCOMPARE(shell::UnscrambleText(TIniFile(optionsFile()).readString("Options", "StartupPwd", "")),
             std::string("open sesame"));
  }

  void cancelWritesNothing() {
    // Takes the whole file as bytes, so the comparison at the end notices any rewrite that alters
    // it, even one that only changes order or spacing.
    const std::string before = [this] {
      QFile f(QString::fromStdString(optionsFile()));
      f.open(QIODevice::ReadOnly);
      return f.readAll().toStdString();
    }();
    TfrmOptions w;
    // A check box and a text field are both changed, so there is something that OK would have
    // written.
    w.check("TrashPrompt")->click();
    w.edit("DefSubject")->setText("never saved");
    QTest::mouseClick(w.btnCancel(), Qt::LeftButton);
    QCOMPARE(w.result(), int(QDialog::Rejected));
    QFile f(QString::fromStdString(optionsFile()));
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll().toStdString(), before);
  }

  void browserFieldFollowsItsCheckBox() {
    TfrmOptions w;
    int dialogs = 0;
    // Stands in for the file dialog. It returns a path only for a filter that starts with
    // "Programs", so the text check below also proves that the right filter was asked for.
    w.fileDialogHook = [&dialogs](const QString& filter) {
      ++dialogs;
      return filter.startsWith("Programs") ? QString("/opt/browser/run") : QString();
    };
    auto* browse = w.findChild<QPushButton*>("btnAdvanced_Browser");
    // The box is off by default, so both the field and its button start disabled.
    QVERIFY(!w.edit("Advanced_Browser")->isEnabled());
    QVERIFY(!browse->isEnabled());
    w.check("Advanced_UseCostumBrowser")->click();
    QVERIFY(w.edit("Advanced_Browser")->isEnabled());
    QTest::mouseClick(browse, Qt::LeftButton);
    // Exactly one dialog for one click.
    QCOMPARE(dialogs, 1);
    QCOMPARE(w.edit("Advanced_Browser")->text(), QString("/opt/browser/run"));
    w.pages()->setCurrentIndex(7);
    maybeScreenshot(w, "options_advanced_browser_on");
  }

  // A missing record, or one naming a font this machine lacks, means the
  // desktop's font (its fixed font for a composition body chosen fixed);
  // Options shows it, and OK writes it, never another system's font.
  void fontsInUseComeFromTheDesktop_data() {
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("stored");  // empty: no record
    QTest::addColumn<QString>("expected");
    // The expected families are asked from the desktop at run time, because they differ from one
    // machine to another.
    const QString general = QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
    const QString fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont).family();
    QTest::newRow("no record") << "MainWindowFont"
                               << "" << general;
    QTest::newRow("missing font") << "MsgPreviewFont"
                                  << "MS Sans Serif" << general;
    QTest::newRow("present font") << "MainWindowFont"
                                  << "DejaVu Serif"
                                  << "DejaVu Serif";
    QTest::newRow("body, no record") << "MsgCompFont"
                                     << "" << general;
    // The stored name still counts although the font is missing: "Courier New" leads to the
    // desktop's fixed font, while "MS Sans Serif" in the next row leads to the general one.
    QTest::newRow("body, missing fixed font") << "MsgCompFont"
                                              << "Courier New" << fixed;
    QTest::newRow("body, missing proportional") << "MsgCompFont"
                                                << "MS Sans Serif" << general;
    QTest::newRow("body, present fixed font") << "MsgCompFont"
                                              << "DejaVu Sans Mono"
                                              << "DejaVu Sans Mono";
  }

  void fontsInUseComeFromTheDesktop() {
    QFETCH(QString, section);
    QFETCH(QString, stored);
    QFETCH(QString, expected);
    // The rows only make sense if the two DejaVu families are installed and the other two are not.
    // A machine that differs fails here and not with a puzzling font name later.
    QVERIFY(QFontDatabase::hasFamily("DejaVu Serif") && QFontDatabase::hasFamily("DejaVu Sans Mono"));
    QVERIFY(!QFontDatabase::hasFamily("MS Sans Serif") && !QFontDatabase::hasFamily("Courier New"));
    if (!stored.isEmpty()) {
      TIniFile ini(optionsFile());
      ini.writeString(section.toStdString(), "FontName", stored.toStdString());
      // Stored only along with a name. A row without a record must get the desktop's size instead,
      // which is checked at the end.
      ini.writeInteger(section.toStdString(), "FontSize", 8);
      QVERIFY(ini.updateFile());
    }
    {
      TfrmOptions w;
      // The sample shows the family, a space and the size. Only the family is compared here, as
      // the size depends on the row and the desktop.
      QVERIFY2(w.fontSample(section)->text().startsWith(expected + " "),
               qPrintable(w.fontSample(section)->text()));
      // One picture of the Fonts page is enough, so a single row takes it.
      if (QTest::currentDataTag() == QLatin1String("body, missing fixed font")) {
        w.pages()->setCurrentIndex(3);
        maybeScreenshot(w, "options_fonts");
      }
      QTest::mouseClick(w.btnOK(), Qt::LeftButton);
    }
    TIniFile ini(optionsFile());
    // OK writes the family in use, so a name this machine lacks is replaced in the file by the one
    // that was shown.
    QCOMPARE(QString::fromStdString(ini.readString(section.toStdString(), "FontName", "")), expected);
    if (stored.isEmpty()) {
      // The desktop's size, not 8 pt.
      const QFont desktop = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
      // readInteger() returns a long long, and the cast gives QCOMPARE the same type on both
      // sides.
      QCOMPARE(ini.readInteger(section.toStdString(), "FontSize", 0), (long long)desktop.pointSize());
    }
    // Only the composition body may fall back to the fixed font, so it is loaded with its own use.
    settings::FontUse use = section == "MsgCompFont" ? settings::FontUse::Body : settings::FontUse::General;
    QFont f;
    // Loads the font from the saved file in the way the program does, to show that the window and
    // LoadFont() agree on the family.
    settings::LoadFont(ini, section.toStdString(), f, use);
    QCOMPARE(f.family(), expected);
  }

  void fontButtonsChangeSamplesAndOnlyTheFontsTabReappliesFonts() {
    TfrmOptions w;
    QSignalSpy applied(&w, &TfrmOptions::optionsApplied);
    // Stands in for the font dialog: the choice goes back through the reference, and true means
    // that it was accepted.
    w.fontDialogHook = [](QFont& f) {
      f = QFont("DejaVu Sans", 14);
      f.setItalic(true);
      return true;
    };
    QTest::mouseClick(w.findChild<QPushButton*>("btnPrintingFont"), Qt::LeftButton);
    QCOMPARE(w.fontSample("PrintingFont")->text(), QString("DejaVu Sans 14pt"));
    QVERIFY(w.fontSample("PrintingFont")->font().italic());
    w.fontDialogHook = [](QFont&) { return false; };  // a cancelled dialog changes nothing
    QTest::mouseClick(w.findChild<QPushButton*>("btnMsgCompFont"), Qt::LeftButton);
    // Nothing was stored for this font and the dialog was cancelled, so the sample still shows the
    // desktop's font.
    QCOMPARE(w.fontSample("MsgCompFont")->text(), desktopFontText());
    QTest::mouseClick(w.btnOK(), Qt::LeftButton);
    QCOMPARE(applied.count(), 1);
    // The printing font did change, but it does not affect the main window, so its fonts are not
    // applied again.
    QVERIFY(!applied.at(0).at(0).value<settings::MainWindowEffects>().reapplyFonts);
    TIniFile ini(optionsFile());
    QCOMPARE(ini.readString("PrintingFont", "FontName", ""), std::string("DejaVu Sans"));
    QCOMPARE(ini.readString("PrintingFont", "FontSize", ""), std::string("14"));
    QCOMPARE(ini.readString("PrintingFont", "FontItalic", ""), std::string("1"));
    QCOMPARE(ini.readString("PrintingFont", "FontCharset", ""), std::string("1"));

    // The first window has been closed by OK, so the second case needs a new one with its own spy.
    TfrmOptions again;
    QSignalSpy applied2(&again, &TfrmOptions::optionsApplied);
    again.fontDialogHook = [](QFont& f) {
      f = QFont("DejaVu Serif", 10);
      return true;
    };
    QTest::mouseClick(again.findChild<QPushButton*>("btnMsgPreviewFont"), Qt::LeftButton);
    QTest::mouseClick(again.btnOK(), Qt::LeftButton);
    // The preview font is shown in the main window, so changing it has to ask for the fonts to be
    // applied again.
    QVERIFY(applied2.at(0).at(0).value<settings::MainWindowEffects>().reapplyFonts);
  }

  void folderAndSoundButtons() {
    TfrmOptions w;
    QString lastTitle;
    // Returns a folder without a final slash; the window adds it, so "/srv/mail" becomes
    // "/srv/mail/" in the field.
    settings::desktopHooks().browseForFolder = [&lastTitle](const QString& title) {
      lastTitle = title;
      return QString("/srv/mail");
    };
    QTest::mouseClick(w.findChild<QPushButton*>("btnAttachments"), Qt::LeftButton);
    QCOMPARE(lastTitle, QString("Please select the folder:"));
    QCOMPARE(w.edit("Attachments")->text(), QString("/srv/mail/"));
    // An empty answer means that the dialog was cancelled, and the field must keep its folder.
    settings::desktopHooks().browseForFolder = [](const QString&) { return QString(); };
    QTest::mouseClick(w.findChild<QPushButton*>("btnAttachments"), Qt::LeftButton);
    QCOMPARE(w.edit("Attachments")->text(), QString("/srv/mail/"));

    const QString wav = m_tmp->path() + "/ding.wav";
    // Creates an empty file; the temporary QFile closes it at the end of the statement. It has to
    // exist because the test button plays only a file that it finds.
    QFile(wav).open(QIODevice::WriteOnly);
    QString filterSeen;
    w.fileDialogHook = [&](const QString& filter) {
      filterSeen = filter;
      return wav;
    };
    QTest::mouseClick(w.findChild<QPushButton*>("btnNewMailSound"), Qt::LeftButton);
    QCOMPARE(filterSeen, QString("Wave files (*.wav);;All files (*.*)"));
    QCOMPARE(w.edit("NewMailSound")->text(), wav);
    QStringList played;
    // Records the path instead of playing it, so the test needs no sound device.
    settings::desktopHooks().playSound = [&played](const QString& p) { played << p; };
    QTest::mouseClick(w.findChild<QPushButton*>("btnTestNewMailSound"), Qt::LeftButton);
    QCOMPARE(played, QStringList{wav});
    // The test plays the text as typed: "$APPDIR" stays, so nothing is found.
    w.edit("MailSentSound")->setText("$APPDIR/ding.wav");
    QTest::mouseClick(w.findChild<QPushButton*>("btnTestMailSentSound"), Qt::LeftButton);
    // Still the single entry from the first button: the second click added nothing.
    QCOMPARE(played, QStringList{wav});
  }

  void aFileThatCannotBeWrittenIsReportedAndTheWindowStays() {
    // The file has to go first, since a folder cannot be made where a file of that name stands.
    // The window is opened in between, while nothing is there, so only the saving meets the
    // folder.
    QFile::remove(QString::fromStdString(optionsFile()));
    TfrmOptions w;
    QVERIFY(QDir().mkpath(QString::fromStdString(optionsFile())));  // a folder where the file should be
    QTest::mouseClick(w.btnOK(), Qt::LeftButton);
    QCOMPARE(m_reporter.shown.size(), size_t(1));
    const QString msg = QString::fromStdString(m_reporter.shown[0]);
    // The reason stands between the quotation marks and is not compared, because its wording
    // depends on the system.
    QVERIFY2(msg.startsWith("'") && msg.endsWith("' has occured while saving the options."), qPrintable(msg));
    // The window must not count as accepted when nothing was saved, so that the user's entries are
    // still there for another try.
    QVERIFY(w.result() != int(QDialog::Accepted));
  }
};

// Supplies main() with a QApplication, which the widgets need, and runs the private slots as
// tests. The moc file is included below because the Q_OBJECT class is defined in this source file
// and not in a header.
QTEST_MAIN(TestOptionsWindow)
#include "tst_options.moc"
