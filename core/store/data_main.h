#pragma once
// TDataMain, the data module: owns every open mailbox engine through the
// registry (cRefList) with use counts, keeps the current mailbox (the one
// the main window shows), and offers the message-level operations that the
// rest of the program uses.
//
// Ownership: engines are owned by the registry; the TQDB* handed out stays
// valid until the release that closes it (the last use, or a forced one).
// The folder tree, observer and password prompt are not owned and must
// outlive the module or be unset first.
//
// Failures: every operation catches its own exceptions, reports them once
// through the ErrorReporter (the process-wide one by default) with its own
// text, and returns false; none throws. A missing key is not reported.
//
// Durability: changes reach the mailbox file when its last user releases
// it, at CheckpointMailbox, and at the idle checkpoint. A release whose
// write-back fails keeps the mailbox registered and open with all its
// changes, so nothing is lost and a later release or checkpoint may retry.
//
// GUI thread only. The pump given is set on every engine opened, so long
// storage operations let pending window events run; so are the flush pump
// (run while a write waits for the disk, when the engine refuses changes)
// and the pack progress.
#include <cstdint>
#include <functional>
#include <random>
#include <string>

#include "core/shell/error_reporter.h"
#include "core/shell/pump.h"
#include "core/store/cref_list.h"
#include "core/store/data_observer.h"
#include "core/store/pv3_message.h"

namespace parlivo::store {

class TFolderTree;

// The purpose tags of the openers inside the store.
inline constexpr const char* kPurposeDataModule = "DataModule";
inline constexpr const char* kPurposeMoveSingleMessage = "MoveSingleMessage";

// Upper bound (exclusive) of the random part of a generated key.
inline constexpr int kMessageKeyRandomRange = 25000;

class TDataMain {
 public:
  // DataModuleCreate: empty registry, no current mailbox.
  explicit TDataMain(ErrorReporter* reporter = nullptr);
  // DataModuleDestroy: closes whatever is still registered (write-back
  // failures are swallowed then; call CloseAllMailboxes first to see them).
  ~TDataMain();
  TDataMain(const TDataMain&) = delete;
  TDataMain& operator=(const TDataMain&) = delete;

  void setFolderTree(TFolderTree* tree) { m_tree = tree; }
  void setObserver(DataObserver* observer) { m_observer = observer; }
  void setPasswordPrompt(MailboxPasswordPrompt* prompt) { m_prompt = prompt; }
  void setPump(Pump pump) { m_pump = std::move(pump); }
  // Both also reach the mailboxes already open.
  void setFlushPump(Pump pump);
  // Told of the progress of a pack of one mailbox (see TQDB::setPackProgress).
  using PackProgress = std::function<void(const std::string& path, int64_t done, int64_t total)>;
  void setPackProgress(PackProgress progress);
  // Some registered mailbox is being written (from inside a pump).
  bool anyMailboxBusy() const;
  // Stops every running pack (TQDB::abortPack); true when one ran.
  bool abortPacks();

  // The path in the form the engine keeps as its FileName (absolute,
  // normalised, ".QDB" added when it has no extension): the registry key.
  static std::string registryPath(const std::string& path);

  // Shares the registered engine of path or opens the file (creating an
  // empty one when missing). On failure engine is null, the error is shown
  // alone, nothing is registered and the file is left as it was.
  bool OpenMailbox(const std::string& path, const std::string& purpose, TQDB*& engine);
  // Gives up one use; the last one, or force, writes the file back, frees
  // the engine, clears engine and sets *closed. Shows "Error finalizing QDB"
  // on failure.
  bool ReleaseMailbox(TQDB*& engine, bool force, bool* closed = nullptr);
  // One forced release of every entry registered at the call.
  void CloseAllMailboxes();

  bool SetCurrentMailbox(const std::string& path);
  bool ReleaseCurrentMailbox();
  std::string CurrentMailboxPath() const;
  // Null when no mailbox is current.
  TQDB* currentMailbox() const { return m_current; }

  // Reads a record by key (position -1) or by item position.
  bool FetchMessage(TQDB& engine, const std::string& key, int position, bool withLists, cPV3Message& msg);
  // Stores msg under GenerateMessageKey(engine, "PV35Msg_", suggested);
  // *key receives the key used. Keeps the folder tree's unread count and
  // the main window's list in step.
  bool AddMessage(TQDB& engine, const cPV3Message& msg, const std::string& suggestedKey, std::string* key);
  bool ReplaceMessage(TQDB& engine, const std::string& key, bool refresh, const cPV3Message& msg);
  bool DeleteMessage(TQDB& engine, const std::string& key);
  // Takes a record that AddMessage stored out again, undoing what that
  // showed: the unread count it raised and, in the current mailbox, its row.
  bool discardAddedMessage(TQDB& engine, const std::string& key);
  bool TransferMessage(TQDB& source, TQDB& target, bool refresh, bool move, const std::string& key);
  bool MoveSingleMessage(const std::string& sourcePath, const std::string& targetPath, bool move,
                         const std::string& key);
  // Deletes every message, packs (compression stays on), sets the node's
  // unread count to 0 and clears the view when it is the current mailbox.
  bool EmptyMailbox(TQDB& engine);
  // A key the mailbox does not use (ASCII case folded): the suggested one
  // when free, else prefix + decimal(r + attempt + Count). Costs a few
  // bisection searches, not a read of the key list. Throws the engine's
  // errors (no file open).
  std::string GenerateMessageKey(TQDB& engine, const std::string& prefix, const std::string& suggestedKey);
  // The engine's OnDemandPassword: asks the prompt with the caption
  // "<file name without extension> - password"; empty without a prompt.
  std::string AskMailboxPassword(TQDB& engine);

  // Writes the mailbox file exactly as a close would, keeping it open; when
  // this returns true every change made so far survives a crash. False,
  // without a message, while the mailbox is being written from further up
  // (called from inside its pump): the caller tries again later.
  bool checkpointMailbox(TQDB& engine);
  // The idle checkpoint: checkpoints every registered mailbox with unsaved
  // changes. A failing mailbox is reported once until it succeeds again.
  // Returns false when any failed.
  bool checkpointModifiedMailboxes();

  const cRefList& registry() const { return m_registry; }

 private:
  ErrorReporter& reporter() const;
  void show(const std::string& message) const;
  bool isCurrent(const TQDB& engine) const;
  bool keyInUse(TQDB& engine, const std::string& key);
  void noteUnreadAdded(const TQDB& engine);
  void wireEngine(TQDB& engine);

  ErrorReporter* m_reporter;
  TFolderTree* m_tree = nullptr;
  DataObserver* m_observer = nullptr;
  MailboxPasswordPrompt* m_prompt = nullptr;
  Pump m_pump;
  Pump m_flushPump;
  PackProgress m_packProgress;
  cRefList m_registry;
  TQDB* m_current = nullptr;
  std::mt19937 m_random;
};

}  // namespace parlivo::store
