/*
 * Builds the ten-tab options dialog, fills it from the options file and saves it on OK. The
 * constructor sets up the font slots, builds the pages and then calls loadValues, which finds most
 * controls by object name. On OK the two password fields are compared, collectValues lays the
 * controls' state over the values loaded earlier, and the result is written before optionsApplied
 * is emitted. Font choices live in m_fonts rather than in the widgets, and margin text typed by
 * the user is tracked apart from the spin box values.
 */
#include "ui/settings/frm_options.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QFontDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

#include "core/settings/ini_file.h"
#include "core/settings/setting_keys.h"
#include "core/settings/text_utils.h"
#include "core/shell/error_text.h"
#include "core/shell/locations.h"
#include "core/shell/logs.h"
#include "ui/base/qt_text.h"
#include "ui/base/window_fit.h"
#include "ui/settings/ui_utils.h"

using namespace parlivo::settings;
using parlivo::q;
using parlivo::s;

namespace {

// Wrapping lets a long text break into lines instead of forcing the whole page, and with it the
// dialog, to be wider.
QLabel* note(const QString& text, QWidget* parent) {
  auto* l = new QLabel(text, parent);
  l->setWordWrap(true);
  return l;
}

// The caller gives the object name because these buttons all look alike and their purpose differs
// from page to page.
QPushButton* dots(const QString& name, QWidget* parent) {
  auto* b = new QPushButton("...", parent);
  b->setObjectName(name);
  b->setFixedWidth(32);
  return b;
}

// A row: label text, the field, then optional buttons.
QHBoxLayout* row(QWidget* field, std::initializer_list<QWidget*> after = {}) {
  auto* h = new QHBoxLayout;
  // Stretch 1 gives the field all the spare width; the buttons after it keep their own size.
  h->addWidget(field, 1);
  for (QWidget* w : after) h->addWidget(w);
  return h;
}

const char* const kWaveFilter = "Wave files (*.wav);;All files (*.*)";
// Programs on this system have no extension to filter by.
const char* const kProgramFilter = "Programs (*);;All files (*.*)";
const char* const kCertFilter = "Certificate files (*.pem *.crt);;All files (*.*)";

}  // namespace

TfrmOptions::TfrmOptions(QWidget* parent) : QDialog(parent) {
  setObjectName("frmOptions");
  setWindowTitle(" Options");

  // The slots must be filled before the pages are built: makeFontButton names its widgets after
  // slot.section. The last value tells whether a new choice in this slot sets m_mainFontsChanged;
  // the printing font in slot 3 does not.
  m_fonts[0] = {keys::kMainWindowFont, {}, nullptr, true};
  m_fonts[1] = {keys::kMsgPreviewFont, {}, nullptr, true};
  m_fonts[2] = {keys::kMsgCompFont, {}, nullptr, true};
  m_fonts[3] = {keys::kPrintingFont, {}, nullptr, false};

  auto* heading = new QLabel("Parlivo Options", this);
  heading->setObjectName("lblHeading");
  QFont big = heading->font();
  // The size is relative to the dialog's own font, so the heading follows the desktop: a 9 point
  // font gives a 13 point heading.
  big.setPointSize(big.pointSize() + 4);
  big.setBold(true);
  heading->setFont(big);

  m_pages = new QTabWidget(this);
  m_pages->setObjectName("pgOptions");
  m_pages->setUsesScrollButtons(false);  // every tab in sight
  // Each builder returns a page without a parent, and addTab makes it part of the dialog. Until
  // then its controls are outside the dialog's object tree and findChild cannot reach them.
  m_pages->addTab(buildGeneral(), "General");
  m_pages->addTab(buildMessage(), "Message");
  m_pages->addTab(buildReplying(), "Replying");
  m_pages->addTab(buildFonts(), "Fonts");
  m_pages->addTab(buildSounds(), "Sounds");
  m_pages->addTab(buildFolders(), "Folders");
  m_pages->addTab(buildLogging(), "Logging");
  m_pages->addTab(buildAdvanced(), "Advanced");
  m_pages->addTab(buildSecurity(), "Security");
  m_pages->addTab(buildPrinting(), "Printing");

  m_ok = new QPushButton("&OK", this);
  m_ok->setObjectName("btnOK");
  m_ok->setDefault(true);
  m_cancel = new QPushButton("&Cancel", this);
  m_cancel->setObjectName("btnCancel");
  connect(m_ok, &QPushButton::clicked, this, &TfrmOptions::btnOKClick);
  connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(m_ok);
  buttons->addWidget(m_cancel);
  auto* main = new QVBoxLayout(this);
  main->addWidget(heading);
  main->addWidget(m_pages, 1);
  main->addLayout(buttons);

  // Has to come after every addTab call, because it looks up the controls by name and uses most of
  // the results without a null check.
  loadValues();
  m_pages->setCurrentIndex(0);
  resize(680, 460);  // wide enough for all ten tabs
  parlivo::ui::fitToScreen(*this);
}

// --- building ---

QCheckBox* TfrmOptions::makeCheck(const char* key) {
  // Caption and key come from the catalogue table, so a new check box needs an entry there before
  // a page can ask for it. The builders use the returned pointer as it is, which makes a key from
  // the table a precondition.
  for (const auto& c : optionsChecks()) {
    if (std::string(c.key) != key) continue;
    auto* box = new QCheckBox(QString::fromUtf8(c.caption), this);
    box->setObjectName(QString("chk") + key);
    return box;
  }
  return nullptr;  // only keys of the table are check boxes
}

// The dialog is only the first parent; the page's layout takes the field over when it is added.
// The "edt" name is what edit() searches for later.
QLineEdit* TfrmOptions::makeEdit(const char* key) {
  auto* e = new QLineEdit(this);
  e->setObjectName(QString("edt") + key);
  return e;
}

// Shares the "edt" prefix with makeEdit, so one key must not be used for both kinds of field.
QSpinBox* TfrmOptions::makeNumber(const char* key, int lo, int hi) {
  auto* s = new QSpinBox(this);
  s->setObjectName(QString("edt") + key);
  s->setRange(lo, hi);
  s->setFixedWidth(80);
  // A typed number that is still too low is raised to the limit when the box is left, instead of
  // going back to the previous value. In the left margin box, with range 6 to 5000, a typed 3
  // becomes 6.
  s->setCorrectionMode(QAbstractSpinBox::CorrectToNearestValue);
  return s;
}

QWidget* TfrmOptions::buildGeneral() {
  auto* page = new QWidget;
  auto* v = new QVBoxLayout(page);
  for (const char* key : {keys::kTrashPrompt, keys::kSendMailAfterFetch, keys::kCheckForMailOnStartup,
                          keys::kStartInTray, keys::kMinToTray, keys::kShowFullFrom, keys::kAutoScanForLinks,
                          keys::kPreferHTML, keys::kNotifyNewMail})
    v->addWidget(makeCheck(key));
  auto* check = new QHBoxLayout;
  check->addWidget(makeCheck(keys::kVerifyMail));
  check->addWidget(makeNumber(keys::kVerifyMailInterval, 1, 60));
  check->addWidget(new QLabel("minutes.", page));
  check->addStretch(1);
  v->addLayout(check);
  auto* mark = new QHBoxLayout;
  mark->addWidget(makeCheck(keys::kMarkMsgRead));
  QSpinBox* seconds = makeNumber(keys::kMarkMsgReadTimeout, 1, 60);
  // The spin box keeps its text in an inner line edit, which is reached here as a child. Making
  // only that part read-only leaves the arrows working.
  seconds->findChild<QLineEdit*>()->setReadOnly(true);  // changed only by its arrows
  mark->addWidget(seconds);
  mark->addWidget(new QLabel("Seconds", page));
  mark->addStretch(1);
  v->addLayout(mark);
  v->addStretch(1);
  return page;
}

QWidget* TfrmOptions::buildMessage() {
  auto* page = new QWidget;
  auto* v = new QVBoxLayout(page);
  auto* quote = new QGroupBox(" Quote previous message ", page);
  auto* qv = new QHBoxLayout(quote);
  qv->addWidget(makeCheck(keys::kQuoteReplies));
  qv->addWidget(makeCheck(keys::kQuoteForwards));
  qv->addStretch(1);
  v->addWidget(quote);
  v->addWidget(makeCheck(keys::kInsertDefSig));
  v->addWidget(makeCheck(keys::kInsertDateTime));

  auto* sig = new QHBoxLayout;
  sig->addWidget(new QLabel("Include signature", page));
  // Both buttons have the page as parent, so Qt makes them exclusive. That is why loadValues
  // checks just one of them and collectValues reads only m_sigAfter.
  m_sigBefore = new QRadioButton("Before", page);
  m_sigBefore->setObjectName("rbSigBefore");
  m_sigAfter = new QRadioButton("After", page);
  m_sigAfter->setObjectName("rbSigAfter");
  sig->addWidget(m_sigBefore);
  sig->addWidget(m_sigAfter);
  sig->addWidget(new QLabel(" the quoted message", page));
  sig->addStretch(1);
  v->addLayout(sig);

  auto* grid = new QGridLayout;
  grid->addWidget(new QLabel("String for quoting a message:", page), 0, 0);
  QLineEdit* quoteChar = makeEdit(keys::kMsgQuoteChar);
  quoteChar->setFixedWidth(80);
  grid->addWidget(quoteChar, 0, 1, Qt::AlignLeft);
  grid->addWidget(new QLabel("Default subject", page), 1, 0);
  grid->addWidget(makeEdit(keys::kDefSubject), 1, 1);
  grid->addWidget(new QLabel("Default BCC", page), 2, 0);
  grid->addWidget(makeEdit(keys::kDefBCC), 2, 1);
  v->addLayout(grid);
  v->addStretch(1);
  return page;
}

QWidget* TfrmOptions::buildReplying() {
  auto* page = new QWidget;
  auto* v = new QVBoxLayout(page);
  v->addWidget(new QLabel("Message replying introduction:", page));
  v->addWidget(makeEdit(keys::kReplyFormat));
  // A fixed sample of the format: it does not follow what is typed in the field above.
  QLabel* example = note("On $DATE, $FROM has wisely spoken thusly:", page);
  QFont italic = example->font();
  italic.setItalic(true);
  example->setFont(italic);
  v->addWidget(example);
  v->addWidget(note("$FROM -> The sender's name and reply address", page));
  v->addWidget(note("$DATE  -> The time&date of the email", page));
  v->addWidget(note("$NL -> New line", page));
  v->addWidget(note("Keywords are case sensitive", page));
  auto* prefixes = new QGroupBox(" Subject prefixes ", page);
  auto* grid = new QGridLayout(prefixes);
  grid->addWidget(new QLabel("Replies:", prefixes), 0, 0);
  grid->addWidget(makeEdit(keys::kReplyPrefix), 0, 1);
  grid->addWidget(new QLabel("Forwards:", prefixes), 1, 0);
  grid->addWidget(makeEdit(keys::kForwardPrefix), 1, 1);
  v->addWidget(prefixes);
  v->addStretch(1);
  return page;
}

// Makes the button and the sample label for one slot and returns only the button; the label is
// left in slot.sample for the caller to place. The click handler keeps a reference to the slot, so
// the slot must live as long as the button, as the elements of m_fonts do.
QPushButton* TfrmOptions::makeFontButton(FontSlot& slot) {
  auto* b = dots(QString("btn") + slot.section, this);
  slot.sample = new QLabel(this);
  slot.sample->setObjectName(QString("lbl") + slot.section);
  slot.sample->setFrameShape(QFrame::StyledPanel);
  slot.sample->setMinimumHeight(32);
  connect(b, &QPushButton::clicked, this, [this, &slot] {
    // Starts from the slot's record, not from the file, so opening the font dialog a second time
    // shows the choice made the first time.
    QFont f = fontFromRecord(slot.record);
    bool ok = false;
    if (fontDialogHook) {
      // The hook changes f in place and its result stands for OK or Cancel, just as the real
      // dialog reports through ok.
      ok = fontDialogHook(f);
    } else {
      f = QFontDialog::getFont(&ok, f, this);
    }
    if (!ok) return;
    // The old record is passed along so that what a QFont does not carry, such as the colour,
    // survives the change.
    slot.record = recordFromFont(f, slot.record);
    // Set once and not cleared again in this dialog; collectValues hands it on as
    // mainFontsChanged. Choosing the same font again with OK also sets it.
    if (slot.mainWindow) m_mainFontsChanged = true;
    showFontSample(slot);
  });
  return b;
}

QWidget* TfrmOptions::buildFonts() {
  auto* page = new QWidget;
  auto* grid = new QGridLayout(page);
  const char* captions[] = {
      "Main window font:", "In the message preview pane:", "In the message composition window:"};
  // Covers slots 0 to 2; slot 3 belongs to the Printing page. Each slot takes two grid rows, the
  // caption in row i * 2 and the sample with its button below. Slot 2 therefore uses rows 4 and 5,
  // and row 6 takes the spare height.
  for (int i = 0; i < 3; ++i) {
    QPushButton* b = makeFontButton(m_fonts[i]);
    grid->addWidget(new QLabel(captions[i], page), i * 2, 0, 1, 2);
    grid->addWidget(m_fonts[i].sample, i * 2 + 1, 0);
    grid->addWidget(b, i * 2 + 1, 1);
  }
  grid->setRowStretch(6, 1);
  return page;
}

QWidget* TfrmOptions::buildSounds() {
  auto* page = new QWidget;
  auto* v = new QVBoxLayout(page);
  const std::pair<const char*, const char*> sounds[] = {{keys::kNewMailSound, "New mail sound:"},
                                                        {keys::kMailErrorSound, "Error sound:"},
                                                        {keys::kMailSentSound, "Mail sent sound:"}};
  for (const auto& [key, caption] : sounds) {
    QLineEdit* field = makeEdit(key);
    QPushButton* browse = dots(QString("btn") + key, page);
    auto* test = new QPushButton("Test", page);
    test->setObjectName(QString("btnTest") + key);
    // The field pointer is captured by value, so each button keeps the field of its own pass
    // through the loop.
    connect(browse, &QPushButton::clicked, this, [this, field] {
      QString path = chooseFile(kWaveFilter);
      // An empty path means the file dialog was cancelled, and the text already in the field
      // stays.
      if (!path.isEmpty()) field->setText(path);
    });
    // The field's text as it stands: "$APPDIR" is not expanded here.
    connect(test, &QPushButton::clicked, this, [field] { PlaySoundSetting(field->text(), true); });
    v->addWidget(new QLabel(caption, page));
    v->addLayout(row(field, {browse, test}));
  }
  v->addStretch(1);
  return page;
}

QWidget* TfrmOptions::buildFolders() {
  auto* page = new QWidget;
  auto* v = new QVBoxLayout(page);
  const std::pair<const char*, const char*> folders[] = {
      {keys::kMail, "Store all my e-mails, contacts and signatures in the following folder:"},
      {keys::kAttachments, "Store attachments from incoming messages in this folder:"},
      {keys::kContacts, "Put my address book groups in this location:"}};
  for (const auto& [key, caption] : folders) {
    QLineEdit* field = makeEdit(key);
    QPushButton* browse = dots(QString("btn") + key, page);
    connect(browse, &QPushButton::clicked, this, [this, field] {
      QString chosen = BrowseForFolder("Please select the folder:", this);
      if (chosen.isEmpty()) return;
      // Only a folder picked here goes through IncludeTrailingBackslash; one typed by hand is
      // collected as it stands.
      field->setText(q(IncludeTrailingBackslash(s(chosen))));
    });
    v->addWidget(note(caption, page));
    v->addLayout(row(field, {browse}));
  }
  v->addWidget(note("Changes require a restart. Use $APPDIR for relative paths.", page));
  v->addStretch(1);
  return page;
}

QWidget* TfrmOptions::buildLogging() {
  auto* page = new QWidget;
  auto* v = new QVBoxLayout(page);
  for (const char* key : {keys::kLogPOP3, keys::kLogSMTP, keys::kLogErrors}) v->addWidget(makeCheck(key));
  v->addWidget(note(QString::fromUtf8("\u2022 The logfile's size limit is 100kb"), page));
  v->addStretch(1);
  return page;
}

QWidget* TfrmOptions::buildAdvanced() {
  auto* page = new QWidget;
  auto* v = new QVBoxLayout(page);
  for (const char* key : {keys::kVerifyDefClient, keys::kHangUpAfterOp, keys::kWaitBeforeHangup})
    v->addWidget(makeCheck(key));
  QCheckBox* custom = makeCheck(keys::kUseCostumBrowser);
  v->addWidget(custom);
  QLineEdit* browser = makeEdit(keys::kBrowser);
  m_browserButton = dots("btnAdvanced_Browser", page);
  v->addLayout(row(browser, {m_browserButton}));
  // Keeps the path field and its button enabled only while the custom browser box is checked. The
  // lambda is copied into the connection, so it captures the local field pointer by value.
  auto follow = [browser, this](bool on) {
    browser->setEnabled(on);
    m_browserButton->setEnabled(on);
  };
  connect(custom, &QCheckBox::toggled, this, follow);
  // toggled is emitted only on a change. If loadValues sets an unchecked box to false, no signal
  // comes, so the disabled state has to be set here first.
  follow(false);
  connect(m_browserButton, &QPushButton::clicked, this, [this, browser, custom] {
    // Repeats at the click the rule that follow applies to the button: no browser is chosen while
    // the box is off.
    if (!custom->isChecked()) return;
    QString path = chooseFile(kProgramFilter);
    if (!path.isEmpty()) browser->setText(path);
  });
  for (const char* key : {keys::kSuppressErrors, keys::kDoNotShowSysTrayIcon, keys::kEmptyTrashOnQuit})
    v->addWidget(makeCheck(key));
  auto* fetch = new QHBoxLayout;
  fetch->addWidget(makeCheck(keys::kFetchSizeLimitExists));
  fetch->addWidget(makeNumber(keys::kFetchSizeLimit, 1, 15000));
  fetch->addWidget(new QLabel("KBs", page));
  fetch->addStretch(1);
  v->addLayout(fetch);

  auto* timeout = new QHBoxLayout;
  timeout->addWidget(new QLabel("Give up on a silent server after", page));
  // The limits are the same constants that collectValues uses to clamp the text, so both must stay
  // in step.
  timeout->addWidget(makeNumber(keys::kNetTimeout, kNetTimeoutMin, kNetTimeoutMax));
  timeout->addWidget(new QLabel("seconds", page));
  timeout->addStretch(1);
  v->addLayout(timeout);
  v->addWidget(new QLabel("Also trust the certificate authorities in this file:", page));
  QLineEdit* ca = makeEdit(keys::kCAFile);
  QPushButton* caBrowse = dots("btnAdvanced_CAFile", page);
  connect(caBrowse, &QPushButton::clicked, this, [this, ca] {
    QString path = chooseFile(kCertFilter);
    if (!path.isEmpty()) ca->setText(path);
  });
  v->addLayout(row(ca, {caBrowse}));
  v->addStretch(1);
  return page;
}

QWidget* TfrmOptions::buildSecurity() {
  auto* page = new QWidget;
  auto* v = new QVBoxLayout(page);
  auto* box = new QGroupBox(" Password on startup ", page);
  auto* bv = new QVBoxLayout(box);
  bv->addWidget(makeCheck(keys::kPromptStartupPwd));
  QLineEdit* pwd = makeEdit(keys::kStartupPwd);
  pwd->setEchoMode(QLineEdit::Password);
  pwd->setStyleSheet("lineedit-password-character: 42;");  // each character shown as "*"
  bv->addWidget(pwd);
  // Typed twice: a typo here would lock the user out at the next start.
  auto* confirm = new QLineEdit(box);
  // This field has no settings key of its own. loadValues and btnOKClick find it by this literal
  // name, so a change here must be made there too.
  confirm->setObjectName("edtStartupPwdConfirm");
  confirm->setEchoMode(QLineEdit::Password);
  confirm->setStyleSheet("lineedit-password-character: 42;");
  confirm->setPlaceholderText("Type the password again");
  bv->addWidget(new QLabel("Confirm the password:", box));
  bv->addWidget(confirm);
  v->addWidget(box);
  v->addStretch(1);
  return page;
}

QWidget* TfrmOptions::buildPrinting() {
  auto* page = new QWidget;
  auto* v = new QVBoxLayout(page);
  auto* box = new QGroupBox(" Font ", page);
  auto* bv = new QGridLayout(box);
  // The two buttons are exclusive because they share the group box as parent; collectValues reads
  // only m_customFont.
  m_previewFont = new QRadioButton("Use the font I use in the Preview pane", box);
  m_previewFont->setObjectName("rbPreviewFont");
  m_customFont = new QRadioButton("Use a custom font", box);
  m_customFont->setObjectName("rbCustomFont");
  // Also creates the sample label of slot 3, so it has to run before that label is added to the
  // grid below.
  QPushButton* b = makeFontButton(m_fonts[3]);
  bv->addWidget(m_previewFont, 0, 0, 1, 2);
  bv->addWidget(m_customFont, 1, 0, 1, 2);
  bv->addWidget(m_fonts[3].sample, 2, 0);
  bv->addWidget(b, 2, 1);
  v->addWidget(box);
  auto* grid = new QGridLayout;
  QSpinBox* left = makeNumber(keys::kLeftMargin, 6, 5000);
  QSpinBox* top = makeNumber(keys::kTopMargin, 4, 5000);
  // What was typed counts, even when the box would correct it on leaving.
  connect(left->findChild<QLineEdit*>(), &QLineEdit::textEdited, this, [this](const QString& t) {
    // textEdited reports what the user types, not changes made by setValue or the arrows. If 3 is
    // typed in the left margin box, the text "3" is remembered here even though the box itself
    // then corrects to 6.
    m_leftMarginEdited = true;
    m_leftMarginText = t;
  });
  connect(top->findChild<QLineEdit*>(), &QLineEdit::textEdited, this, [this](const QString& t) {
    m_topMarginEdited = true;
    m_topMarginText = t;
  });
  grid->addWidget(new QLabel("Left margin", page), 0, 0);
  grid->addWidget(left, 0, 1);
  grid->addWidget(new QLabel("pixels", page), 0, 2);
  grid->addWidget(new QLabel("Top margin", page), 1, 0);
  grid->addWidget(top, 1, 1);
  grid->addWidget(new QLabel("pixels", page), 1, 2);
  grid->setColumnStretch(3, 1);
  v->addLayout(grid);
  v->addStretch(1);
  return page;
}

// --- values ---

QCheckBox* TfrmOptions::check(const QString& key) const { return findChild<QCheckBox*>("chk" + key); }

QLineEdit* TfrmOptions::edit(const QString& key) const {
  // Number fields are spin boxes of the same name; their line edit is not what is meant.
  if (findChild<QSpinBox*>("edt" + key)) return nullptr;
  // The name alone would match a spin box too, but its type would not, so both lookups are needed
  // to tell "no such field" from "a number field".
  return findChild<QLineEdit*>("edt" + key);
}

QSpinBox* TfrmOptions::number(const QString& key) const { return findChild<QSpinBox*>("edt" + key); }

QLabel* TfrmOptions::fontSample(const QString& section) const { return findChild<QLabel*>("lbl" + section); }

// Shows a record in its own font and colour, with a text such as "Arial 10pt" for name Arial and
// size 10. It must be called after each change of slot.record, since the label does not follow the
// record by itself.
void TfrmOptions::showFontSample(const FontSlot& slot) {
  const QFont f = fontFromRecord(slot.record);
  slot.sample->setFont(f);
  slot.sample->setText(q(slot.record.name) + " " + QString::number(slot.record.size) + "pt");
  QPalette p = slot.sample->palette();
  // A label draws its text in the WindowText role; the other colours of the palette are left
  // alone.
  p.setColor(QPalette::WindowText, colorOfRecord(slot.record));
  slot.sample->setPalette(p);
}

QString TfrmOptions::chooseFile(const QString& filter) {
  if (fileDialogHook) return fileDialogHook(filter);
  // getOpenFileName only returns a file that exists.
  return QFileDialog::getOpenFileName(this, QString(), QString(), filter);
}

// Fills the controls from the options file and resets the margin tracking. The loaded values stay
// in m_loaded, where collectValues later takes them as its starting point.
void TfrmOptions::loadValues() {
  const auto& p = parlivo::shell::paths();
  TIniFile ini(p.OptionsFile);
  m_loaded = loadOptionsForm(ini, {p.MailFolder, p.AttachmentsFolder, p.ContactsFolder});
  const OptionsFormValues& v = m_loaded;
  // A key in the list without a check box on any page is skipped here and in collectValues, so its
  // loaded value goes back to saving unchanged.
  for (const auto& [key, value] : v.checks)
    if (QCheckBox* c = check(q(key))) c->setChecked(value);
  // setValue bounds the number to the box's range: a stored 90 would show as 60 here, and 60 is
  // what OK would then collect.
  number(keys::kVerifyMailInterval)->setValue(v.verifyMailInterval);
  number(keys::kMarkMsgReadTimeout)->setValue(v.markMsgReadTimeout);
  edit(keys::kDefSubject)->setText(q(v.defSubject));
  edit(keys::kDefBCC)->setText(q(v.defBCC));
  edit(keys::kMsgQuoteChar)->setText(q(v.msgQuoteChar));
  (v.signatureAfter ? m_sigAfter : m_sigBefore)->setChecked(true);
  edit(keys::kReplyFormat)->setText(q(v.replyFormat));
  edit(keys::kReplyPrefix)->setText(q(v.replyPrefix));
  edit(keys::kForwardPrefix)->setText(q(v.forwardPrefix));
  // The fonts really in use, so that OK keeps them as they are.
  {
    const TIniFile ini(parlivo::shell::paths().OptionsFile);
    // The flag tells whether the file has the font's section at all. Without it fontRecordInUse
    // starts from a default FontRecord and the desktop font, and does not use the record passed
    // in.
    m_fonts[0].record = fontRecordInUse(v.mainWindowFont, ini.sectionExists(keys::kMainWindowFont));
    m_fonts[1].record = fontRecordInUse(v.msgPreviewFont, ini.sectionExists(keys::kMsgPreviewFont));
    // The one slot loaded with FontUse::Body: if its stored font is missing here but is a
    // fixed-pitch one, the desktop's fixed font replaces it rather than the general one.
    m_fonts[2].record = fontRecordInUse(v.msgCompFont, ini.sectionExists(keys::kMsgCompFont), FontUse::Body);
    m_fonts[3].record = fontRecordInUse(v.printingFont, ini.sectionExists(keys::kPrintingFont));
  }
  // Comes after all four records are set, because the samples are drawn from them.
  for (const auto& slot : m_fonts) showFontSample(slot);
  edit(keys::kNewMailSound)->setText(q(v.newMailSound));
  edit(keys::kMailErrorSound)->setText(q(v.mailErrorSound));
  edit(keys::kMailSentSound)->setText(q(v.mailSentSound));
  edit(keys::kMail)->setText(q(v.locMail));
  edit(keys::kAttachments)->setText(q(v.locAttachments));
  edit(keys::kContacts)->setText(q(v.locContacts));
  edit(keys::kBrowser)->setText(q(v.browser));
  // The setting is held as text, with 500 as the fallback for the conversion. The spin box then
  // bounds the result to 1 to 15000.
  number(keys::kFetchSizeLimit)->setValue(int(StrToIntOr(v.fetchSizeLimitText, 500)));
  number(keys::kNetTimeout)->setValue(v.netTimeout);
  edit(keys::kCAFile)->setText(q(v.caFile));
  edit(keys::kStartupPwd)->setText(q(v.startupPwd));
  // Both fields start with the stored password, so pressing OK without touching either passes the
  // comparison in btnOKClick.
  findChild<QLineEdit*>("edtStartupPwdConfirm")->setText(q(v.startupPwd));
  (v.useCustomFont ? m_customFont : m_previewFont)->setChecked(true);
  number(keys::kLeftMargin)->setValue(v.leftMargin);
  number(keys::kTopMargin)->setValue(v.topMargin);
  // From here on the flags stand for typing done by the user after the values were loaded.
  m_leftMarginEdited = m_topMarginEdited = false;
}

// Builds the values to save from the controls without changing the dialog.
OptionsFormValues TfrmOptions::collectValues() const {
  // Starting from the loaded copy keeps every value that no control overwrites below.
  OptionsFormValues v = m_loaded;
  for (auto& [key, value] : v.checks)
    if (QCheckBox* c = check(q(key))) value = c->isChecked();
  v.verifyMailInterval = number(keys::kVerifyMailInterval)->value();
  v.markMsgReadTimeout = number(keys::kMarkMsgReadTimeout)->value();
  v.defSubject = s(edit(keys::kDefSubject)->text());
  v.defBCC = s(edit(keys::kDefBCC)->text());
  v.msgQuoteChar = s(edit(keys::kMsgQuoteChar)->text());
  v.signatureAfter = m_sigAfter->isChecked();
  v.replyFormat = s(edit(keys::kReplyFormat)->text());
  v.replyPrefix = s(edit(keys::kReplyPrefix)->text());
  v.forwardPrefix = s(edit(keys::kForwardPrefix)->text());
  // Taken from the slots, not from the sample labels, so colour and other details of the record
  // are kept.
  v.mainWindowFont = m_fonts[0].record;
  v.msgPreviewFont = m_fonts[1].record;
  v.msgCompFont = m_fonts[2].record;
  v.printingFont = m_fonts[3].record;
  v.mainFontsChanged = m_mainFontsChanged;
  v.newMailSound = s(edit(keys::kNewMailSound)->text());
  v.mailErrorSound = s(edit(keys::kMailErrorSound)->text());
  v.mailSentSound = s(edit(keys::kMailSentSound)->text());
  v.locMail = s(edit(keys::kMail)->text());
  v.locAttachments = s(edit(keys::kAttachments)->text());
  v.locContacts = s(edit(keys::kContacts)->text());
  v.browser = s(edit(keys::kBrowser)->text());
  // The text as typed: a field left empty or half-typed saves the default.
  v.fetchSizeLimitText = s(number(keys::kFetchSizeLimit)->cleanText());
  // Uses the text rather than value(), like the size limit above, but turns it into a number at
  // once, with 60 as the default and the spin box's own limits.
  v.netTimeout =
      int(clampedNumber(s(number(keys::kNetTimeout)->cleanText()), 60, kNetTimeoutMin, kNetTimeoutMax));
  v.caFile = s(edit(keys::kCAFile)->text());
  v.startupPwd = s(edit(keys::kStartupPwd)->text());
  v.useCustomFont = m_customFont->isChecked();
  // The margins are passed on twice: as the bounded number, and below as an edited flag with the
  // typed text. For a typed 3 on the left that is 6, true and "3".
  v.leftMargin = number(keys::kLeftMargin)->value();
  v.topMargin = number(keys::kTopMargin)->value();
  v.leftMarginEdited = m_leftMarginEdited;
  v.topMarginEdited = m_topMarginEdited;
  v.leftMarginText = s(m_leftMarginText);
  v.topMarginText = s(m_topMarginText);
  return v;
}

// Checks, saves, announces and closes, in that order. Each failure returns early and leaves the
// dialog open with everything the user entered.
void TfrmOptions::btnOKClick() {
  // Compared before anything is collected or written, so a mismatch leaves the options file
  // untouched.
  if (edit(keys::kStartupPwd)->text() != findChild<QLineEdit*>("edtStartupPwdConfirm")->text()) {
    parlivo::shell::errorReporter().ShowError(
        "The start-up password and its confirmation are not the same. Type the same password in both "
        "fields.");
    // Climbs from the password field through its parents and selects the one that is a tab page.
    // The field sits in a group box, so its direct parent is not the page.
    for (QWidget* w = edit(keys::kStartupPwd); w; w = w->parentWidget())
      if (pages()->indexOf(w) >= 0) pages()->setCurrentWidget(w);
    findChild<QLineEdit*>("edtStartupPwdConfirm")->setFocus();
    return;
  }
  // Collected once, so that the saved file and the effects announced below come from the same
  // values.
  const OptionsFormValues v = collectValues();
  // A local object, so another press of OK after a failed write begins with a new one.
  TIniFile ini(parlivo::shell::paths().OptionsFile);
  saveOptionsForm(ini, v);
  if (!ini.updateFile()) {
    parlivo::shell::errorReporter().ShowError(
        parlivo::shell::errorWhile(ini.lastError(), "saving the options."));
    return;
  }
  // Emitted only after a successful write and before accept(), so directly connected receivers
  // have run by the time the dialog closes.
  emit optionsApplied(effectsOf(v));
  accept();
}
