/*
 * Carries out the desktop program's start-up steps: it finds the profile, hands a request over to
 * a running instance or locks the profile, builds the data module and the main window, and runs
 * the event loop. Paths and the error reporter must be set before createMainObjects, which
 * collects them into the context that the windows and sessions share. Several objects are
 * registered with process-wide hooks as bare pointers, so GuiStartup owns them and unhooks the
 * window link and the default after-check actions on the way out. Mail checks from start-up, the
 * window and a second instance all end in StartMailCheck with the same after-check object.
 */
#include "app/gui_startup.h"

#include <QApplication>
#include <QEventLoop>
#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>
#include <QStatusBar>
#include <QTimer>
#include <QTreeView>

#include "core/addressbook/contact_groups.h"
#include "core/mailops/dialup.h"
#include "core/mailops/get_mail_session.h"
#include "core/mailops/send_mail_session.h"
#include "core/settings/ini_file.h"
#include "core/settings/setting_keys.h"
#include "core/shell/locations.h"
#include "core/shell/logs.h"
#include "core/store/data_main.h"
#include "ui/addressbook/contact_dialogs.h"
#include "ui/addressbook/frm_browse_contacts.h"
#include "ui/compose/compose_message.h"
#include "ui/mailops/frm_add_account.h"
#include "ui/mailops/frm_certificate.h"
#include "ui/mailops/frm_get_mail.h"
#include "ui/mailops/frm_send_mail.h"
#include "ui/main/frm_main.h"
#include "ui/rules/frm_rule_editor.h"
#include "ui/rules/rule_commands.h"
#include "ui/shell/app_context.h"
#include "ui/shell/frm_app_id_window.h"
#include "ui/shell/frm_def_client_prompt.h"
#include "ui/shell/frm_error_dialog.h"
#include "ui/shell/frm_first_run_wizard.h"
#include "ui/shell/frm_password_prompt.h"
#include "ui/shell/frm_startup_passwd_prompt.h"

namespace keys = parlivo::settings::keys;

using namespace parlivo;

namespace {

// Lives for the whole process, so the pointer given to setErrorReporter stays valid even after
// GuiStartup is gone.
UiErrorReporter g_uiReporter;

// After a clean check: send the unsent mail ("SendMailAfterFetch") or run
// the hang-up check.
class GuiAfterCheck : public mailops::AfterCheckActions {
 public:
  explicit GuiAfterCheck(const mailops::SessionContext& context) : m_ctx(context) {}
  bool SendUnsentMessages() override { return mailops::SendUnsentMessages(); }
  void HangUpCheck() override { mailops::HangUpCheck(m_ctx); }

 private:
  mailops::SessionContext m_ctx;
};

// Opens the options file anew at each call, so the profile's paths must be loaded by then; def is
// the answer when the key is missing.
bool readOption(const char* key, bool def) {
  settings::TIniFile ini(shell::paths().OptionsFile);
  return ini.readBool(keys::kOptions, key, def);
}

// The sessions reach the main window through this link.
class MainLink : public mailops::MainWindowLink {
 public:
  // Holds a plain reference, so the link must be taken out of use before the window is destroyed;
  // runMessageLoop does so.
  explicit MainLink(TfrmMain& main) : m_main(main) {}
  void SetTrayState(int picture, const std::string& hint) override {
    m_main.SetTrayState(picture, QString::fromStdString(hint));
  }
  void setStatusText(int panel, const std::string& text) override {
    // Panel 0 is the retrieval text; every other number goes to the sending text.
    if (panel == 0)
      m_main.setRetrievalText(QString::fromStdString(text));
    else
      m_main.setSendingText(QString::fromStdString(text));
  }
  bool offlineMode() const override { return m_main.offline(); }
  bool ConfirmGoOnline() override { return m_main.ConfirmGoOnline(); }
  void newMailAnnounced(int count) override { m_main.notifyNewMail(count); }

 private:
  TfrmMain& m_main;
};

}  // namespace

GuiStartup::GuiStartup(QApplication& app, QStringList args) : m_app(app), m_args(std::move(args)) {}
// The body runs before the members are destroyed, so the hook is cleared while m_afterCheck still
// exists.
GuiStartup::~GuiStartup() { mailops::setDefaultAfterCheckActions(nullptr); }

void GuiStartup::initApplication() {
  QApplication::setApplicationName("Parlivo");
  QApplication::setApplicationDisplayName("Parlivo");
  shell::setErrorReporter(&g_uiReporter);
}

// Must run before handOver, which uses the m_profile stored here. The wizard is passed along for a
// profile that has no location yet, and req.FirstRun carries the result to later steps.
bool GuiStartup::locationStep(shell::StartupRequest& req) {
  std::string exe = QCoreApplication::applicationFilePath().toStdString();
  std::string folder = shell::resolveProfileFolder(exe);
  m_profile = QString::fromStdString(folder);
  UiFirstRunWizard wizard;
  return shell::runLocationStep(folder, &wizard, &req.FirstRun);
}

std::vector<std::string> GuiStartup::arguments() {
  std::vector<std::string> out;
  // Starts at 1 because the first entry is the program's own name.
  for (int i = 1; i < m_args.size(); ++i) out.push_back(m_args[i].toStdString());
  return out;
}

// True means that this process should end, either because a running instance took the request or
// because the profile is locked. The instance is tried first: at the lock a second start would be
// refused, and its request would be lost.
bool GuiStartup::handOver(const shell::StartupRequest& req) {
  if (handOverToRunningInstance(m_profile, req, QString::fromStdString(shell::paths().TempInfoFile)))
    return true;
  // The instance socket keeps other GUI starts out; the lock keeps the GUI
  // and parlivo-cli from writing the same mailboxes at once, which would
  // lose what the other one stored.
  if (!m_lock.tryLock(m_profile.toStdString())) {
    shell::errorReporter().ShowError(
        "Parlivo cannot start while parlivo-cli is working on this profile. Please start it again when that "
        "has finished.");
    return true;
  }
  return false;
}

void GuiStartup::checkDefaultMailClient() { runMailClientCheck(QCoreApplication::applicationFilePath()); }
bool GuiStartup::startInTray() { return readOption(keys::kStartInTray, false); }
bool GuiStartup::startupPasswordRequired() { return readOption(keys::kPromptStartupPwd, false); }
bool GuiStartup::checkStartupPassword() { return checkStartupPassword(); }
void GuiStartup::initDialUp() { mailops::LoadDialUpLibrary(); }
void GuiStartup::createMainObjects() {
  m_ctx = mailops::processSessionContext();
  m_data = std::make_unique<store::TDataMain>(m_ctx.errors);
  m_passwordPrompt = std::make_unique<UiMailboxPasswordPrompt>();
  m_data->setPasswordPrompt(m_passwordPrompt.get());
  // Long storage calls let the windows repaint, and nothing else: a click or
  // a timer run from inside them could start another operation on the
  // mailbox being written.
  m_data->setPump([] { QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest); });
  setAppDataModule(m_data.get());
  m_afterCheck = std::make_unique<GuiAfterCheck>(m_ctx);
  mailops::setDefaultAfterCheckActions(m_afterCheck.get());
  installUiRulePrompts();
  installSendMailWindows(*m_data, m_ctx);
  installCertificateQuestion();
  parlivo::addressbook::ui::installLinkOpener();
  // The window is built under its own type because the calls below need TfrmMain. Moving the
  // pointer into m_main later changes only the owner, so w and the link's reference stay valid.
  auto main = std::make_unique<TfrmMain>(*m_data, m_ctx);
  TfrmMain& w = *main;
  m_mainLink = std::make_unique<MainLink>(w);
  mailops::setMainWindowLink(m_mainLink.get());
  // The automatic check: all accounts, window hidden, no account offered,
  // nothing asked when offline.
  w.setAfterCheckActions(m_afterCheck.get());
  // The lambda uses m_ctx and m_afterCheck of this object, so GuiStartup must outlive the window
  // that holds it.
  w.onCheckMail = [this] { StartMailCheck(m_ctx, "", {}, false, true, false, m_afterCheck.get()); };
  w.onShowRetrievalWindow = [] {
    if (TfrmGetMail* g = TfrmGetMail::instance()) {
      g->show();
      g->raise();
      g->activateWindow();
    }
  };
  w.onAcknowledgeNewMail = [] {
    // Count and mark are cleared together; otherwise the next announcement would start from mail
    // the user has already seen.
    mailops::newMailState().count = 0;
    mailops::newMailState().indicated = false;
  };
  m_main = std::move(main);
  // The address book's "send mail to" requests open composition windows.
  compose::ui::installComposition();
  // The incoming rule editor's forward "..." picks from the address book.
  TfrmIncomingRuleEditor::setContactPicker([](QWidget* parent) {
    std::string addresses;
    return addressbook::ui::BrowseContacts(parent, &addresses) ? QString::fromStdString(addresses)
                                                               : QString();
  });
  // Moves, deletions and read marks reach the disk within half a minute even
  // if the program is killed; new mail is made durable by its own sessions.
  auto* idle = new QTimer(m_main.get());
  QObject::connect(idle, &QTimer::timeout, m_main.get(), [this] { m_data->checkpointModifiedMailboxes(); });
  idle->start(30000);
  m_appId = std::make_unique<TfrmAppIDWindow>(m_profile);
  QObject::connect(m_appId.get(), &TfrmAppIDWindow::newMessageRequested, m_main.get(),
                   [this](const QString& mailTo, const QString& subject, const QString& file) {
                     shell::StartupRequest req;
                     req.MailTo = mailTo.toStdString();
                     req.Subject = subject.toStdString();
                     req.AttachedFile = file.toStdString();
                     req.NewMessageRequested = true;
                     composeNewMessage(req);
                   });
  QObject::connect(m_appId.get(), &TfrmAppIDWindow::checkMailRequested, m_main.get(), [this] {
    // The window may be minimised or hidden in the tray, so it is brought back before the check
    // opens its own window.
    m_main->showNormal();
    m_main->raise();
    m_main->activateWindow();
    // As the "Check for new mail" command: shown, offering an account, asking to go online.
    StartMailCheck(m_ctx, "", {}, true, false, true, m_afterCheck.get());
  });
}
void GuiStartup::loadContactGroups() { addressbook::LoadContactGroups(); }
void GuiStartup::showInbox() {
  // The cast holds because m_main is only ever filled with a TfrmMain, in createMainObjects, which
  // must have run before.
  auto& w = static_cast<TfrmMain&>(*m_main);
  w.selectFolderNode(w.specialNode(store::SpecialMailbox::Inbox));
  w.lstFolders()->setFocus();
}
void GuiStartup::setMainWindowVisible(bool visible) {
  // False does not hide anything: a window that has not been shown yet simply stays that way, as
  // for a start in the tray.
  if (visible) m_main->show();
}
void GuiStartup::showNewAccountDialog() { ShowNewAccountDialog(m_main.get()); }
void GuiStartup::composeNewMessage(const shell::StartupRequest& req) {
  compose::ComposeRequest r;
  r.to = req.MailTo;
  r.subject = req.Subject;
  r.attachment = req.AttachedFile;
  compose::ui::ComposeMessage(r);
}
bool GuiStartup::checkForMailOnStartup() { return readOption(keys::kCheckForMailOnStartup, false); }
// Unlike a check requested by a second instance, this one offers no account and does not ask to go
// online; only the visibility of the progress window is the caller's choice.
void GuiStartup::startMailCheck(bool hiddenProgress) {
  StartMailCheck(m_ctx, "", {}, false, hiddenProgress, false, m_afterCheck.get());
}
int GuiStartup::runMessageLoop() {
  int rc = m_app.exec();
  // The order matters: first the link is cut, so no session can reach a window being destroyed,
  // then the window goes, as it refers to the data module, and last the mailboxes are closed.
  // m_data is still empty if createMainObjects never ran.
  mailops::setMainWindowLink(nullptr);
  m_main.reset();
  if (m_data) m_data->CloseAllMailboxes();
  return rc;
}
ErrorReporter* GuiStartup::reporter() { return &shell::errorReporter(); }
