#pragma once
// The main window's commands on messages and mailboxes, without the screen.
// The window gathers the selection and shows the outcome; what happens to
// the records, the mailbox files and the unread counts of the folder tree
// is decided here, so it can be tested on real files.
//
// Every function reports storage failures the way the data module does
// (through its error reporter) and leaves out what failed; none throws.
#include <string>
#include <vector>

namespace parlivo::store {
class TDataMain;
class TFolderNode;
class TFolderTree;
class TQDB;
}  // namespace parlivo::store

namespace parlivo::view {

// A selected message as the list shows it.
struct cSelectedMessage {
  std::string Key;
  bool Unread = false;
};

// The messages a command moved, erased or marked, in the order given, and
// how many of the moved or erased ones were unread.
struct cMessagesDone {
  std::vector<std::string> Keys;
  int Unread = 0;
};

// Copies or moves messages from source into target. A move takes each moved
// message out of source and lowers the unread count of sourceNode (null:
// none to keep) by the unread ones among them; target's count rises as the
// data module adds them. A message that fails stays where it was and is
// left out of the result.
cMessagesDone transferMessages(store::TDataMain& data, store::TFolderTree& tree,
                               store::TFolderNode* sourceNode, store::TQDB& source, store::TQDB& target,
                               bool move, const std::vector<cSelectedMessage>& messages);

// The Delete command. In Trash (node is the tree's Trash) the messages are
// erased for good; anywhere else they move to Trash. False, with nothing
// changed, when Trash is needed and cannot be opened.
bool deleteMessages(store::TDataMain& data, store::TFolderTree& tree, store::TFolderNode* node,
                    store::TQDB& db, const std::vector<cSelectedMessage>& messages, cMessagesDone& done);

// A message whose read mark the list should show anew.
struct cMarkedMessage {
  std::string Key;
  bool IsHTML = false;
};

// Marks the messages of keys read or unread. Every message that could be
// read back is returned (its list icon follows the mark); the unread count
// of node (null: none) changes by the records actually rewritten.
std::vector<cMarkedMessage> markMessages(store::TDataMain& data, store::TFolderTree& tree,
                                         store::TFolderNode* node, store::TQDB& db,
                                         const std::vector<std::string>& keys, bool read);

// Empties the tree's Trash. False when it cannot be opened; *wasCurrent
// tells whether Trash was the mailbox shown.
bool EmptyTrash(store::TDataMain& data, store::TFolderTree& tree, bool* wasCurrent);

// Compresses a mailbox (its pump runs meanwhile). Empty, or the message to
// show. A compression stopped by closing the program throws EQDBAborted.
std::string compressMailbox(store::TQDB& db);

// The outcome of moving a mailbox node into another folder.
struct cMailboxMove {
  store::TFolderNode* Moved = nullptr;  // the node at its new place; null when it stayed
  std::string Error;                    // the message to show when it stayed
  bool Released = false;                // the current mailbox was let go (the list must load again)
};

// Moves the file of the mailbox node dragged into folder target, never over
// an existing file, and gives it a new node there with its unread count. A
// name already used by a mailbox of target refuses the move. A mailbox that
// was never opened has no file and moves by its node alone.
cMailboxMove moveMailboxNode(store::TDataMain& data, store::TFolderTree& tree, store::TFolderNode* dragged,
                             store::TFolderNode* target);

// Renames a mailbox (its file in its folder) or a folder (its directory) to
// caption, never over an existing one, and updates the node's path. Empty,
// or the message to show; the node keeps its path then. The caption must
// have passed CheckNodeName.
std::string renameMailboxNode(store::TDataMain& data, store::TFolderTree& tree, store::TFolderNode* node,
                              const std::string& caption);
std::string renameFolderNode(store::TDataMain& data, store::TFolderTree& tree, store::TFolderNode* node,
                             const std::string& caption);

// The captions of parent's children of kind (a store::kFolderKind*),
// leaving out self: the names a new or renamed node must not take.
std::vector<std::string> siblingCaptions(const store::TFolderNode* parent, int kind,
                                         const store::TFolderNode* self);

// Whether path lies at or below folder (a folder path ends with "/").
bool pathBelow(const std::string& path, const std::string& folder);

}  // namespace parlivo::view
