#pragma once
// How the data module reaches the main window's message list. The main
// window implements it; tests record the calls. Every call is made on the
// GUI thread from inside a data-module operation, after the mailbox change
// it reports; an implementation must not throw.
//
// Making a node visible and unread counts do not go through here: they are
// changes of the folder tree model (folder_tree.h), which the tree view
// observes.
#include <string>

namespace parlivo::store {

class cPV3Message;

class DataObserver {
 public:
  virtual ~DataObserver() = default;
  // A message was added to the current mailbox: append a row for it. When
  // it is the list's only row, select and focus it and show it.
  virtual void AddMessageRow(const cPV3Message& msg, const std::string& key) = 0;
  // Refresh the totals (messages, unread) shown for the current mailbox.
  virtual void UpdateMessageTotals() = 0;
  // The current mailbox was emptied: clear the list and the message view,
  // keeping the title.
  virtual void ClearMessageView() = 0;
  // Re-run the folder-change handling for the focused folder node, which
  // reloads the list of the current mailbox.
  virtual void refreshFocusedFolder() = 0;
};

// Answers the engine's demand for the password of a protected mailbox.
// The UI shows TfrmPasswordPrompt; tests answer from a script.
class MailboxPasswordPrompt {
 public:
  virtual ~MailboxPasswordPrompt() = default;
  // caption: the window caption ("<mailbox> - password"). Returns the typed
  // text, or an empty text when the user cancelled.
  virtual std::string askPassword(const std::string& caption) = 0;
};

}  // namespace parlivo::store
