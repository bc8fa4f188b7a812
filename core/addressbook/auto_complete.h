#pragma once
// Address completion: the list of candidates, its background loader and the
// completion of the last address of an address line.
//
// The list holds, for every group in list order and every contact of the
// group's file in file order: the "email" value and then
// name + " <" + email + ">", then the same for "SecondaryEmail" (each pair
// only when the address is not empty). Duplicates stay; the first match in
// this order wins.
#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace parlivo::addressbook {

// Builds the list from the given contact files. When stop becomes true the
// build ends early and returns what it has.
std::vector<std::string> buildCompletionList(const std::vector<std::string>& contactFiles,
                                             const std::atomic<bool>* stop = nullptr);

// The background loader of one composition window. It starts at once on a
// thread of its own at idle priority and reads only the files it was given
// (a copy taken on the GUI thread) and touches no window.
//
// The list is published once: it is written completely, then the ready mark
// is set with release ordering; Ready() reads it with acquire ordering, so
// a caller that sees true may read List() without a lock. List() must not be
// called before Ready() is true.
//
// Destruction asks the thread to stop and waits for it: a window that closes
// while a large address book is still being read does not wait for the
// whole read (the list then never becomes ready). Not copyable.
class cAutoCompleteListLoader {
 public:
  explicit cAutoCompleteListLoader(std::vector<std::string> contactFiles);
  ~cAutoCompleteListLoader();
  cAutoCompleteListLoader(const cAutoCompleteListLoader&) = delete;
  cAutoCompleteListLoader& operator=(const cAutoCompleteListLoader&) = delete;

  // A loader over the files of the current group list.
  static std::vector<std::string> currentGroupFiles();

  bool Ready() const { return m_ready.load(std::memory_order_acquire); }
  const std::vector<std::string>& List() const { return m_list; }
  // Asks the thread to end early; the list does not become ready then,
  // unless it already was.
  void stop() { m_stop.store(true, std::memory_order_relaxed); }
  // Waits for the thread to end.
  void wait();

 private:
  void run();

  std::vector<std::string> m_files;
  std::vector<std::string> m_list;
  std::atomic<bool> m_ready{false};
  std::atomic<bool> m_stop{false};
  std::thread m_thread;
};

// The result of completing an address line.
struct cCompletion {
  bool matched = false;
  std::string text;       // the new line: head + entry
  size_t caretBytes = 0;  // head + typed part, in bytes of text
  // Where the caret goes and what is selected: from caretBytes to the end
  // of text. (The typed part and the entry's start differ only in ASCII
  // case, so they have the same length in bytes and in characters.)
};

// Completes the last address of line from list: the typed part is what
// follows the last "," with leading blanks removed (the whole line without
// a comma); the first entry that begins with it (ASCII case folded) wins.
cCompletion completeAddress(const std::string& line, const std::vector<std::string>& list);

// Windows virtual-key numbers of the keys whose release never starts a
// completion: Backspace, Clear, Enter, Shift, Ctrl, Alt, Caps Lock, Home,
// the four arrows, Delete and the left/right Shift and Ctrl keys.
bool keyTriggersCompletion(int virtualKey);

}  // namespace parlivo::addressbook
