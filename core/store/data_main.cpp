/*
 * Counts the uses of open mailboxes and runs the message operations on their engines. Opening
 * looks the normalised path up in the registry and either raises a use count or wires and opens a
 * new engine; releasing counts down and writes back at the last use. Message operations first
 * position the engine by key or index and then read, change or delete the item found there, so
 * that order matters. The folder tree and the observer are optional, and they hear of a change
 * only after the engine has accepted it.
 */
#include "core/store/data_main.h"

#include <chrono>
#include <exception>
#include <filesystem>

#include "core/settings/ini_file.h"
#include "core/settings/text_utils.h"
#include "core/shell/error_text.h"
#include "core/shell/logs.h"
#include "core/store/folder_tree.h"

namespace parlivo::store {

namespace {

// Positions of the ASCII letters of key, for trying its case variants.
std::vector<size_t> letterPositions(const std::string& key) {
  std::vector<size_t> out;
  for (size_t i = 0; i < key.size(); ++i) {
    const char c = key[i];
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) out.push_back(i);
  }
  return out;
}

// Expects an ASCII letter, as picked by letterPositions: whatever is not lower case gets 32 added,
// which is right only for A to Z.
char flipCase(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : static_cast<char>(c + 32);
}

// Case variants are tried one by one up to this many letters; a longer key
// in a case-sensitive file is compared against the key list instead.
constexpr size_t kMaxVariantLetters = 10;

}  // namespace

// The clock only varies the starting point of the random numbers. That a key is unused is
// established by keyInUse, not by the seed.
TDataMain::TDataMain(ErrorReporter* reporter)
    : m_reporter(reporter),
      m_random(static_cast<std::mt19937::result_type>(
          std::chrono::high_resolution_clock::now().time_since_epoch().count())) {}

TDataMain::~TDataMain() {
  m_current = nullptr;
  // Engines close (and write back) in their destructors.
  while (!m_registry.empty()) m_registry.remove(&m_registry.at(m_registry.size() - 1));
}

ErrorReporter& TDataMain::reporter() const { return m_reporter ? *m_reporter : shell::errorReporter(); }

void TDataMain::show(const std::string& message) const { reporter().ShowError(message); }

// Works on the text of the path and does not resolve symbolic links: "/m/x/../Work" becomes
// "/m/Work.QDB". An empty path is returned as it is, and when absolute() fails the path is used as
// given.
std::string TDataMain::registryPath(const std::string& path) {
  if (path.empty()) return path;
  std::string full = path;
  std::error_code ec;
  auto abs = std::filesystem::absolute(path, ec);
  if (!ec) full = abs.lexically_normal().string();
  if (std::filesystem::path(full).extension().empty()) full += ".QDB";
  return full;
}

// The name comparison also accepts a different engine object that has the same file open.
bool TDataMain::isCurrent(const TQDB& engine) const {
  return m_current && (m_current == &engine || m_current->FileName() == engine.FileName());
}

// ---------------------------------------------------------------- registry

bool TDataMain::OpenMailbox(const std::string& path, const std::string& purpose, TQDB*& engine) {
  engine = nullptr;
  const std::string key = registryPath(path);
  if (cRefData* entry = m_registry.find(key)) {
    if (entry->Closing) {
      show("The mailbox " + entry->Path + " is being closed; please try again in a moment");
      return false;
    }
    ++entry->UseCount;
    engine = entry->Engine.get();
    return true;
  }
  // The local pointer owns the engine until the open has succeeded, so an exception from
  // setFileName destroys it and leaves the registry untouched.
  auto db = std::make_unique<TQDB>();
  try {
    // Pumps, progress and password callback are attached before setFileName, so that they are
    // available while the file is being opened.
    wireEngine(*db);
    db->OnDemandPassword = [this](TQDB& sender, std::string& password) {
      password = AskMailboxPassword(sender);
    };
    db->setFileName(path);
  } catch (const std::exception& e) {
    show(e.what());
    return false;
  }
  auto entry = std::make_unique<cRefData>();
  // The name the engine settled on becomes the key. registryPath must produce the same text, or a
  // later open would not find this entry and would create a second engine for the file.
  entry->Path = db->FileName();
  entry->Purpose = purpose;
  entry->UseCount = 1;
  entry->Engine = std::move(db);
  engine = m_registry.add(std::move(entry)).Engine.get();
  return true;
}

bool TDataMain::ReleaseMailbox(TQDB*& engine, bool force, bool* closed) {
  if (closed) *closed = false;
  if (!engine) return false;
  cRefData* entry = m_registry.findEngine(engine);
  if (!entry) {
    show("Error finalizing QDB\rThe mailbox " + engine->FileName() + " is not open");
    return false;
  }
  // With UseCount 2 this release leaves 1 and the file stays open; the caller's pointer is not
  // cleared and *closed stays false. With UseCount 1, or with force at whatever count, the
  // write-back below follows.
  if (entry->UseCount - 1 >= 1 && !force) {
    --entry->UseCount;
    return true;
  }
  try {
    // Written back before the entry goes: when this fails the mailbox stays
    // registered and open with its changes, so they are not lost.
    entry->Closing = true;
    entry->Engine->Close();
  } catch (const EQDBAborted&) {
    entry->Closing = false;
    return false;  // the program is closing and stopped the pack; the file is as it was
  } catch (const std::exception& e) {
    // UseCount was not lowered on this path, so the caller still holds its use and can release
    // again. Clearing Closing lets others open the mailbox once more.
    entry->Closing = false;
    show(std::string("Error finalizing QDB\r") + e.what());
    return false;
  }
  // Must come before remove(), which frees the engine and would leave m_current dangling.
  if (m_current == entry->Engine.get()) m_current = nullptr;
  m_registry.remove(entry);
  engine = nullptr;
  if (closed) *closed = true;
  return true;
}

void TDataMain::CloseAllMailboxes() {
  // Collected beforehand because every successful release erases an entry and shifts the indexes
  // of those behind it.
  std::vector<TQDB*> engines;
  for (size_t i = 0; i < m_registry.size(); ++i) engines.push_back(m_registry.at(i).Engine.get());
  for (TQDB* e : engines) {
    // ReleaseMailbox clears the pointer it is given, so it gets a copy.
    TQDB* ref = e;
    ReleaseMailbox(ref, true);
  }
}

bool TDataMain::SetCurrentMailbox(const std::string& path) {
  // The old mailbox stops being current even when its release fails. Choosing the mailbox that is
  // already current releases it first too, so without another user it is closed and opened again.
  if (m_current) {
    TQDB* old = m_current;
    m_current = nullptr;
    ReleaseMailbox(old, false);
  }
  TQDB* engine = nullptr;
  const bool ok = OpenMailbox(path, kPurposeDataModule, engine);
  // Null after a failed open, so then no mailbox is current.
  m_current = engine;
  return ok;
}

bool TDataMain::ReleaseCurrentMailbox() {
  if (!m_current) return false;
  TQDB* ref = m_current;
  const bool ok = ReleaseMailbox(ref, false);
  // Cleared after a failed write-back as well; the entry then stays registered, and
  // CloseAllMailboxes can try it again.
  m_current = nullptr;
  return ok;
}

std::string TDataMain::CurrentMailboxPath() const {
  return m_current ? m_current->FileName() : std::string();
}

// ---------------------------------------------------------------- messages

bool TDataMain::FetchMessage(TQDB& engine, const std::string& key, int position, bool withLists,
                             cPV3Message& msg) {
  try {
    if (position == -1) {
      if (!engine.FindKey(key)) return false;
    } else {
      engine.setItemIndex(position);
    }
    // Thrown into the handler below, so a record that cannot be read is reported with the same
    // text as an engine error, while a missing key returned quietly above.
    if (!ReadMessageItem(engine, withLists, msg)) throw EQDBIndexError::invalidFile(engine.FileName());
    return true;
  } catch (const std::exception& e) {
    show(std::string("Error fetching item\r") + e.what());
    return false;
  }
}

bool TDataMain::keyInUse(TQDB& engine, const std::string& key) {
  if (!engine.caseSensitive()) return engine.FindKey(key);
  // A case-sensitive file compares exactly; a key that differs only in
  // case still counts as used.
  const std::vector<size_t> letters = letterPositions(key);
  // Every letter doubles the number of lookups. "PV35Msg_123" has 5 letters and needs at most 32,
  // ten letters need 1024; beyond that one pass over all keys is used.
  if (letters.size() > kMaxVariantLetters) {
    std::vector<std::string> keys;
    engine.GetKeys(keys);
    for (const auto& k : keys)
      if (settings::sameText(k, key)) return true;
    return false;
  }
  std::string variant = key;
  // Each bit of mask decides whether one letter is flipped, and mask 0 tries the key as given. For
  // "ab1" the order is ab1, Ab1, aB1, AB1. A key without letters gets a single lookup.
  for (uint32_t mask = 0; mask < (1u << letters.size()); ++mask) {
    for (size_t b = 0; b < letters.size(); ++b) {
      const char c = key[letters[b]];
      variant[letters[b]] = (mask & (1u << b)) ? flipCase(c) : c;
    }
    if (engine.FindKey(variant)) return true;
  }
  return false;
}

std::string TDataMain::GenerateMessageKey(TQDB& engine, const std::string& prefix,
                                          const std::string& suggestedKey) {
  // Lookups move the current item; callers keep their place.
  const int count = engine.Count();
  const int saved = engine.ItemIndex();
  // Does nothing when there was no current item or when the saved index no longer exists.
  auto restore = [&] {
    if (count > 0 && saved >= 0 && saved < engine.Count()) engine.setItemIndex(saved);
  };
  if (!suggestedKey.empty() && !keyInUse(engine, suggestedKey)) {
    restore();
    return suggestedKey;
  }
  std::uniform_int_distribution<int> draw(0, kMessageKeyRandomRange - 1);
  for (long long attempt = 0;; ++attempt) {
    // With a draw of 4200, attempt 0 and 37 messages the number is 4237. The draw is repeated each
    // round, but n is never below attempt + count, so the growing attempt finally passes every
    // number in use and the loop ends.
    const long long n = draw(m_random) + attempt + count;
    std::string candidate = prefix + std::to_string(n);
    if (!keyInUse(engine, candidate)) {
      restore();
      return candidate;
    }
  }
}

void TDataMain::noteUnreadAdded(const TQDB& engine) {
  if (!m_tree) return;
  TFolderNode* node = nullptr;
  // A mailbox without a node in the tree is not an error; there is simply no count to raise.
  if (!m_tree->FindMailboxNode(engine.FileName(), node)) return;
  m_tree->AddToUnreadCount(node, 1);
  m_tree->makeNodeVisible(node);
}

bool TDataMain::AddMessage(TQDB& engine, const cPV3Message& msg, const std::string& suggestedKey,
                           std::string* key) {
  std::string chosen;
  try {
    const std::string bytes = WriteMessageItem(msg);
    chosen = GenerateMessageKey(engine, std::string(kMessageKeyPrefix), suggestedKey);
    // Set before the record is stored, so the caller may find a key here even when the result is
    // false.
    if (key) *key = chosen;
    engine.Add(bytes, chosen);
  } catch (const std::exception& e) {
    show(std::string("Error adding message key!\r") + e.what());
    return false;
  }
  if (!msg.IsRead) noteUnreadAdded(engine);
  if (m_observer && isCurrent(engine)) {
    m_observer->AddMessageRow(msg, chosen);
    m_observer->UpdateMessageTotals();
  }
  return true;
}

bool TDataMain::ReplaceMessage(TQDB& engine, const std::string& key, bool refresh, const cPV3Message& msg) {
  try {
    // FindKey makes the record the current item, and Change then overwrites the current item;
    // nothing may move the position in between.
    if (!engine.FindKey(key)) return false;
    engine.Change(WriteMessageItem(msg));
  } catch (const std::exception& e) {
    show(shell::errorWhile(e.what(), "modifying message!"));
    return false;
  }
  if (refresh && m_observer && isCurrent(engine)) m_observer->refreshFocusedFolder();
  return true;
}

// Changes the mailbox only. The unread count and the message list are left to the caller, as
// discardAddedMessage shows.
bool TDataMain::DeleteMessage(TQDB& engine, const std::string& key) {
  try {
    if (!engine.FindKey(key)) return false;
    engine.Delete();
    return true;
  } catch (const std::exception& e) {
    show(std::string("'") + e.what() + "' has occured when deleting an email.");
    return false;
  }
}

bool TDataMain::discardAddedMessage(TQDB& engine, const std::string& key) {
  cPV3Message msg;
  // Read before the deletion, because IsRead decides below whether the unread count goes down and
  // the record is gone by then.
  if (!FetchMessage(engine, key, -1, false, msg)) return false;
  if (!DeleteMessage(engine, key)) return false;
  TFolderNode* node = nullptr;
  if (!msg.IsRead && m_tree && m_tree->FindMailboxNode(engine.FileName(), node))
    m_tree->AddToUnreadCount(node, -1);
  if (m_observer && isCurrent(engine)) m_observer->refreshFocusedFolder();
  return true;
}

bool TDataMain::TransferMessage(TQDB& source, TQDB& target, bool refresh, bool move, const std::string& key) {
  try {
    cPV3Message msg;
    if (!FetchMessage(source, key, -1, true, msg)) return false;
    // The old key is just a suggestion: when the target already uses it, the copy gets a generated
    // one.
    bool ok = AddMessage(target, msg, key, nullptr);
    if (move) {
      // The source record goes only after the copy was stored, so a failed add cannot lose the
      // message. If the deletion fails, the message is in both mailboxes and the result is false.
      ok = ok && DeleteMessage(source, key);
      if (refresh && m_observer && isCurrent(source)) m_observer->refreshFocusedFolder();
    }
    msg.Release();
    return ok;
  } catch (const std::exception& e) {
    show(shell::errorWhile(e.what(), "moving a message."));
    return false;
  }
}

bool TDataMain::MoveSingleMessage(const std::string& sourcePath, const std::string& targetPath, bool move,
                                  const std::string& key) {
  TQDB* source = nullptr;
  TQDB* target = nullptr;
  bool ok = false;
  try {
    // The target is opened only after the source. A failed open leaves its pointer null, so the
    // releases below give back exactly the uses obtained here. If both paths name one mailbox, its
    // count rises twice and falls twice.
    const bool openedSource = OpenMailbox(sourcePath, kPurposeMoveSingleMessage, source);
    const bool openedTarget = openedSource && OpenMailbox(targetPath, kPurposeMoveSingleMessage, target);
    if (openedSource && openedTarget) ok = TransferMessage(*source, *target, true, move, key);
  } catch (const std::exception& e) {
    show(shell::errorWhile(e.what(), "moving a single message."));
    ok = false;
  }
  // A last release writes the file back, so ok can become false although the transfer worked. The
  // target goes first, so its copy is written before the deletion in the source when both are last
  // uses.
  if (target && !ReleaseMailbox(target, false)) ok = false;
  if (source && !ReleaseMailbox(source, false)) ok = false;
  return ok;
}

bool TDataMain::EmptyMailbox(TQDB& engine) {
  try {
    // Deleted from the end: the same result as deleting item 0 each time,
    // without moving the whole index on every delete.
    for (int n = engine.Count(); n > 0; --n) {
      engine.setItemIndex(n - 1);
      engine.Delete();
      // Lets window events run at item numbers divisible by 256; with 600 messages that is at 512
      // and at 256.
      if ((n & 255) == 0) runPump(m_pump);
    }
    engine.Compress();
  } catch (const std::exception& e) {
    // Messages deleted before the exception stay deleted, while the tree's count and the message
    // view are not updated.
    show(shell::errorWhile(e.what(), "empty a mailbox."));
    return false;
  }
  if (m_tree) {
    TFolderNode* node = nullptr;
    if (m_tree->FindMailboxNode(engine.FileName(), node)) m_tree->setUnreadCount(node, 0);
  }
  if (m_observer && isCurrent(engine)) m_observer->ClearMessageView();
  return true;
}

std::string TDataMain::AskMailboxPassword(TQDB& engine) {
  if (!m_prompt) return std::string();
  // "/m/Work.QDB" gives the caption "Work - password". displayUtf8 keeps the caption valid UTF-8
  // whatever bytes the file name holds.
  const std::string name = std::filesystem::path(engine.FileName()).filename().string();
  const std::string caption = displayUtf8(settings::FileNameWithoutExt(name)) + " - password";
  std::string password = m_prompt->askPassword(caption);
  if (password.size() > 255) password.resize(255);
  return password;
}

// ---------------------------------------------------------------- durability

void TDataMain::wireEngine(TQDB& engine) {
  engine.setPump(m_pump);
  engine.setFlushPump(m_flushPump);
  if (m_packProgress) {
    TQDB* raw = &engine;
    engine.setPackProgress(
        [this, raw](int64_t done, int64_t total) { m_packProgress(raw->FileName(), done, total); });
  } else {
    // An engine may be wired again after progress was switched off; its earlier callback would
    // then call an empty m_packProgress, which throws.
    engine.setPackProgress({});
  }
}

void TDataMain::setFlushPump(Pump pump) {
  m_flushPump = std::move(pump);
  for (size_t i = 0; i < m_registry.size(); ++i) m_registry.at(i).Engine->setFlushPump(m_flushPump);
}

void TDataMain::setPackProgress(PackProgress progress) {
  m_packProgress = std::move(progress);
  // wireEngine sets the pumps again as well, so a pump given to setPump after a mailbox was opened
  // reaches that mailbox here.
  for (size_t i = 0; i < m_registry.size(); ++i) wireEngine(*m_registry.at(i).Engine);
}

bool TDataMain::anyMailboxBusy() const {
  for (size_t i = 0; i < m_registry.size(); ++i)
    if (m_registry.at(i).Engine->busy()) return true;
  return false;
}

bool TDataMain::abortPacks() {
  bool any = false;
  for (size_t i = 0; i < m_registry.size(); ++i) {
    TQDB& engine = *m_registry.at(i).Engine;
    if (engine.packing()) {
      engine.abortPack();
      any = true;
    }
  }
  return any;
}

bool TDataMain::checkpointMailbox(TQDB& engine) {
  if (engine.busy()) return false;
  try {
    engine.checkpoint();
    // A success here also lets the idle checkpoint report this mailbox again. Failures of this
    // explicit checkpoint are shown every time.
    if (cRefData* entry = m_registry.findEngine(&engine)) entry->IdleFailureReported = false;
    return true;
  } catch (const EQDBAborted&) {
    return false;  // the program is closing and asked for it
  } catch (const std::exception& e) {
    show(shell::errorWhile(e.what(), "saving the mailbox " + engine.FileName() + "."));
    return false;
  }
}

bool TDataMain::checkpointModifiedMailboxes() {
  bool allOk = true;
  // The pump runs inside a checkpoint, and a command may close a mailbox
  // then: each engine is looked up again before it is used.
  std::vector<TQDB*> engines;
  for (size_t i = 0; i < m_registry.size(); ++i) engines.push_back(m_registry.at(i).Engine.get());
  for (TQDB* engine : engines) {
    cRefData* entry = m_registry.findEngine(engine);
    // findEngine compares addresses without touching the engine, so it may be asked about one
    // already freed. The entry test must stay in front of the call on engine.
    if (!entry || !engine->hasUnsavedChanges()) continue;
    // Being written further up the stack: the next idle checkpoint takes it.
    if (engine->busy()) {
      allOk = false;
      continue;
    }
    try {
      engine->checkpoint();
      entry = m_registry.findEngine(engine);
      if (entry) entry->IdleFailureReported = false;
    } catch (const EQDBAborted&) {
      allOk = false;  // stopped because the program closes
    } catch (const std::exception& e) {
      allOk = false;
      entry = m_registry.findEngine(engine);
      if (entry && !entry->IdleFailureReported) {
        entry->IdleFailureReported = true;
        show(shell::errorWhile(e.what(), "saving the mailbox " + engine->FileName() + "."));
      }
    }
  }
  return allOk;
}

}  // namespace parlivo::store
