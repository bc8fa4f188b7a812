/*
 * Puts Qt and the real windows behind the abstract start-up host. main() creates the application
 * object, then one of these, and passes it to runStartup, which drives the sequence through the
 * overrides. The object owns what the steps share, from the mail store to the main window. Members
 * are destroyed in reverse order of declaration, so the windows go before the store.
 */
#pragma once
// The start-up sequence carried out with the real windows.
#include <QStringList>
#include <memory>

#include "core/mailops/session_context.h"
#include "core/shell/profile_lock.h"
#include "core/shell/startup.h"

class QApplication;
class QMainWindow;
class TfrmAppIDWindow;
class UiMailboxPasswordPrompt;
namespace parlivo::store {
class TDataMain;
}
namespace parlivo::mailops {
class AfterCheckActions;
class MainWindowLink;
}  // namespace parlivo::mailops

class GuiStartup : public parlivo::shell::StartupHost {
 public:
  GuiStartup(QApplication& app, QStringList args);
  // Defined out of line because the unique_ptr members point to types only forward-declared here,
  // and deleting them needs the complete types.
  ~GuiStartup() override;

  void initApplication() override;
  bool locationStep(parlivo::shell::StartupRequest& req) override;
  std::vector<std::string> arguments() override;
  bool handOver(const parlivo::shell::StartupRequest& req) override;
  void checkDefaultMailClient() override;
  bool startInTray() override;
  bool startupPasswordRequired() override;
  bool checkStartupPassword() override;
  void initDialUp() override;
  void createMainObjects() override;
  void loadContactGroups() override;
  void showInbox() override;
  void setMainWindowVisible(bool visible) override;
  void showNewAccountDialog() override;
  void composeNewMessage(const parlivo::shell::StartupRequest& req) override;
  bool checkForMailOnStartup() override;
  void startMailCheck(bool hiddenProgress) override;
  int runMessageLoop() override;
  parlivo::ErrorReporter* reporter() override;

  // Borrowed pointer: m_main keeps ownership, and the result is null while no window exists.
  QMainWindow* mainWindow() const { return m_main.get(); }

 private:
  // Held by reference, so the application must outlive this object; main() constructs it first for
  // that.
  QApplication& m_app;
  QStringList m_args;
  std::unique_ptr<parlivo::store::TDataMain> m_data;
  std::unique_ptr<UiMailboxPasswordPrompt> m_passwordPrompt;
  std::unique_ptr<parlivo::mailops::AfterCheckActions> m_afterCheck;
  // The process's paths and reporter, handed to every mail session's window;
  // made once the location step has found the profile.
  parlivo::mailops::SessionContext m_ctx;
  std::unique_ptr<QMainWindow> m_main;
  std::unique_ptr<parlivo::mailops::MainWindowLink> m_mainLink;
  std::unique_ptr<TfrmAppIDWindow> m_appId;
  QString m_profile;
  parlivo::shell::ProfileLock m_lock;
};
