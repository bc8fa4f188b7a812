#pragma once
// The folder tree of the mail folder: the root "Parlivo Mail", the five
// special mailboxes, and every "*.pvm" mailbox and "*.FLD" folder found on
// disk below the mail folder, each node carrying a cFolderInfo record. The
// path index finds a mailbox's node from its file path (ASCII case folded).
//
// This is the model only; the main window shows it through a view adapter
// that listens as a FolderTreeObserver. The tree owns its nodes; a node
// lives until it is removed (RemoveNode) or the tree is rebuilt or
// destroyed, and observers are told before either happens.
//
// Paths are byte strings exactly as on disk (they may be invalid UTF-8 and
// still open); captions are UTF-8 for display, with every invalid byte
// shown as U+FFFD.
//
// Failures are reported through the ErrorReporter given at construction
// (the process-wide one by default) with the texts of each routine; none
// throws. GUI thread only.
#include <cstddef>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/shell/error_reporter.h"

namespace parlivo::store {

// Kinds of node, as stored in cFolderInfo::Kind.
inline constexpr int kFolderKindRoot = 0;
inline constexpr int kFolderKindFolder = 1;
inline constexpr int kFolderKindMailbox = 2;

// Tree icons.
inline constexpr int kIconRoot = 0;
inline constexpr int kIconInbox = 1;
inline constexpr int kIconUnsent = 2;
inline constexpr int kIconSentItems = 3;
inline constexpr int kIconUnfinished = 4;
inline constexpr int kIconTrash = 5;
inline constexpr int kIconMailbox = 6;
inline constexpr int kIconFolder = 7;

inline constexpr const char* kRootCaption = "Parlivo Mail";
inline constexpr const char* kMailboxExtension = ".pvm";
inline constexpr const char* kFolderExtension = ".FLD";

// The special mailboxes in tree order; their file is the caption + ".pvm"
// directly in the mail folder.
enum class SpecialMailbox { Inbox = 0, Unsent, SentItems, Unfinished, Trash };
inline constexpr int kSpecialMailboxCount = 5;
const char* specialMailboxCaption(SpecialMailbox which);

struct cFolderInfo {
  int Kind = kFolderKindRoot;
  int UnreadCount = 0;
  // Mailbox: the file's full path. Folder or root: the directory with "/".
  std::string Path;
};

class TFolderNode {
 public:
  TFolderNode(const TFolderNode&) = delete;
  TFolderNode& operator=(const TFolderNode&) = delete;

  const std::string& caption() const { return m_caption; }
  int icon() const { return m_icon; }
  // The record; null only for a node made without one (never by this tree).
  cFolderInfo* info() { return m_info.get(); }
  const cFolderInfo* info() const { return m_info.get(); }
  TFolderNode* parent() const { return m_parent; }
  size_t childCount() const { return m_children.size(); }
  TFolderNode* child(size_t i) const { return m_children[i].get(); }
  // Position among the parent's children (0 for the root).
  size_t row() const;
  bool expanded() const { return m_expanded; }
  // Unread count above 0 (an absent record counts as 0).
  bool bold() const { return m_info && m_info->UnreadCount > 0; }

 private:
  friend class TFolderTree;
  TFolderNode() = default;
  std::string m_caption;
  int m_icon = 0;
  std::unique_ptr<cFolderInfo> m_info;
  TFolderNode* m_parent = nullptr;
  std::vector<std::unique_ptr<TFolderNode>> m_children;
  bool m_expanded = false;
};

// What a view hears. The "about to" calls come before the tree changes, the
// others after, so an item model can bracket its own notifications.
class FolderTreeObserver {
 public:
  virtual ~FolderTreeObserver() = default;
  // The whole tree is about to be replaced / has been built anew.
  virtual void treeAboutToReset() {}
  virtual void treeReset() {}
  virtual void nodeAboutToBeAdded(TFolderNode& /*parent*/, size_t /*row*/) {}
  virtual void nodeAdded(TFolderNode& /*node*/) {}
  // The node and its descendants are about to be deleted.
  virtual void nodeAboutToBeRemoved(TFolderNode& /*node*/) {}
  virtual void nodeRemoved(TFolderNode& /*parent*/, size_t /*row*/) {}
  // Caption, icon, path or unread count (and so boldness) changed.
  virtual void nodeChanged(TFolderNode& /*node*/) {}
  // The node was expanded (to make a child visible).
  virtual void nodeExpanded(TFolderNode& /*node*/) {}
};

class TFolderTree {
 public:
  explicit TFolderTree(ErrorReporter* reporter = nullptr);
  ~TFolderTree();
  TFolderTree(const TFolderTree&) = delete;
  TFolderTree& operator=(const TFolderTree&) = delete;

  // Not owned; must outlive the tree or be removed first.
  void addObserver(FolderTreeObserver* observer);
  void removeObserver(FolderTreeObserver* observer);

  // Builds the tree of mailFolder (with or without a final "/"); bolded
  // holds the mailbox paths whose unread count starts at 1. Unreadable
  // directories add no nodes; a directory reached twice (a link cycle) is
  // scanned only once.
  void BuildFolderTree(const std::string& mailFolder, const std::vector<std::string>& bolded);
  // The same, from the mail folder of shell::paths() and the key names of
  // "BoldedFolders" in the options file.
  void BuildFolderTree();
  // Rewrites "BoldedFolders" of the options file with the path of every
  // mailbox whose unread count is above 0. False after reporting a failure.
  bool SaveBoldedFolders();
  bool SaveBoldedFolders(const std::string& optionsFile);

  // Null before the first build.
  TFolderNode* root() const { return m_root.get(); }
  TFolderNode* specialNode(SpecialMailbox which) const { return m_special[static_cast<int>(which)]; }
  const std::string& mailFolder() const { return m_mailFolder; }

  // The node's record path; empty (after reporting) for a node without one.
  std::string MailboxPathOfNode(const TFolderNode* node);
  // Finds the mailbox node of path (ASCII case folded; an exact match wins
  // over one differing in case). Not found is not reported.
  bool FindMailboxNode(const std::string& path, TFolderNode*& node) const;
  // Adds amount (may be negative; the count never goes below 0).
  void AddToUnreadCount(TFolderNode* node, int amount);
  void setUnreadCount(TFolderNode* node, int count);
  // Expands every ancestor of node, so the view shows it.
  void makeNodeVisible(TFolderNode* node);
  void setExpanded(TFolderNode* node, bool expanded);
  // For a mailbox node its parent, else the node itself.
  TFolderNode* ContainerOfNode(TFolderNode* node) const;

  // Tree edits for the mailbox and folder commands; the caller has made the
  // change on disk. The path index follows every edit.
  TFolderNode* addMailboxNode(TFolderNode* parent, const std::string& path);
  TFolderNode* addFolderNode(TFolderNode* parent, const std::string& path);
  void removeNode(TFolderNode* node);
  // Gives a mailbox or folder its new path (and caption from it); the
  // paths of everything below a folder follow.
  void setNodePath(TFolderNode* node, const std::string& newPath);

  // Every mailbox node in the index, in no particular order.
  std::vector<TFolderNode*> mailboxNodes() const;

 private:
  TFolderNode* addNode(TFolderNode* parent, const std::string& caption, int icon, int kind,
                       const std::string& path, int unread);
  void scan(const std::string& dir, TFolderNode* node, const std::vector<std::string>& bolded,
            std::vector<std::pair<unsigned long, unsigned long>>& visited);
  void indexAdd(TFolderNode* node);
  void indexRemove(TFolderNode* node);
  void indexRemoveTree(TFolderNode* node);
  void repath(TFolderNode* node, const std::string& oldPrefix, const std::string& newPrefix);
  void notifyChanged(TFolderNode* node);
  ErrorReporter& reporter() const;

  ErrorReporter* m_reporter;
  std::vector<FolderTreeObserver*> m_observers;
  std::unique_ptr<TFolderNode> m_root;
  TFolderNode* m_special[kSpecialMailboxCount] = {};
  std::string m_mailFolder;
  std::unordered_multimap<std::string, TFolderNode*> m_index;  // key: ASCII-folded path
};

// Creates an empty mailbox file at path (or leaves an existing one as it
// is) by opening and closing a storage engine. False after reporting
// "'<reason>' has occured when creating an empty mailbox.".
bool CreateEmptyMailbox(const std::string& path, ErrorReporter* reporter = nullptr);

// Deletes every "*.pvm" file of the folder (not hidden ones; a file without
// write permission for its owner is kept, as a read-only file), then removes
// the directory. True when the directory is gone; it stays while anything is
// left in it.
bool DeleteMailboxFolder(const std::string& folderPath);

// The caption of a file or directory name: the name without its extension,
// with every byte that is not part of valid UTF-8 shown as U+FFFD.
std::string captionFromName(const std::string& name);
// Valid UTF-8 kept; each invalid byte becomes U+FFFD.
std::string displayUtf8(const std::string& bytes);
// Whether name ends with ext, ASCII case folded, and has something before it.
bool hasExtension(const std::string& name, const std::string& ext);

}  // namespace parlivo::store
