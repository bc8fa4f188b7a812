/*
 * Builds the address book's modal dialogs and runs the operations behind them. Each operation
 * makes its dialog on the stack, passes it to runDialog and, only when that returns Accepted,
 * reads the controls and calls the core functions that store the contact or group. The dialogs
 * themselves save nothing: OK merely accepts. Contact properties works on a copy of the record,
 * fills its controls from it in the constructor and builds a changed record in contact(). Text
 * crosses between std::string and QString through q and s.
 */
#include "ui/addressbook/contact_dialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QUrl>
#include <QVBoxLayout>

#include "core/addressbook/contact_groups.h"
#include "core/settings/ini_file.h"
#include "core/settings/setting_keys.h"
#include "core/shell/error_text.h"
#include "core/shell/locations.h"
#include "core/shell/logs.h"
#include "ui/base/qt_text.h"
#include "ui/settings/ui_utils.h"

namespace keys = parlivo::settings::keys;

namespace parlivo::addressbook::ui {

namespace {

// One hook for the whole process. It stays in force until setDialogHook replaces it; an empty
// function brings the modal loop back.
DialogHook g_hook;

// The size is raised from the label's own font, so headings follow the application font: 10 points
// become 12.
QLabel* heading(const QString& text, QWidget* parent) {
  auto* l = new QLabel(text, parent);
  QFont f = l->font();
  f.setBold(true);
  f.setPointSize(f.pointSize() + 2);
  l->setFont(f);
  return l;
}

// The dialogs have a fixed size, so a long sentence has to wrap instead of widening the window.
QLabel* wrapped(const QString& text, QWidget* parent) {
  auto* l = new QLabel(text, parent);
  l->setWordWrap(true);
  return l;
}

// Line breaks of the record (CR LF) and of the editor (LF).
QString notesForEditor(const std::string& notes) { return q(notes).replace("\r\n", "\n"); }
// The inverse of notesForEditor: "a\r\nb" is edited as "a\nb" and stored as "a\r\nb" again. It
// expects LF alone, as toPlainText gives it; a CR LF passed in would come out as CR CR LF. The
// copy is needed because replace changes the string it is called on.
std::string notesFromEditor(const QString& text) { return s(QString(text).replace("\n", "\r\n")); }

// Reads the file on each call, so a dialog lists the sections present when it was built.
QStringList sectionsOf(const std::string& file) {
  QStringList out;
  for (const auto& sec : settings::TIniFile(file).readSections()) out << q(sec);
  return out;
}

}  // namespace

void setDialogHook(DialogHook hook) { g_hook = std::move(hook); }

int runDialog(QDialog& dlg) {
  if (g_hook) return g_hook(dlg);
  return dlg.exec();
}

void openWebAddress(const std::string& text) {
  // fromUserInput adds a scheme where none was typed: "example.org" becomes an http address, but
  // an absolute path such as "/tmp/x" becomes a file one. The scheme therefore has to be tested on
  // the result, not on the typed text.
  QUrl url = QUrl::fromUserInput(q(text).trimmed());
  const QString scheme = url.scheme().toLower();
  // Empty text gives an invalid QUrl and so ends in the error report too.
  if (!url.isValid() || (scheme != "http" && scheme != "https")) {
    shell::errorReporter().ShowError(
        shell::errorWhile(text + " is not a web address", "opening a home page."));
    return;
  }
  // Through the one link opener, so the browser chosen in Options is used.
  settings::OpenLink(url.toString());
}

void installLinkOpener() { setOpenLinkHandler(&openWebAddress); }

// ---- New contact ----

TfrmNewContact::TfrmNewContact(const QString& defaultGroup, const QString& email, const QString& name,
                               QWidget* parent)
    : QDialog(parent) {
  setObjectName("frmNewContact");
  setWindowTitle("New contact");
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(heading("Add new contact window", this));
  layout->addWidget(
      wrapped("Please type the name and e-mail of the contact here below. You will be able to "
              "modify other properties later on.",
              this));
  auto* form = new QFormLayout;
  m_name = new QLineEdit(name, this);
  m_name->setObjectName("edtName");
  // This limit counts QString characters. NewContactDialog applies cutField again after the text
  // has become a std::string, where the same text can have a different length.
  m_name->setMaxLength(static_cast<int>(kContactFieldMax));
  m_email = new QLineEdit(email, this);
  m_email->setObjectName("edtEmail");
  m_email->setMaxLength(static_cast<int>(kContactFieldMax));
  form->addRow("Full name:", m_name);
  form->addRow("E-Mail:", m_email);
  layout->addLayout(form);
  m_groups = new QListWidget(this);
  m_groups->setObjectName("lstGroups");
  for (const auto& g : groupNames()) m_groups->addItem(q(g));
  int sel = groupIndex(s(defaultGroup));
  // The result of groupIndex is used as a row number, so the rows must stay in groupNames() order;
  // do not sort the list. A negative index, for a group that is not found, selects the first row.
  m_groups->setCurrentRow(sel < 0 ? 0 : sel);
  layout->addWidget(m_groups);
  m_ok = new QPushButton("&OK", this);
  m_ok->setObjectName("btnOK");
  m_ok->setDefault(true);
  m_cancel = new QPushButton("&Cancel", this);
  m_cancel->setObjectName("btnCancel");
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(m_ok);
  buttons->addWidget(m_cancel);
  layout->addLayout(buttons);
  // Only the name is required. The e-mail may stay empty, and a name of spaces alone also enables
  // OK, since the text is not trimmed.
  auto update = [this] { m_ok->setEnabled(!m_name->text().isEmpty()); };
  connect(m_name, &QLineEdit::textChanged, this, update);
  // The name given to the constructor was set before the connection, so no signal has fired for
  // it; this call sets the button's first state.
  update();
  connect(m_ok, &QPushButton::clicked, this, &QDialog::accept);
  connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
  setFixedSize(380, 340);
}

bool NewContactDialog(const std::string& defaultGroup, const std::string& email, const std::string& name,
                      cContact* contact, std::string* group, QWidget* parent) {
  // Lives until the function returns, so the controls can still be read after the dialog has
  // closed.
  TfrmNewContact dlg(q(defaultGroup), q(email), q(name), parent);
  if (runDialog(dlg) != QDialog::Accepted) return false;
  auto* item = dlg.lstGroups()->currentItem();
  // Without a current row the first group is taken.
  std::string chosen = item ? s(item->text()) : groupNames()[0];
  // A failed AddContact returns false just like Cancel, and in both cases contact and group are
  // left untouched.
  if (!AddContact(s(dlg.edtName()->text()), s(dlg.edtEmail()->text()), chosen)) return false;
  if (contact) {
    // Resets the caller's record first, so nothing it held before mixes with the new contact. The
    // record is put together from the typed text, not read back from the group file.
    InitContact(*contact);
    contact->Name = cutField(s(dlg.edtName()->text()));
    contact->Email = cutField(s(dlg.edtEmail()->text()));
  }
  if (group) *group = chosen;
  return true;
}

// ---- Contact properties ----

QLineEdit* TfrmContactProperties::addEdit(QWidget* page, QFormLayout* form, const char* key,
                                          const QString& label, const std::string& value) {
  // Makes one text field and registers it in m_edits, which is how edit() and contact() find it
  // later. The object name is "edt" plus the key, so the key "Email" gives "edtEmail".
  auto* e = new QLineEdit(q(value), page);
  e->setObjectName(QString("edt") + key);
  e->setMaxLength(static_cast<int>(kContactFieldMax));
  form->addRow(label, e);
  // Keeps the key's pointer, not a copy of its text, so the key must outlive the dialog, as a
  // constant does.
  m_edits.emplace_back(key, e);
  return e;
}

QLineEdit* TfrmContactProperties::edit(const char* key) const {
  for (const auto& [k, e] : m_edits)
    if (settings::sameText(k, key)) return e;
  // Reached when no field was registered under the key. contact() does not test for this, so a key
  // it reads needs an addEdit or withButton call in the constructor.
  return nullptr;
}

TfrmContactProperties::TfrmContactProperties(const cContact& c, const QString& group, QWidget* parent)
    : QDialog(parent), m_original(c), m_group(group) {
  setObjectName("frmContactProperties");
  setWindowTitle(q(c.Name) + " - " + "Contact properties");
  m_pages = new QTabWidget(this);

  // General
  auto* general = new QWidget;
  auto* gl = new QVBoxLayout(general);
  gl->addWidget(heading("General information page", general));
  auto* gf = new QFormLayout;
  auto* name = new QLineEdit(q(c.Name), general);
  name->setObjectName("edtFullName");
  // The name cannot be edited here because EditContactProperties finds the contact by it. The
  // field is also left out of m_edits, so contact() keeps the name of the original record.
  name->setReadOnly(true);
  name->setStyleSheet("QLineEdit { color: white; background: #000080; }");
  gf->addRow("Full name:", name);
  QLineEdit* nick = addEdit(general, gf, keys::kNickName, "Nick name:", c.NickName);
  // Does the work of addEdit for a field that shares its row with a button, and hands the button
  // back through the last argument. The field goes into m_edits as well, so contact() reads it
  // like the others.
  auto withButton = [&](const char* key, const QString& label, const std::string& value,
                        const QString& caption, QPushButton** button) {
    auto* row = new QHBoxLayout;
    auto* e = new QLineEdit(q(value), general);
    e->setObjectName(QString("edt") + key);
    e->setMaxLength(static_cast<int>(kContactFieldMax));
    m_edits.emplace_back(key, e);
    *button = new QPushButton(caption, general);
    row->addWidget(e, 1);
    row->addWidget(*button);
    gf->addRow(label, row);
    // Captures the two widget pointers by value, because it runs on later text changes, when the
    // locals of withButton are gone.
    auto update = [e, b = *button] { b->setEnabled(!e->text().isEmpty()); };
    connect(e, &QLineEdit::textChanged, this, update);
    update();
    return e;
  };
  QLineEdit* mail = withButton(keys::kEmail, "E-Mail:", c.Email, "Send Mail", &m_sendMail);
  QLineEdit* mail2 =
      withButton(keys::kSecondaryEmail, "Secondary E-Mail:", c.SecondaryEmail, "Send Mail", &m_sendMail2);
  QLineEdit* page = withButton(keys::kHomePage, "Home Page:", c.HomePage, "Visit Home Page", &m_visit);
  m_sendMail->setObjectName("btnSendMail");
  m_sendMail2->setObjectName("btnSendMail2");
  m_visit->setObjectName("btnVisitHomePage");
  // Sends to the address as it stands in the field now, even if it has not been saved, but with
  // the name and group the dialog was opened for.
  connect(m_sendMail, &QPushButton::clicked, this,
          [this, mail] { SendMailToContact(m_original.Name, s(m_group), s(mail->text())); });
  connect(m_sendMail2, &QPushButton::clicked, this,
          [this, mail2] { SendMailToContact(m_original.Name, s(m_group), s(mail2->text())); });
  connect(m_visit, &QPushButton::clicked, this, [page] { openWebAddress(s(page->text())); });
  gl->addLayout(gf);
  m_show = new QCheckBox("&Show this person in the contact pane", general);
  m_show->setObjectName("chkShowOnContactPane");
  m_show->setChecked(c.ShowOnContactPane);
  gl->addWidget(m_show);
  gl->addStretch(1);
  // The page was created without a parent; addTab takes it over, so it is deleted together with
  // the tab widget.
  m_pages->addTab(general, "General");

  // Home
  auto* home = new QWidget;
  auto* hl = new QVBoxLayout(home);
  hl->addWidget(heading("Home properties page", home));
  hl->addWidget(wrapped("Use this page to fill in the contact's home address, home phone number, ...", home));
  auto* hf = new QFormLayout;
  addEdit(home, hf, keys::kHomeAddress, "Home address:", c.HomeAddress);
  addEdit(home, hf, keys::kHomeStateOrProvince, "State/Province:", c.HomeStateOrProvince);
  addEdit(home, hf, keys::kHomeCountry, "Country:", c.HomeCountry);
  addEdit(home, hf, keys::kHomePhone, "Phone #:", c.HomePhone);
  addEdit(home, hf, keys::kHomeFax, "Fax #:", c.HomeFax);
  addEdit(home, hf, keys::kHomeMobile, "Mobile/cellular:", c.HomeMobile);
  hl->addLayout(hf);
  hl->addStretch(1);
  m_pages->addTab(home, "Home");

  // Work
  auto* work = new QWidget;
  auto* wl = new QVBoxLayout(work);
  wl->addWidget(heading("Work properties page", work));
  wl->addWidget(wrapped("Enter here information regarding the contact's place of work.", work));
  auto* wf = new QFormLayout;
  addEdit(work, wf, keys::kWorkCompany, "Company:", c.WorkCompany);
  addEdit(work, wf, keys::kWorkAddress, "Address:", c.WorkAddress);
  addEdit(work, wf, keys::kWorkStateOrProvince, "State and country:", c.WorkStateOrProvince);
  addEdit(work, wf, keys::kWorkPhone, "Phone #:", c.WorkPhone);
  addEdit(work, wf, keys::kWorkFax, "Fax #:", c.WorkFax);
  addEdit(work, wf, keys::kWorkPager, "Pager:", c.workPager);
  wl->addLayout(wf);
  wl->addStretch(1);
  m_pages->addTab(work, "Work");

  // Personal
  auto* personal = new QWidget;
  auto* pl = new QVBoxLayout(personal);
  pl->addWidget(heading("Personal information page", personal));
  auto* pf = new QFormLayout;
  addEdit(personal, pf, keys::kBirthDate, "Birth date", c.BirthDate);
  addEdit(personal, pf, keys::kAnniversary, "Anniversary", c.Anniversary);
  addEdit(personal, pf, keys::kICQNumber, "ICQ Number", c.ICQNumber);
  m_gender = new QComboBox(personal);
  m_gender->setObjectName("cmbGender");
  m_gender->addItems({"Unspecified", "Male", "Female"});
  // The index is the stored value, so the order of the three items must not change. A value
  // outside 0 to 2 is shown as Unspecified, and OK then stores 0 in its place: a record with 7
  // comes back with 0.
  m_gender->setCurrentIndex(c.Gender >= 0 && c.Gender <= 2 ? c.Gender : 0);
  pf->addRow("Gender", m_gender);
  m_notes = new QPlainTextEdit(notesForEditor(c.Notes), personal);
  m_notes->setObjectName("memNotes");
  pf->addRow("Notes:", m_notes);
  pl->addLayout(pf);
  m_pages->addTab(personal, "Personal");

  // Other
  auto* other = new QWidget;
  auto* ol = new QVBoxLayout(other);
  ol->addWidget(heading("Which account to use", other));
  ol->addWidget(wrapped("Use this account to send mail to this contact:", other));
  m_account = new QComboBox(other);
  m_account->setObjectName("cmbAccount");
  // Editable, so an account that has no section in the file can still be shown and kept; a fixed
  // list could only select one of its own items.
  m_account->setEditable(true);
  m_account->addItems(sectionsOf(shell::paths().AccountsFile));
  // Must follow addItems, because filling an empty combo box selects its first item. For a contact
  // without an account this call clears that choice again. The signature box below works the same
  // way.
  m_account->setCurrentText(q(c.UseAccount));
  ol->addWidget(m_account);
  ol->addWidget(heading("Which signature to add", other));
  ol->addWidget(wrapped("When sending mail to this contact, use the following signature:", other));
  m_signature = new QComboBox(other);
  m_signature->setObjectName("cmbSignature");
  m_signature->setEditable(true);
  m_signature->addItems(sectionsOf(shell::paths().SignaturesFile));
  m_signature->setCurrentText(q(c.UseSignature));
  ol->addWidget(m_signature);
  ol->addStretch(1);
  m_pages->addTab(other, "Other");

  m_ok = new QPushButton("&OK", this);
  m_ok->setObjectName("btnOK");
  m_ok->setDefault(true);
  auto* cancel = new QPushButton("&Cancel", this);
  cancel->setObjectName("btnCancel");
  connect(m_ok, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(m_ok);
  buttons->addWidget(cancel);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(m_pages);
  layout->addLayout(buttons);
  setFixedSize(460, 430);
  m_pages->setCurrentIndex(0);
  // The first field that accepts typing, as the full name above it is read-only.
  nick->setFocus();
}

// Reads the controls without changing the dialog or m_original, so it can be called at any time
// and more than once.
cContact TfrmContactProperties::contact() const {
  // Starting from the original keeps the name, and any other field without a control, as it was
  // loaded.
  cContact c = m_original;
  // A new text field needs three matching places: its registration in the constructor, its line
  // here and its member in cContact.
  auto text = [this](const char* key) { return s(edit(key)->text()); };
  c.NickName = text(keys::kNickName);
  c.Email = text(keys::kEmail);
  c.SecondaryEmail = text(keys::kSecondaryEmail);
  c.HomePage = text(keys::kHomePage);
  c.ShowOnContactPane = m_show->isChecked();
  c.HomeAddress = text(keys::kHomeAddress);
  c.HomeStateOrProvince = text(keys::kHomeStateOrProvince);
  c.HomeCountry = text(keys::kHomeCountry);
  c.HomePhone = text(keys::kHomePhone);
  c.HomeFax = text(keys::kHomeFax);
  c.HomeMobile = text(keys::kHomeMobile);
  c.WorkCompany = text(keys::kWorkCompany);
  c.WorkAddress = text(keys::kWorkAddress);
  c.WorkStateOrProvince = text(keys::kWorkStateOrProvince);
  c.WorkPhone = text(keys::kWorkPhone);
  c.WorkFax = text(keys::kWorkFax);
  c.workPager = text(keys::kWorkPager);
  c.BirthDate = text(keys::kBirthDate);
  c.Anniversary = text(keys::kAnniversary);
  c.ICQNumber = text(keys::kICQNumber);
  c.Gender = m_gender->currentIndex();
  c.UseAccount = s(m_account->currentText());
  c.UseSignature = s(m_signature->currentText());
  c.Notes = notesFromEditor(m_notes->toPlainText());
  // Runs last so that it sees the edited values, among them the account, signature and notes,
  // whose controls have no length limit of their own.
  cutFields(c);
  return c;
}

// False can mean that the group has no file, that the user cancelled or that saving failed; the
// caller cannot tell these apart.
bool EditContactProperties(QWidget* owner, const std::string& name, const std::string& group) {
  std::string file = GetGroupFileName(group);
  // Tested before the dialog is built, so an unknown group opens no window.
  if (file.empty()) return false;
  cContact c;
  LoadContact(file, name, false, c);
  TfrmContactProperties dlg(c, q(group), owner);
  if (runDialog(dlg) != QDialog::Accepted) return false;
  return saveGroupContact(dlg.contact(), group);
}

// ---- Add contact group ----

TfrmAddGroup::TfrmAddGroup(QWidget* parent) : QDialog(parent) {
  setObjectName("frmAddGroup");
  setWindowTitle("Add contact group");
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(heading("New contact directory", this));
  layout->addWidget(wrapped("Type the name of the new directory here-below and then press OK.", this));
  m_name = new QLineEdit(this);
  m_name->setObjectName("edtName");
  layout->addWidget(m_name);
  m_ok = new QPushButton("&OK", this);
  m_ok->setObjectName("btnOK");
  m_ok->setDefault(true);
  auto* cancel = new QPushButton("&Cancel", this);
  // The name is not checked here beyond being non-empty; AddGroup decides whether it is accepted,
  // after the dialog has closed.
  connect(m_ok, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(m_ok);
  buttons->addWidget(cancel);
  layout->addLayout(buttons);
  // Keeps OK disabled while the name is empty. This guards only the button: a dialog hook can
  // return Accepted directly, and AddGroup then gets whatever the field holds.
  auto update = [this] { m_ok->setEnabled(!m_name->text().isEmpty()); };
  connect(m_name, &QLineEdit::textChanged, this, update);
  update();
  setFixedSize(340, 170);
}

bool newGroupDialog(QWidget* parent) {
  TfrmAddGroup dlg(parent);
  if (runDialog(dlg) != QDialog::Accepted) return false;
  // Passes on AddGroup's own result, so a refused name gives false, as Cancel does.
  return AddGroup(s(dlg.edtName()->text()));
}

}  // namespace parlivo::addressbook::ui
