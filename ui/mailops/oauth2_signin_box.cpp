/*
 * Edits how an account signs in and runs the sign-in through the browser. The constructor builds
 * the form and fills it from the stored settings, and enableFields() keeps the fields in step with
 * the chosen method and provider. configOf() gathers the form for both save() and signIn(), so a
 * sign-in uses what is on screen, saved or not. showState() rereads the account's state after each
 * sign-in or sign-out.
 */
#include "ui/mailops/oauth2_signin_box.h"

#include <QApplication>
#include <QComboBox>
#include <QDateTime>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/mailops/oauth2_account.h"
#include "core/mailops/provider_presets.h"
#include "core/shell/logs.h"
#include "core/transport/transport_errors.h"
#include "ui/base/qt_text.h"
#include "ui/settings/ui_utils.h"

using namespace parlivo;
namespace oa = parlivo::mailops::oauth2;

namespace {
// Trims both ends, so blanks pasted around an address or ID do not get into the settings.
std::string s(const QLineEdit* e) { return e->text().trimmed().toStdString(); }
QLineEdit* edit(QWidget* parent, const char* name) {
  auto* e = new QLineEdit(parent);
  e->setObjectName(name);
  return e;
}
}  // namespace

TOAuth2SignInBox::TOAuth2SignInBox(const std::string& accountName, QWidget* parent)
    : QWidget(parent), m_account(accountName) {
  setObjectName("boxOAuth2SignIn");
  m_method = new QComboBox(this);
  m_method->setObjectName("cboAuthMethod");
  // The order of these two items matters: loading, enableFields() and configOf() all take index 1
  // to mean OAuth2.
  m_method->addItem("Password", QString(oa::kAuthPassword));
  m_method->addItem("Sign in with the provider (OAuth2)", QString(oa::kAuthOAuth2));
  m_provider = new QComboBox(this);
  m_provider->setObjectName("cboProvider");
  // Must stay the first item: enableFields() knows the custom provider by index 0, and loading
  // falls back to it.
  m_provider->addItem("Custom", QString(oa::kCustomProvider));
  // Presets without OAuth2 data are left out. The name serves as both label and item data, and the
  // data is the key for findPresetByName().
  for (const auto& p : mailops::providerPresets())
    if (p.oauth2) m_provider->addItem(q(p.name), q(p.name));
  m_authUrl = edit(this, "edtAuthURL");
  m_tokenUrl = edit(this, "edtTokenURL");
  m_clientId = edit(this, "edtClientID");
  m_clientSecret = edit(this, "edtClientSecret");
  m_clientSecret->setEchoMode(QLineEdit::Password);
  m_clientSecret->setPlaceholderText("none");
  m_scope = edit(this, "edtScope");
  m_help = new QLabel(this);
  m_help->setObjectName("lblClientIDHelp");
  m_help->setWordWrap(true);
  m_state = new QLabel(this);
  m_state->setObjectName("lblSignInState");
  m_state->setWordWrap(true);
  m_signIn = new QPushButton("Sign in with the provider...", this);
  m_signIn->setObjectName("btnSignIn");
  m_signOut = new QPushButton("Sign out", this);
  m_signOut->setObjectName("btnSignOut");

  auto* provider = new QGroupBox(" Provider ", this);
  auto* pf = new QFormLayout(provider);
  pf->addRow("Provider:", m_provider);
  pf->addRow("Authorization address:", m_authUrl);
  pf->addRow("Token address:", m_tokenUrl);
  pf->addRow("Scope:", m_scope);
  pf->addRow("Client ID:", m_clientId);
  pf->addRow("Client secret:", m_clientSecret);
  pf->addRow(m_help);
  auto* status = new QGroupBox(" Sign-in ", this);
  auto* sl = new QVBoxLayout(status);
  sl->addWidget(m_state);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(m_signIn);
  buttons->addWidget(m_signOut);
  buttons->addStretch(1);
  sl->addLayout(buttons);
  auto* form = new QFormLayout;
  form->addRow("Sign in with:", m_method);
  auto* lay = new QVBoxLayout(this);
  lay->addLayout(form);
  lay->addWidget(provider);
  lay->addWidget(status);
  lay->addStretch(1);

  const oa::OAuth2Config c = oa::loadConfig(m_account);
  m_method->setCurrentIndex(c.enabled ? 1 : 0);
  // MatchFixedString ignores case. A stored provider that is not in the list gives -1, which
  // becomes index 0, Custom, with the stored addresses still filled in below.
  int at = m_provider->findData(q(c.provider), Qt::UserRole, Qt::MatchFixedString);
  m_provider->setCurrentIndex(at < 0 ? 0 : at);
  m_authUrl->setText(q(c.authUrl));
  m_tokenUrl->setText(q(c.tokenUrl));
  m_scope->setText(q(c.scope));
  m_clientId->setText(q(c.clientId));
  m_clientSecret->setText(q(c.clientSecret));
  // Connected only after loading, so that setting the indexes above does not run enableFields() on
  // half-filled fields.
  connect(m_method, &QComboBox::currentIndexChanged, this, [this] { enableFields(); });
  connect(m_provider, &QComboBox::currentIndexChanged, this, [this] { enableFields(); });
  connect(m_signIn, &QPushButton::clicked, this, &TOAuth2SignInBox::signIn);
  connect(m_signOut, &QPushButton::clicked, this, &TOAuth2SignInBox::signOut);
  // For a preset this replaces the addresses and scope just loaded with the preset's own, so the
  // stored ones show only for Custom or a preset that is not found.
  enableFields();
  showState();
}

namespace {
oa::OAuth2Config configOf(const QComboBox* method, const QComboBox* provider, const QLineEdit* authUrl,
                          const QLineEdit* tokenUrl, const QLineEdit* scope, const QLineEdit* clientId,
                          const QLineEdit* secret) {
  oa::OAuth2Config c;
  c.enabled = method->currentIndex() == 1;
  c.provider = provider->currentData().toString().toStdString();
  c.authUrl = s(authUrl);
  c.tokenUrl = s(tokenUrl);
  c.scope = s(scope);
  c.clientId = s(clientId);
  // Not trimmed, unlike the other fields: blanks may be part of a secret.
  c.clientSecret = secret->text().toStdString();
  return c;
}
}  // namespace

void TOAuth2SignInBox::enableFields() {
  const bool oauth = m_method->currentIndex() == 1;
  const bool custom = m_provider->currentIndex() == 0;
  const mailops::ProviderPreset* preset =
      custom ? nullptr : mailops::findPresetByName(m_provider->currentData().toString().toStdString());
  // A preset with its own client ID locks the two client fields. Their text stays as it is, and
  // configOf() still passes it on.
  const bool presetHasClient = preset && preset->oauth2 && !preset->oauth2->clientId.empty();
  m_provider->setEnabled(oauth);
  // Addresses and scope can be edited only with OAuth2 and Custom together; a preset dictates
  // them.
  for (QLineEdit* e : {m_authUrl, m_tokenUrl, m_scope}) e->setEnabled(oauth && custom);
  m_clientId->setEnabled(oauth && !presetHasClient);
  m_clientSecret->setEnabled(oauth && !presetHasClient);
  // Filled in even while the method is Password. Going back to Custom leaves these values in place
  // as a starting point for editing.
  if (preset && preset->oauth2) {
    m_authUrl->setText(q(preset->oauth2->authUrl));
    m_tokenUrl->setText(q(preset->oauth2->tokenUrl));
    m_scope->setText(q(preset->oauth2->scope));
  }
  // Help shows only for a preset that needs the user's own client ID; an empty label is hidden so
  // that it takes no room.
  m_help->setText(preset && !presetHasClient ? q(preset->clientIdHelp) : QString());
  m_help->setVisible(!m_help->text().isEmpty());
  m_signIn->setEnabled(oauth);
}

void TOAuth2SignInBox::showState() {
  const oa::SignInState st = oa::signInState(m_account);
  QString text;
  if (!st.signedIn) {
    text = "Not signed in.";
  } else {
    text = st.signedInAs.empty() ? QString("Signed in.") : "Signed in as " + q(st.signedInAs) + ".";
    // Seconds since the epoch, shown in local time: 86400 reads 1970-01-02 00:00 where local time
    // is UTC. Zero means no expiry to show and takes the other text.
    if (st.accessExpires)
      text += " Access token expires " +
              QDateTime::fromSecsSinceEpoch(st.accessExpires).toString("yyyy-MM-dd HH:mm") +
              "; renewed by itself.";
    else
      text += " A new access token is fetched when mail is checked or sent.";
  }
  m_state->setText(text);
  m_signOut->setEnabled(st.signedIn);
}

bool TOAuth2SignInBox::save() {
  return oa::saveConfig(
      m_account, configOf(m_method, m_provider, m_authUrl, m_tokenUrl, m_scope, m_clientId, m_clientSecret));
}

void TOAuth2SignInBox::signIn() {
  // Taken once, before any events are pumped, so later changes to the form do not touch the
  // running sign-in.
  const oa::OAuth2Config c =
      configOf(m_method, m_provider, m_authUrl, m_tokenUrl, m_scope, m_clientId, m_clientSecret);
  try {
    oa::SignIn flow(m_account, c, oa::profileTransportOptions());
    // Minimum and maximum both 0 make a busy indicator, as the length of the wait is unknown.
    QProgressDialog wait("Waiting for the provider's page in your browser...\nSign in there, then come back.",
                         "Cancel", 0, 0, this);
    wait.setObjectName("dlgSignInWait");
    wait.setWindowTitle("Sign in with the provider");
    wait.setMinimumDuration(0);
    // Events are pumped during the wait, so without modality the buttons behind the dialog would
    // still work and a second sign-in could start inside the first.
    wait.setWindowModality(Qt::WindowModal);
    wait.show();
    // Thrown so that a browser that fails to open is reported by the same handler as a failed
    // flow.
    if (!settings::OpenLink(q(flow.url())))
      throw transport::oauth2::EOAuth2Error(transport::oauth2::FailureKind::Cancelled,
                                            "The browser could not be opened.");
    // The first callback handles events for up to 20 ms a call, which keeps the dialog painted and
    // lets a click on Cancel arrive; the second reports that click to the flow.
    flow.complete(
        m_timeout, [] { QApplication::processEvents(QEventLoop::AllEvents, 20); },
        [&wait] { return wait.wasCanceled(); });
  } catch (const transport::oauth2::EOAuth2Error& e) {
    // Silent only when both the kind and the exact text say the user cancelled. The failed browser
    // start above has the same kind but another text, so it is reported.
    if (e.kind() != transport::oauth2::FailureKind::Cancelled ||
        std::string(e.what()) != "The sign-in was cancelled.")
      shell::errorReporter().ShowError(std::string("The sign-in of the account ") + m_account +
                                       " failed: " + e.what());
  } catch (const transport::ETransportError& e) {
    shell::errorReporter().ShowError(std::string("The sign-in of the account ") + m_account +
                                     " failed: " + e.what());
  }
  // Reached after success and after a caught failure alike, with the wait dialog already gone.
  showState();
}

void TOAuth2SignInBox::signOut() {
  // Comes before showState(), which reads the state afresh.
  oa::signOut(m_account);
  showState();
}
