/*
 * Builds the dialog that creates a mail account, with an optional search that fills in its servers
 * from the address. The search runs discoverServers() on a detached thread and posts its texts and
 * its result back to the main thread, where the widgets are touched. m_search is the one sign that
 * a search is running: a posted call counts only if it belongs to the search held there, so
 * stopping or closing just lets go of it. Done turns the fields into AccountSettings for
 * createAccount(), and after an OAuth2 account ShowNewAccountDialog() goes on to the sign-in page.
 * The security box helpers at the top serve any dialog that pairs such a box with a port field.
 */
#include "ui/mailops/frm_add_account.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <atomic>
#include <thread>

#include "core/mailops/oauth2_account.h"
#include "core/mailops/provider_presets.h"
#include "core/settings/ini_file.h"
#include "core/settings/setting_keys.h"
#include "core/shell/locations.h"
#include "core/shell/logs.h"
#include "ui/base/modal.h"
#include "ui/mailops/frm_account_properties.h"
#include "ui/mailops/oauth2_signin_box.h"

namespace keys = parlivo::settings::keys;

using namespace parlivo;
using parlivo::transport::TSecurity;

namespace {
// The mode a security box shows, and the one it showed before.
constexpr const char* kShownSecurity = "shownSecurity";
constexpr const char* kPreviousSecurity = "previousSecurity";
}  // namespace

// Builds on the order of Qt's signals: for a choice by the user currentIndexChanged comes before
// activated, so the two properties have already moved on when the port is looked at. Going from
// entry 1 to entry 2 leaves previous at 1 and shown at 2. The handler keeps portEdit as a bare
// pointer, so the field must exist before the box and last as long as it can be used.
QComboBox* makeSecurityCombo(QWidget* parent, const char* name, QLineEdit* portEdit, bool smtp) {
  auto* c = new QComboBox(parent);
  c->setObjectName(name);
  c->addItems({"None", smtp ? "STARTTLS" : "STARTTLS (STLS)", "SSL/TLS"});
  // Which mode was shown before the current one, whoever changed it.
  c->setProperty(kShownSecurity, 0);
  c->setProperty(kPreviousSecurity, 0);
  QObject::connect(c, &QComboBox::currentIndexChanged, c, [c](int index) {
    c->setProperty(kPreviousSecurity, c->property(kShownSecurity));
    c->setProperty(kShownSecurity, index);
  });
  // Only a choice by the user moves the port; filling the dialog does not.
  // And only a port that was the previous mode's usual one (or none): a
  // port the user typed stays.
  QObject::connect(c, &QComboBox::activated, parent, [c, portEdit, smtp] {
    auto usual = [smtp](TSecurity m) { return smtp ? mailops::usualSMTPPort(m) : mailops::usualPOP3Port(m); };
    const TSecurity before = transport::securityFromInt(c->property(kPreviousSecurity).toInt());
    const TSecurity now = securityOf(c);
    // Both properties are 0 until the index first moves, so picking "None" on a new box ends here.
    if (before == now) return;
    const QString port = portEdit->text().trimmed();
    // The text is compared with the usual port of the mode just left. A typed port that happens to
    // equal it therefore moves too, while one such as 2110, usual for neither mode, stays.
    if (port.isEmpty() || port == QString::number(usual(before)))
      portEdit->setText(QString::number(usual(now)));
  });
  return c;
}

// The box index is the mode's number, here and in setSecurity(), so the order of the entries in
// makeSecurityCombo() must match the values of TSecurity.
TSecurity securityOf(const QComboBox* combo) { return transport::securityFromInt(combo->currentIndex()); }
// Setting the index in code emits currentIndexChanged but not activated: the mode is recorded, yet
// the port field is left alone.
void setSecurity(QComboBox* combo, TSecurity s) { combo->setCurrentIndex(static_cast<int>(s)); }

namespace {
QLineEdit* edit(QWidget* parent, const char* name, const QString& text = QString()) {
  auto* e = new QLineEdit(text, parent);
  e->setObjectName(name);
  return e;
}
}  // namespace

TfrmAddAccount::TfrmAddAccount(QWidget* parent) : QDialog(parent) {
  setObjectName("frmAddAccount");
  setWindowTitle("Create new account");
  setModal(true);
  m_pages = new QTabWidget(this);

  auto* general = new QWidget(m_pages);
  m_accountName = edit(general, "edtAccountName", "My mail account");
  m_name = edit(general, "edtName", "John Smith");
  m_email = edit(general, "edtEmail", "john.smith@example.com");
  m_userId = edit(general, "edtUserID");
  m_password = edit(general, "edtPassword");
  m_password->setEchoMode(QLineEdit::Password);
  m_findSettings = new QPushButton("&Find settings", general);
  m_findSettings->setObjectName("btnFindSettings");
  m_findSettings->setToolTip("Look up the servers of this address");
  m_foundSettings = new QLabel("Type your address and press Find settings to fill in the servers.", general);
  m_foundSettings->setObjectName("lblFoundSettings");
  m_foundSettings->setWordWrap(true);
  // What a search reports is shown here, so markup in such a text must appear as typed and not be
  // rendered.
  m_foundSettings->setTextFormat(Qt::PlainText);
  m_foundSettings->setTextInteractionFlags(Qt::TextSelectableByMouse);
  auto* emailRow = new QHBoxLayout;
  emailRow->addWidget(m_email, 1);
  emailRow->addWidget(m_findSettings);
  auto* gf = new QFormLayout(general);
  gf->addRow("Account name:", m_accountName);
  gf->addRow("Your name:", m_name);
  gf->addRow("Your e-mail:", emailRow);
  gf->addRow("", m_foundSettings);
  gf->addRow("User ID:", m_userId);
  // OAuth2 instead of the password, in the password's row so the page keeps its height.
  m_oauth2 = new QCheckBox("OAuth2 instead", general);
  m_oauth2->setObjectName("chkOAuth2");
  m_oauth2->setToolTip(
      "Sign in with the provider in the browser (OAuth2) instead of a password; "
      "the Sign-in page opens after Done");
  auto* passwordRow = new QHBoxLayout;
  passwordRow->addWidget(m_password, 1);
  passwordRow->addWidget(m_oauth2);
  gf->addRow("Password:", passwordRow);
  // The typed password stays in the disabled field, so unticking brings it back; btnDoneClick()
  // leaves it out while the box is ticked.
  connect(m_oauth2, &QCheckBox::toggled, this, [this](bool on) { m_password->setEnabled(!on); });
  m_pages->addTab(general, "General");

  auto* server = new QWidget(m_pages);
  m_pop3Server = edit(server, "edtPOP3Server", "pop.example.com");
  // The port field is created before its security box, which needs the pointer. The same holds for
  // SMTP below.
  m_pop3Port = edit(server, "edtPOP3Port", "110");
  m_pop3Security = makeSecurityCombo(server, "cboPOP3Security", m_pop3Port, false);
  m_smtpServer = edit(server, "edtSMTPServer", "smtp.example.com");
  m_smtpPort = edit(server, "edtSMTPPort", "587");
  m_smtpSecurity = makeSecurityCombo(server, "cboSMTPSecurity", m_smtpPort, true);
  // Does not touch the ports, so the proposals 110 and 587 given above stand.
  setSecurity(m_pop3Security, TSecurity::StartTls);
  setSecurity(m_smtpSecurity, TSecurity::StartTls);
  m_smtpAuth = new QCheckBox("My SMTP server requires authentication", server);
  m_smtpAuth->setObjectName("chkSMTPAuth");
  m_smtpUserId = edit(server, "edtSMTPUserID");
  m_smtpUserId->setPlaceholderText("same as POP3");
  m_smtpPassword = edit(server, "edtSMTPPassword");
  m_smtpPassword->setEchoMode(QLineEdit::Password);
  m_smtpPassword->setPlaceholderText("same as POP3");
  m_leaveMail = new QCheckBox("Do not delete messages when fetching mail from this account", server);
  m_leaveMail->setObjectName("chkLeaveMail");
  auto* pop3Row = new QHBoxLayout;
  pop3Row->addWidget(m_pop3Server, 1);
  pop3Row->addWidget(new QLabel("Port:", server));
  pop3Row->addWidget(m_pop3Port);
  m_pop3Port->setMaximumWidth(60);
  auto* smtpRow = new QHBoxLayout;
  smtpRow->addWidget(m_smtpServer, 1);
  smtpRow->addWidget(new QLabel("Port:", server));
  smtpRow->addWidget(m_smtpPort);
  m_smtpPort->setMaximumWidth(60);
  auto* sf = new QFormLayout(server);
  sf->addRow("POP3 mail server:", pop3Row);
  sf->addRow("POP3 security:", m_pop3Security);
  sf->addRow("SMTP mail server:", smtpRow);
  sf->addRow("SMTP security:", m_smtpSecurity);
  sf->addRow(m_smtpAuth);
  sf->addRow("SMTP user name:", m_smtpUserId);
  sf->addRow("SMTP password:", m_smtpPassword);
  sf->addRow(m_leaveMail);
  m_pages->addTab(server, "Server settings");

  auto authToggled = [this](bool on) {
    m_smtpUserId->setEnabled(on);
    m_smtpPassword->setEnabled(on);
  };
  connect(m_smtpAuth, &QCheckBox::toggled, this, authToggled);
  // The box starts unticked and toggled reports changes only, so the first state has to be set by
  // hand.
  authToggled(false);

  m_default = new QCheckBox("Send new mail with this account by default", this);
  m_default->setObjectName("chkDefault");
  m_default->setChecked(true);
  m_done = new QPushButton("&Done", this);
  m_done->setObjectName("btnDone");
  m_done->setDefault(true);
  m_cancel = new QPushButton("&Cancel", this);
  m_cancel->setObjectName("btnCancel");
  // Only an empty name is stopped here; a duplicate or otherwise unusable one is found by
  // createAccount() after Done.
  connect(m_accountName, &QLineEdit::textChanged, this,
          [this](const QString& t) { m_done->setEnabled(!t.isEmpty()); });
  connect(m_done, &QPushButton::clicked, this, &TfrmAddAccount::btnDoneClick);
  connect(m_findSettings, &QPushButton::clicked, this, &TfrmAddAccount::btnFindSettingsClick);
  connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);

  auto* buttons = new QHBoxLayout;
  buttons->addWidget(m_default);
  buttons->addStretch(1);
  buttons->addWidget(m_done);
  buttons->addWidget(m_cancel);
  auto* lay = new QVBoxLayout(this);
  lay->addWidget(m_pages);
  lay->addLayout(buttons);
  m_pages->setCurrentIndex(0);
  m_accountName->setFocus();
  m_accountName->selectAll();
}

// Passes the fields on as typed, the ports as text. Any result but Created keeps the dialog open
// with its entries and returns to the account name, so the user can correct it and press Done
// again.
void TfrmAddAccount::btnDoneClick() {
  mailops::AccountSettings s;
  s.name = m_name->text().toStdString();
  s.email = m_email->text().toStdString();
  s.userId = m_userId->text().toStdString();
  s.password = m_oauth2->isChecked() ? std::string() : m_password->text().toStdString();
  s.pop3Server = m_pop3Server->text().toStdString();
  s.pop3Port = m_pop3Port->text().toStdString();
  s.smtpServer = m_smtpServer->text().toStdString();
  s.smtpPort = m_smtpPort->text().toStdString();
  s.leaveMailOnServer = m_leaveMail->isChecked();
  s.pop3Security = securityOf(m_pop3Security);
  s.smtpSecurity = securityOf(m_smtpSecurity);
  s.smtpAuth = m_smtpAuth->isChecked();
  // Taken over even when authentication is off and the two fields are disabled; smtpAuth carries
  // the choice.
  s.smtpUserId = m_smtpUserId->text().toStdString();
  s.smtpPassword = m_smtpPassword->text().toStdString();
  const std::string name = m_accountName->text().toStdString();
  switch (mailops::createAccount(name, s, m_default->isChecked())) {
    case mailops::CreateResult::Created:
      // Runs after the account was created, so a refused name leaves no OAuth2 settings behind.
      if (m_oauth2->isChecked()) {
        mailops::oauth2::OAuth2Config c;
        c.enabled = true;
        const mailops::ProviderPreset* preset = mailops::findPresetForAddress(s.email);
        // For an address without a preset, or with one that has no OAuth2, the provider keeps its
        // default and OAuth2 is still saved as enabled.
        if (preset && preset->oauth2) c.provider = preset->name;
        mailops::oauth2::saveConfig(name, c);
        // Set for OAuth2 accounts alone; ShowNewAccountDialog() reads a non-empty name as the
        // request to open the sign-in page.
        m_created = name;
      }
      accept();
      return;
    case mailops::CreateResult::DuplicateName:
      shell::errorReporter().ShowError("An account with the same name already exists!");
      break;
    case mailops::CreateResult::BadName:
      shell::errorReporter().ShowError(mailops::accountNameProblem(name));
      break;
    case mailops::CreateResult::WriteFailed:
      break;  // already reported
  }
  m_pages->setCurrentIndex(0);
  m_accountName->setFocus();
}

// What a running search shares with its worker thread, which may outlive
// the dialog: the worker holds it, the dialog only sets cancel.
struct TfrmAddAccount::Search {
  std::atomic<bool> cancel{false};
};

// Raises the flag without waiting for the thread. A result posted after this finds its QPointer
// null and is dropped.
TfrmAddAccount::~TfrmAddAccount() {
  if (m_search) m_search->cancel = true;
}

// One button, two jobs: with a search running it stops that search, otherwise it starts one.
void TfrmAddAccount::btnFindSettingsClick() {
  if (m_search) {  // "Stop"
    m_search->cancel = true;
    // Letting go of the search here makes its late progress and result fail the comparison with
    // m_search. A new search can thus start at once, even while the old worker is still winding
    // down.
    m_search.reset();
    m_findSettings->setText("&Find settings");
    m_foundSettings->setText("The search was stopped.");
    return;
  }
  const std::string address = m_email->text().trimmed().toStdString();
  // An address without a domain gives nothing to look up, so it is answered here before any thread
  // starts.
  if (mailops::addressDomain(address).empty()) {
    m_foundSettings->setText(QString::fromStdString("\"" + address + "\" is not an e-mail address."));
    return;
  }
  auto search = std::make_shared<Search>();
  mailops::AutoconfigOptions options;
  {
    // The options are read on the main thread, before the worker gets its own copy of them.
    settings::TIniFile ini(shell::paths().OptionsFile);
    options.caFile = ini.readString(keys::kOptions, keys::kCAFile, "");
  }
  mailops::readTestAutoconfigSettings(&options);
  // A bare pointer into the shared Search. It stays valid because the thread's lambda holds a
  // shared_ptr to the same object until discoverServers() has returned.
  options.cancel = &search->cancel;
  // Must be set before the thread starts, or the first progress text could find no matching search
  // and be lost.
  m_search = search;
  m_findSettings->setText("&Stop");
  m_foundSettings->setText("Looking for the settings of " +
                           QString::fromStdString(mailops::addressDomain(address)) + "...");
  QPointer<TfrmAddAccount> self(this);
  // Results come back through the application object, on the main thread,
  // and count only while the dialog lives and still waits for this search.
  std::thread([search, options, address, self] {
    // Called on the worker thread, so it touches no widget: it copies the text into a call queued
    // on the application object. The dialog pointer is tested inside that call, on the thread that
    // destroys the dialog.
    auto progress = [search, self](const std::string& text) {
      QMetaObject::invokeMethod(qApp, [search, self, text] {
        if (self && self->m_search == search) self->searchProgress(text);
      });
    };
    // Blocks until the search ends or is given up, which is why it has a thread of its own.
    mailops::AutoconfigResult result = mailops::discoverServers(address, options, progress);
    QMetaObject::invokeMethod(qApp, [search, self, result] {
      if (self && self->m_search == search) self->searchDone(result);
    });
  }).detach();
}

void TfrmAddAccount::searchProgress(const std::string& text) {
  m_foundSettings->setText(QString::fromStdString(text));
}

// Runs on the main thread once the worker has finished. The fields change only on the path through
// useFound(); a failed search or a declined question leaves them as they were.
void TfrmAddAccount::searchDone(const mailops::AutoconfigResult& result) {
  // Cleared first, so that findingSettings() is already false while the question below is open.
  m_search.reset();
  m_findSettings->setText("&Find settings");
  QString steps;
  for (const auto& s : result.steps) steps += QString::fromStdString(s) + "\n";
  // The steps, one to a line, stay readable as the tool tip even when nothing was found; trimming
  // takes off the last line break.
  m_foundSettings->setToolTip(steps.trimmed());
  if (!result.found) {
    m_foundSettings->setText(QString::fromStdString(result.error));
    fitText();
    return;
  }
  const mailops::FoundServers& f = *result.found;
  const QString found = QString::fromStdString(mailops::describeFound(f));
  if (!f.sure()) {
    // Only a protected source may fill in servers without asking.
    const int answer =
        showMessageBox(QMessageBox::Question, "Check the settings found", found + "\n\nUse these settings?",
                       QMessageBox::Yes | QMessageBox::No, this);
    // Anything but an explicit Yes counts as a refusal.
    if (answer != QMessageBox::Yes) {
      m_foundSettings->setText("The settings found were not used.");
      m_foundSettings->setToolTip(found + "\n\n" + steps.trimmed());
      return;
    }
  }
  useFound(f);
  // The label stays short; the whole description and every step are its tool tip.
  auto server = [](const std::string& host, int port, TSecurity sec) {
    // For example, host pop.example.com with port 110 and StartTls becomes "pop.example.com:110
    // (STARTTLS)". Any mode other than the two TLS ones reads "not encrypted".
    const char* mode = sec == TSecurity::ImplicitTls ? "SSL/TLS"
                       : sec == TSecurity::StartTls  ? "STARTTLS"
                                                     : "not encrypted";
    return QString::fromStdString(host) + ":" + QString::number(port) + " (" + mode + ")";
  };
  QString text = "Found in " + QString::fromStdString(mailops::foundByText(f.by)) +
                 (f.sure() ? "." : ", and confirmed by you.") +
                 "\nIncoming (POP3): " + server(f.pop3Host, f.pop3Port, f.pop3Security) +
                 "\nOutgoing (SMTP): " + server(f.smtpHost, f.smtpPort, f.smtpSecurity) +
                 "\nCheck or change them on the Server settings page.";
  // A result need not come from a preset, so the pointer is tested before each use.
  if (f.preset && f.preset->oauth2)
    text += "\nThis provider also offers OAuth2 sign-in; a password here is often an app password.";
  if (f.preset && !f.preset->note.empty()) text += "\n" + QString::fromStdString(f.preset->note);
  m_foundSettings->setText(text);
  m_foundSettings->setToolTip(found + "\n\n" + steps.trimmed());
  fitText();
}

void TfrmAddAccount::fitText() {
  // A longer text needs a taller window; a top-level window does not grow by itself.
  // The label asks for the height its wrapped lines take at its width (a
  // wrapped label inside a tab page is otherwise laid out at one line's
  // height and cut off).
  layout()->activate();
  // The first activate() gives the label its real width, which this height is worked out from; the
  // second makes the layout take the new minimum into account before it is measured.
  m_foundSettings->setMinimumHeight(m_foundSettings->heightForWidth(m_foundSettings->width()));
  layout()->activate();
  const int needed = std::max(minimumSizeHint().height(), layout()->totalHeightForWidth(width()));
  // Grows the window only; after a shorter text it keeps its height, as it does when the user has
  // made it taller.
  if (needed > height()) resize(width(), needed);
}

// Overwrites the servers, ports, modes and user names, including what the user typed there.
// Neither password field is touched.
void TfrmAddAccount::useFound(const mailops::FoundServers& f) {
  m_pop3Server->setText(QString::fromStdString(f.pop3Host));
  m_pop3Port->setText(QString::number(f.pop3Port));
  // Leaves the port set just above alone, so a found port that is not the usual one for its mode
  // survives.
  setSecurity(m_pop3Security, f.pop3Security);
  m_smtpServer->setText(QString::fromStdString(f.smtpHost));
  m_smtpPort->setText(QString::number(f.smtpPort));
  setSecurity(m_smtpSecurity, f.smtpSecurity);
  m_userId->setText(QString::fromStdString(f.userName));
  // Submission servers want a log-in; the POP3 one unless the source named another.
  m_smtpAuth->setChecked(true);
  // An empty field stands for "same as POP3", as its placeholder says. If both names are
  // "john.smith" it is left empty; a differing SMTP name is written out.
  m_smtpUserId->setText(f.smtpUserName == f.userName ? QString() : QString::fromStdString(f.smtpUserName));
  if (m_accountName->text() == "My mail account") m_accountName->setText(m_email->text().trimmed());
}

bool ShowNewAccountDialog(QWidget* parent) {
  TfrmAddAccount dlg(parent);
  if (runModal(dlg) != QDialog::Accepted) return false;
  if (!dlg.m_created.empty()) {
    // Takes the caller's window as parent, since the create dialog has already closed by now.
    TfrmAccountProperties props(dlg.m_created, parent);
    props.pages()->setCurrentWidget(props.signInBox());
    runModal(props);
  }
  // True whatever became of the properties dialog: the account exists even if the sign-in was
  // cancelled, and the caller has to show it.
  return true;
}
