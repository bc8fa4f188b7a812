/*
 * Supplies the steps of a GUI start as separate methods. The location step must come early,
 * because it sets m_profile, which the hand-over and the creation of the main objects use.
 * Yes-or-no options are read from the options file at each call and are not kept. Once the main
 * objects exist, signals of the application ID window are routed to the methods for composing a
 * message and checking mail.
 */
#include "ui/shell/gui_startup.h"

#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>
#include <QStatusBar>

#include "core/settings/ini_file.h"
#include "core/settings/option_keys.h"
#include "core/shell/locations.h"
#include "core/shell/logs.h"
#include "ui/shell/frm_app_id_window.h"
#include "ui/shell/frm_def_client_prompt.h"
#include "ui/shell/frm_error_dialog.h"
#include "ui/shell/frm_first_run_wizard.h"
#include "ui/shell/frm_startup_passwd_prompt.h"

using namespace parlivo;

namespace {

// Has static lifetime because initApplication hands out its address, and errors can be reported
// long after that method has returned.
UiErrorReporter g_uiReporter;

// Opens the options file anew on each call, so paths() must be set up first; def is the fallback
// handed to ReadBool.
bool readOption(const char* key, bool def) {
  settings::TIniFile ini(shell::paths().OptionsFile);
  return ini.ReadBool(settings::keys::kOptions, key, def);
}

// Serves as the main window until the folder pane and message list arrive.
class PlainMainWindow : public QMainWindow {
 public:
  PlainMainWindow() {
    setObjectName("frmMain");
    setWindowTitle("Parlivo");
    auto* file = menuBar()->addMenu("&File");
    file->addAction("E&xit", this, &QWidget::close);
    // The path is copied into the label once, so paths() must be filled in before the window is
    // built, and a later change would not show.
    auto* label = new QLabel(QString("Mail folder: %1").arg(QString::fromStdString(shell::paths().MailFolder)), this);
    label->setAlignment(Qt::AlignCenter);
    setCentralWidget(label);
    statusBar()->showMessage("Ready");
    resize(800, 560);
  }
};

}  // namespace

GuiStartup::GuiStartup(QApplication& app, QStringList args) : m_app(app), m_args(std::move(args)) {}
GuiStartup::~GuiStartup() = default;

void GuiStartup::initApplication() {
  QApplication::setApplicationName("Parlivo");
  QApplication::setApplicationDisplayName("Parlivo");
  shell::setErrorReporter(&g_uiReporter);
}

bool GuiStartup::locationStep(shell::StartupRequest& req) {
  std::string exe = QCoreApplication::applicationFilePath().toStdString();
  std::string folder = shell::resolveProfileFolder(exe);
  m_profile = QString::fromStdString(folder);
  // The wizard lives on the stack, so the pointer to it is good only during this call.
  UiFirstRunWizard wizard;
  return shell::RunLocationStep(folder, &wizard, &req.FirstRun);
}

std::vector<std::string> GuiStartup::arguments() {
  std::vector<std::string> out;
  // Index 0 is skipped because by convention it holds the program itself: "parlivo", "a", "b"
  // gives "a", "b".
  for (int i = 1; i < m_args.size(); ++i) out.push_back(m_args[i].toStdString());
  return out;
}

// True means that this start goes no further: either a running instance took the request, or the
// lock could not be had and the user was told. The running instance is tried first, since its own
// lock would otherwise make a second start fail with the message about parlivo-cli. On false the
// lock stays held in m_lock.
bool GuiStartup::handOver(const shell::StartupRequest& req) {
  if (HandOverToRunningInstance(m_profile, req, QString::fromStdString(shell::paths().TempInfoFile))) return true;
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

void GuiStartup::checkDefaultMailClient() { RunMailClientCheck(QCoreApplication::applicationFilePath()); }
bool GuiStartup::startInTray() { return readOption(settings::keys::kStartInTray, false); }
bool GuiStartup::startupPasswordRequired() { return readOption(settings::keys::kPromptStartupPwd, false); }
bool GuiStartup::checkStartupPassword() { return CheckStartupPassword(); }
void GuiStartup::initDialUp() {}
void GuiStartup::createMainObjects() {
  m_main = std::make_unique<PlainMainWindow>();
  m_appId = std::make_unique<TfrmAppIDWindow>(m_profile);
  // With m_main as the context object, Qt drops the connection when that window is destroyed, so
  // the lambda cannot run after it.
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
    // A hidden or minimised window has to be shown normally first; raising and activating alone
    // would not bring it back.
    m_main->showNormal();
    m_main->raise();
    m_main->activateWindow();
    startMailCheck(false);
  });
}
void GuiStartup::loadContactGroups() {}
void GuiStartup::showInbox() {}
void GuiStartup::setMainWindowVisible(bool visible) {
  // False does nothing, as a new top-level window stays hidden until it is shown. It does not hide
  // a window that is already visible.
  if (visible) m_main->show();
}
void GuiStartup::showNewAccountDialog() {}
void GuiStartup::composeNewMessage(const shell::StartupRequest&) {}
bool GuiStartup::checkForMailOnStartup() { return readOption(settings::keys::kCheckForMailOnStartup, false); }
void GuiStartup::startMailCheck(bool) {}
int GuiStartup::runMessageLoop() { return m_app.exec(); }
ErrorReporter* GuiStartup::reporter() { return &shell::errorReporter(); }
