/*
 * Drops an active modem or PPP connection through nmcli, at once or after a countdown the user can
 * stop. HangUpCheck reads the options and picks one of the two; the countdown ticks through
 * HangUpTimerTimer and ends in HangUpNow. The runner, the cached availability, the panel and the
 * counter share one function-local static that the functions here reach through state().
 */
#include "core/mailops/dialup.h"

#include <exception>
#include <stdexcept>

#include "core/settings/ini_file.h"
#include "core/settings/options_catalogue.h"
#include "core/settings/setting_keys.h"
#include "core/shell/error_text.h"
#include "core/shell/locations.h"
#include "core/shell/logs.h"
#include "core/util/process.h"

namespace keys = parlivo::settings::keys;

namespace parlivo::mailops {

namespace {

struct DialUpState {
  ProgramRunner runner;
  // Unknown until dial-up is first needed: looking costs a fork of nmcli,
  // which most runs never use.
  bool lookedUp = false;
  bool available = false;
  HangUpPanelView* panel = nullptr;
  int counter = 0;
};

DialUpState& state() {
  static DialUpState s;
  return s;
}

int run(const std::vector<std::string>& argv, std::string* output) {
  if (state().runner) return state().runner(argv, output);
  return util::runProgram(argv, output);
}

}  // namespace

void setDialUpRunner(ProgramRunner runner) {
  state().runner = std::move(runner);
  state().lookedUp = false;
  state().available = false;
}

void LoadDialUpLibrary() {
  state().lookedUp = false;
  state().available = false;
}

// The answer is kept whether nmcli succeeded or not, so a NetworkManager that starts later goes
// unseen until LoadDialUpLibrary or setDialUpRunner clears lookedUp.
bool dialUpAvailable() {
  if (!state().lookedUp) {
    std::string out;
    // "nmcli --version" answers without a running NetworkManager, but a
    // hang-up needs the daemon: ask it for its state.
    state().available = run({"nmcli", "-t", "-f", "RUNNING", "general"}, &out) == 0;
    state().lookedUp = true;
  }
  return state().available;
}

void setDialUpAvailable(bool available) {
  state().lookedUp = true;
  state().available = available;
}

std::vector<ActiveConnection> parseActiveConnections(const std::string& output) {
  std::vector<ActiveConnection> result;
  size_t pos = 0;
  while (pos < output.size()) {
    size_t end = output.find('\n', pos);
    if (end == std::string::npos) end = output.size();
    // Starts with one field, so an empty line gives one field and is dropped by the size check.
    // "Work\:1:u1:gsm:ttyUSB0" gives "Work:1", "u1", "gsm" and "ttyUSB0": the backslash copies the
    // next character, and a bare colon opens a new field.
    std::vector<std::string> fields(1);
    for (size_t i = pos; i < end; ++i) {
      const char c = output[i];
      if (c == '\\' && i + 1 < end) {
        fields.back() += output[++i];
      } else if (c == ':') {
        fields.emplace_back();
      } else if (c != '\r') {
        fields.back() += c;
      }
    }
    if (fields.size() >= 4) result.push_back(ActiveConnection{fields[0], fields[1], fields[2], fields[3]});
    pos = end + 1;
  }
  return result;
}

bool isDialUpType(const std::string& type) {
  return type == "gsm" || type == "cdma" || type == "pppoe" || type == "bluetooth";
}

bool HangUpNow() { return HangUpNow(shell::errorReporter()); }

bool HangUpNow(ErrorReporter& errors) {
  if (!dialUpAvailable()) return false;
  try {
    std::string out;
    const int listed =
        run({"nmcli", "-t", "-f", "NAME,UUID,TYPE,DEVICE", "connection", "show", "--active"}, &out);
    if (listed != 0)
      throw std::runtime_error("nmcli could not list the active connections (exit status " +
                               std::to_string(listed) + ")");
    for (const auto& c : parseActiveConnections(out)) {
      if (!isDialUpType(c.type)) continue;
      // Taken down by UUID because NetworkManager allows several connections with the same name.
      const int down = run({"nmcli", "connection", "down", "uuid", c.uuid}, nullptr);
      if (down != 0)
        throw std::runtime_error("nmcli could not hang up \"" + c.name + "\" (exit status " +
                                 std::to_string(down) + ")");
      return true;
    }
    return false;
  } catch (const std::exception& e) {
    errors.ShowError(shell::errorWhile(std::string(e.what()), "going offline."));
    return false;
  }
}

void setHangUpPanel(HangUpPanelView* panel) { state().panel = panel; }

void HangUpCheck() { HangUpCheck(processSessionContext()); }

void HangUpCheck(const SessionContext& context) {
  settings::TIniFile ini(context.paths->OptionsFile);
  if (!ini.readBool(keys::kOptions, keys::kHangUpAfterOp, false)) return;
  if (!dialUpAvailable()) return;
  if (ini.readBool(keys::kOptions, keys::kWaitBeforeHangup, true) && state().panel)
    StartHangUpCountdown();
  else
    HangUpNow(*context.errors);
}

void StartHangUpCountdown() {
  HangUpPanelView* panel = state().panel;
  if (!panel) return;
  panel->showPanel(true);
  // The tick below runs at once and takes 6 to 5, so the bar opens with 5 and the fifth timer tick
  // reaches 0.
  state().counter = 6;
  HangUpTimerTimer();
  // Read again, because the tick calls into the panel and the pointer may have changed by now.
  if (state().panel) state().panel->setTimerEnabled(true);
}

void CancelHangUpCountdown() {
  if (HangUpPanelView* panel = state().panel) {
    panel->showPanel(false);
    panel->setTimerEnabled(false);
  }
}

void HangUpTimerTimer() {
  HangUpPanelView* panel = state().panel;
  --state().counter;
  if (panel)
    panel->setCountText("Hanging up in " + std::to_string(state().counter) +
                        " seconds... (click to preserve connection)");
  // The bar is hidden and its timer stopped before HangUpNow, which has to wait for nmcli, so that
  // no further tick starts a second hang-up.
  if (state().counter <= 0) {
    CancelHangUpCountdown();
    HangUpNow();
  }
}

int hangUpCounter() { return state().counter; }

}  // namespace parlivo::mailops
