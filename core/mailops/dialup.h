#pragma once
// Dial-up hang-up after mail operations. On Linux the dial-up line is a
// NetworkManager connection of a modem or PPP kind (gsm, cdma, pppoe,
// bluetooth), reached through nmcli, always started with an argument
// vector. Without nmcli dial-up is "not available" and every request does
// nothing.
//
// The countdown bar belongs to the main window: it implements HangUpPanelView
// (the Qt HangUpPanel in ui/mailops) and the countdown logic here drives it.
// GUI thread only. Failures of nmcli are reported through the reporter
// given (shell::errorReporter() when none is) as "'<text>' has occured
// while going offline.".
#include <functional>
#include <string>
#include <vector>

#include "core/mailops/session_context.h"

namespace parlivo::mailops {

// Runs a program (argv[0] looked up on PATH) and returns its exit status,
// -1 when it could not be started; collects standard output in *output.
using ProgramRunner = std::function<int(const std::vector<std::string>& argv, std::string* output)>;

// Replaces the runner (tests script nmcli with it); an empty one restores
// util::runProgram. Also forgets what LoadDialUpLibrary found.
void setDialUpRunner(ProgramRunner runner);

// Forgets what was found; nmcli is looked for only when dial-up is first
// needed (dialUpAvailable, a hang-up), so a start costs no fork. Called at
// start-up; may be called again.
void LoadDialUpLibrary();
// Whether nmcli answers; asks it once, on the first call after a load.
bool dialUpAvailable();
// For tests: marks dial-up available without looking.
void setDialUpAvailable(bool available);

// One active connection as nmcli lists it.
struct ActiveConnection {
  std::string name;
  std::string uuid;
  std::string type;
  std::string device;
};
// Reads the terse output of "nmcli -t -f NAME,UUID,TYPE,DEVICE connection
// show --active": one connection a line, fields separated by ":", with "\:"
// and "\\" standing for ":" and "\" inside a field. Lines with fewer than
// four fields are skipped. Never throws.
std::vector<ActiveConnection> parseActiveConnections(const std::string& output);
// Whether a connection type is a dial-up kind.
bool isDialUpType(const std::string& type);

// Hangs up the first active dial-up connection; does nothing when dial-up
// is not available or none is active. Returns true when one was hung up.
bool HangUpNow();
bool HangUpNow(ErrorReporter& errors);

// The main window's countdown bar.
class HangUpPanelView {
 public:
  virtual ~HangUpPanelView() = default;
  virtual void showPanel(bool visible) = 0;
  virtual void setCountText(const std::string& text) = 0;
  // Starts or stops the one-second tick timer, which calls HangUpTimerTimer().
  virtual void setTimerEnabled(bool enabled) = 0;
};

// Installs the bar (not owned; nullptr when the main window goes). Without
// a bar nobody could cancel a countdown, so HangUpCheck hangs up at once.
void setHangUpPanel(HangUpPanelView* panel);

// After a successful session: with "HangUpAfterOp" on, a countdown when
// "WaitBeforeHangup" is on (the default), else HangUpNow. The options and
// the reporter are the process's, or the context's.
void HangUpCheck();
void HangUpCheck(const SessionContext& context);
// Shows the bar, sets the counter to 6 and ticks once (so it reads 5).
void StartHangUpCountdown();
// Hides the bar and stops the timer (also the label's click).
void CancelHangUpCountdown();
// One tick of the bar's timer.
void HangUpTimerTimer();
// Seconds left (tests).
int hangUpCounter();

}  // namespace parlivo::mailops
