#pragma once
// What the mail sessions (retrieval, sending, preview) need from the rest of
// the program, as small interfaces: the main window's tray and status bar,
// the one-shot timers that drive a session step by step, and the mailboxes.
// The GUI implements them with its windows and the data module; parlivo-cli
// and the tests with their own.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/shell/pump.h"

namespace parlivo::store {
class TQDB;
class cPV3Message;
}  // namespace parlivo::store

namespace parlivo::mailops {

enum class LogColour { Black, Blue, Green, Red };

// Where a whole retrieval or sending run stands: message current of count
// (from 1; 0 before the first) and the octets done of the total (a total of
// 0 when it is not known).
struct OverallProgress {
  int64_t current = 0, count = 0;
  int64_t bytesDone = 0, bytesTotal = 0;
  // Of the octets when their total is known, else of the messages done.
  int percent() const {
    if (bytesTotal > 0) return static_cast<int>(std::min<int64_t>(100, bytesDone * 100 / bytesTotal));
    return count > 0 ? static_cast<int>(std::min<int64_t>(100, (current > 0 ? current - 1 : 0) * 100 / count))
                     : 0;
  }
};
// "message 60 of 200, 1.2 MB of 3.4 MB" (the octets of the total left out
// when it is not known).
inline std::string sizeText(int64_t bytes) {
  char buf[32];
  if (bytes < 1024)
    std::snprintf(buf, sizeof buf, "%lld bytes", static_cast<long long>(bytes));
  else if (bytes < 1024 * 1024)
    std::snprintf(buf, sizeof buf, "%.1f KB", bytes / 1024.0);
  else
    std::snprintf(buf, sizeof buf, "%.1f MB", bytes / (1024.0 * 1024.0));
  return buf;
}
inline std::string overallProgressText(const OverallProgress& p) {
  std::string text = "message " + std::to_string(p.current) + " of " + std::to_string(p.count) + ", " +
                     sizeText(p.bytesDone);
  if (p.bytesTotal > 0) text += " of " + sizeText(p.bytesTotal);
  return text;
}

// Tray pictures used by the sessions.
inline constexpr int kTrayIdle = 28;
inline constexpr int kTrayWorking = 29;
inline constexpr int kTrayNewMail = 30;
inline constexpr int kTrayError = 31;

// The main window as the sessions see it. Every call is made on the GUI thread.
class MainWindowLink {
 public:
  virtual ~MainWindowLink() = default;
  virtual void SetTrayState(int picture, const std::string& hint) = 0;
  // Panel 0 is the first status-bar panel, 1 the second.
  virtual void setStatusText(int panel, const std::string& text) = 0;
  virtual bool offlineMode() const = 0;
  // Asks whether to go online; true (and online) on Yes.
  virtual bool ConfirmGoOnline() = 0;
  // New mail has been announced (count: the unacknowledged total).
  virtual void newMailAnnounced(int /*count*/) {}
};

// The process-wide link. Never null: until a main window installs itself, a
// link that is online and shows nothing serves.
MainWindowLink& mainWindowLink();
void setMainWindowLink(MainWindowLink* link);

// New mail not yet acknowledged by the user; the main window clears it.
struct NewMailState {
  int count = 0;
  bool indicated = false;
};
NewMailState& newMailState();

// One-shot timers: run fn once after ms milliseconds on the GUI thread,
// unless the owner is gone by then.
class SessionTimers {
 public:
  virtual ~SessionTimers() = default;
  virtual void startTimer(int ms, std::function<void()> fn) = 0;
  // Waits ms milliseconds while letting events run (the "repaint, wait").
  virtual void pause(int ms) = 0;
  // The pump that blocking network and storage calls run while they wait
  // (none by default).
  virtual Pump eventPump() { return {}; }
};

// The mailboxes as the sessions use them (the data module implements it).
// Each call reports its own failure to the user and returns false / null.
class MailStore {
 public:
  virtual ~MailStore() = default;
  virtual store::TQDB* OpenMailbox(const std::string& path, const std::string& purpose) = 0;
  // Gives up one use; clears engine.
  virtual bool ReleaseMailbox(store::TQDB*& engine) = 0;
  // Stores the record under a new key (handed back in key).
  virtual bool AddMessage(store::TQDB& engine, const store::cPV3Message& msg, std::string& key) = 0;
  virtual bool FetchMessage(store::TQDB& engine, const std::string& key, bool withLists,
                            store::cPV3Message& msg) = 0;
  // Takes a record stored by AddMessage out again (before it was committed).
  virtual bool discardMessage(store::TQDB& engine, const std::string& key) = 0;
  // Writes the mailbox file as a close would, without closing.
  virtual bool checkpointMailbox(store::TQDB& engine) = 0;
  virtual std::string unsentMailboxPath() = 0;
  virtual std::string sentItemsMailboxPath() = 0;
};

}  // namespace parlivo::mailops
