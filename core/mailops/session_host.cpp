/*
 * Keeps one main window link and one new-mail record for the whole process and hands out
 * references to them.
 */
#include "core/mailops/session_host.h"

namespace parlivo::mailops {

namespace {

class NullMainWindow : public MainWindowLink {
 public:
  void SetTrayState(int, const std::string&) override {}
  void setStatusText(int, const std::string&) override {}
  bool offlineMode() const override { return false; }
  // Agrees without asking, which fits offlineMode() being false here.
  bool ConfirmGoOnline() override { return true; }
};

NullMainWindow g_nullMain;
MainWindowLink* g_main = nullptr;
NewMailState g_newMail;

}  // namespace

MainWindowLink& mainWindowLink() { return g_main ? *g_main : g_nullMain; }
// The link is not owned: pass null before destroying it, and g_nullMain serves again.
void setMainWindowLink(MainWindowLink* link) { g_main = link; }
NewMailState& newMailState() { return g_newMail; }

}  // namespace parlivo::mailops
