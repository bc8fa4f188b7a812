/*
 * Holds the tree of mailboxes and folders as a model that views observe. A build creates the
 * special mailboxes, scans the mail folder recursively and then lets the observers reset as a
 * whole; later edits are reported node by node. Nodes own their children, while m_index and
 * m_special keep plain pointers to nodes, so whatever removes a node must clear those too. The
 * index holds mailbox nodes only, under their lower-cased path, and has to follow every path
 * change. An unread count above zero is saved as the bolded state and comes back as 1 at the next
 * build.
 */
#include "core/store/folder_tree.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <exception>

#include "core/settings/ini_file.h"
#include "core/settings/setting_keys.h"
#include "core/settings/text_utils.h"
#include "core/shell/error_text.h"
#include "core/shell/locations.h"
#include "core/shell/logs.h"
#include "core/store/qdb_engine.h"

namespace keys = parlivo::settings::keys;

namespace parlivo::store {

namespace {

// Indexed by SpecialMailbox, in the same order as kSpecialIcons. The captions also form the file
// names, so changing one makes the tree point to a different file.
constexpr const char* kSpecialCaptions[kSpecialMailboxCount] = {"Inbox", "Unsent", "Sent Items", "Unfinished",
                                                                "Trash"};
constexpr int kSpecialIcons[kSpecialMailboxCount] = {kIconInbox, kIconUnsent, kIconSentItems, kIconUnfinished,
                                                     kIconTrash};

bool isSpecialCaption(const std::string& caption) {
  return std::any_of(std::begin(kSpecialCaptions), std::end(kSpecialCaptions),
                     [&](const char* s) { return caption == s; });
}

// Letter case is ignored, so a saved path still matches after a change of case in the file name.
bool inList(const std::vector<std::string>& list, const std::string& path) {
  return std::any_of(list.begin(), list.end(),
                     [&](const std::string& p) { return settings::sameText(p, path); });
}

// The last path component of a mailbox path, or of a folder path without
// its final "/".
std::string lastComponent(const std::string& path) {
  const std::string p = settings::ExcludeTrailingBackslash(path);
  const size_t slash = p.rfind('/');
  return slash == std::string::npos ? p : p.substr(slash + 1);
}

// Lets unique_ptr close the directory handle on every way out of listDirectory.
struct DirCloser {
  void operator()(DIR* d) const { ::closedir(d); }
};

struct Entry {
  std::string name;
  bool isDir = false;
  bool isFile = false;
};

// The entries of dir in the order the file system lists them; none when
// it cannot be read.
std::vector<Entry> listDirectory(const std::string& dir) {
  std::vector<Entry> out;
  std::unique_ptr<DIR, DirCloser> d(::opendir(dir.c_str()));
  if (!d) return out;
  while (dirent* e = ::readdir(d.get())) {
    Entry entry;
    entry.name = e->d_name;
    if (entry.name == "." || entry.name == "..") continue;
    struct stat st {};
    // stat follows symbolic links, so a link to a directory counts as a directory, and a dangling
    // link is skipped. The name is appended directly, so dir must end with "/".
    if (::stat((dir + entry.name).c_str(), &st) != 0) continue;
    entry.isDir = S_ISDIR(st.st_mode);
    entry.isFile = S_ISREG(st.st_mode);
    out.push_back(std::move(entry));
  }
  return out;
}

}  // namespace

const char* specialMailboxCaption(SpecialMailbox which) { return kSpecialCaptions[static_cast<int>(which)]; }

// Copies well-formed UTF-8 unchanged and puts U+FFFD in place of each byte that does not belong to
// a valid sequence, so file names with arbitrary bytes can be displayed. The result is for showing
// only, since the original bytes cannot be recovered from it.
std::string displayUtf8(const std::string& bytes) {
  static const char kReplacement[] = "\xEF\xBF\xBD";
  std::string out;
  out.reserve(bytes.size());
  const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
  const size_t n = bytes.size();
  size_t i = 0;
  while (i < n) {
    const unsigned char c = s[i];
    size_t len = 0;
    unsigned cp = 0;
    // The first byte gives the length and the top bits of the code point. C0 and C1 could only
    // begin overlong forms and F5 upwards would exceed U+10FFFF, so these and stray continuation
    // bytes keep len 0 and are replaced.
    if (c < 0x80) {
      len = 1;
      cp = c;
    } else if (c >= 0xC2 && c <= 0xDF) {
      len = 2;
      cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      len = 3;
      cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      len = 4;
      cp = c & 0x07;
    }
    // The length test comes first, so that a sequence cut off at the end of the text is not read
    // past it.
    bool ok = len > 0 && i + len <= n;
    for (size_t k = 1; ok && k < len; ++k) {
      if ((s[i + k] & 0xC0) != 0x80) ok = false;
      // Each continuation byte adds six bits: C3 A9 starts with 3 and gives 3 * 64 + 41 = 233,
      // which is U+00E9.
      cp = (cp << 6) | (s[i + k] & 0x3F);
    }
    // Overlong forms, surrogates and code points past U+10FFFF are invalid.
    if (ok && ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
               (cp >= 0xD800 && cp <= 0xDFFF)))
      ok = false;
    if (ok) {
      out.append(bytes, i, len);
      i += len;
    } else {
      out += kReplacement;
      // Only one byte is skipped, so the following ones are judged afresh: E2 82 41 gives two
      // replacements and then "A".
      ++i;
    }
  }
  return out;
}

std::string captionFromName(const std::string& name) {
  return displayUtf8(settings::FileNameWithoutExt(name));
}

bool hasExtension(const std::string& name, const std::string& ext) {
  // A name must have something in front of the extension: for ".QDB", "a.qdb" matches and ".qdb"
  // alone does not.
  if (name.size() <= ext.size()) return false;
  return settings::sameText(name.substr(name.size() - ext.size()), ext);
}

// Searches the parent's children, so the cost grows with their number. The root has no parent and
// reports 0.
size_t TFolderNode::row() const {
  if (!m_parent) return 0;
  const auto& siblings = m_parent->m_children;
  for (size_t i = 0; i < siblings.size(); ++i)
    if (siblings[i].get() == this) return i;
  return 0;
}

TFolderTree::TFolderTree(ErrorReporter* reporter) : m_reporter(reporter) {}

TFolderTree::~TFolderTree() = default;

ErrorReporter& TFolderTree::reporter() const { return m_reporter ? *m_reporter : shell::errorReporter(); }

void TFolderTree::addObserver(FolderTreeObserver* observer) {
  // A second registration of the same observer would deliver every notification twice.
  if (observer && std::find(m_observers.begin(), m_observers.end(), observer) == m_observers.end())
    m_observers.push_back(observer);
}

void TFolderTree::removeObserver(FolderTreeObserver* observer) {
  m_observers.erase(std::remove(m_observers.begin(), m_observers.end(), observer), m_observers.end());
}

void TFolderTree::notifyChanged(TFolderNode* node) {
  for (auto* o : m_observers) o->nodeChanged(*node);
}

TFolderNode* TFolderTree::addNode(TFolderNode* parent, const std::string& caption, int icon, int kind,
                                  const std::string& path, int unread) {
  std::unique_ptr<TFolderNode> node(new TFolderNode);
  node->m_caption = caption;
  node->m_icon = icon;
  node->m_info = std::make_unique<cFolderInfo>(cFolderInfo{kind, unread, path});
  node->m_parent = parent;
  TFolderNode* raw = node.get();
  // Observers are told the row before the insertion and get the node after it. Nodes are appended,
  // so the row equals the present number of children. The parent must not be null.
  for (auto* o : m_observers) o->nodeAboutToBeAdded(*parent, parent->m_children.size());
  parent->m_children.push_back(std::move(node));
  // Indexed before nodeAdded, so an observer can already find the mailbox by its path.
  if (kind == kFolderKindMailbox) indexAdd(raw);
  for (auto* o : m_observers) o->nodeAdded(*raw);
  return raw;
}

void TFolderTree::indexAdd(TFolderNode* node) {
  m_index.emplace(settings::lowerAscii(node->m_info->Path), node);
}

void TFolderTree::indexRemove(TFolderNode* node) {
  if (!node->m_info) return;
  // The key is derived from the present path, so this must run before Path changes. The node
  // pointer is compared because paths that differ only in case share one key.
  auto range = m_index.equal_range(settings::lowerAscii(node->m_info->Path));
  for (auto it = range.first; it != range.second; ++it) {
    if (it->second == node) {
      m_index.erase(it);
      return;
    }
  }
}

void TFolderTree::indexRemoveTree(TFolderNode* node) {
  // Folders are not indexed, so for them this finds nothing; their children are still visited.
  indexRemove(node);
  for (auto& c : node->m_children) indexRemoveTree(c.get());
}

void TFolderTree::BuildFolderTree() {
  std::vector<std::string> bolded;
  const std::string& options = shell::paths().OptionsFile;
  if (!options.empty()) {
    settings::TIniFile ini(options);
    // SaveBoldedFolders writes each path as a key of this section, so the key names alone form the
    // list.
    bolded = ini.readSection(keys::kBoldedFolders);
  }
  BuildFolderTree(shell::paths().MailFolder, bolded);
}

void TFolderTree::BuildFolderTree(const std::string& mailFolder, const std::vector<std::string>& bolded) {
  // Announced while the old nodes still exist. The index and the special pointers refer to nodes
  // that the reset of m_root frees, so they are emptied along with it.
  for (auto* o : m_observers) o->treeAboutToReset();
  m_index.clear();
  m_root.reset();
  for (auto& s : m_special) s = nullptr;
  m_mailFolder = settings::IncludeTrailingBackslash(mailFolder);

  m_root.reset(new TFolderNode);
  m_root->m_caption = kRootCaption;
  m_root->m_icon = kIconRoot;
  m_root->m_info = std::make_unique<cFolderInfo>(cFolderInfo{kFolderKindRoot, 0, m_mailFolder});

  // The view is reset as a whole afterwards; single-node notifications
  // during the build would describe a tree it never saw.
  std::vector<FolderTreeObserver*> observers;
  observers.swap(m_observers);
  for (int i = 0; i < kSpecialMailboxCount; ++i) {
    // A special mailbox gets its node whether or not its file exists. The real number of unread
    // messages is not read here; a bolded mailbox starts at 1.
    const std::string path = m_mailFolder + kSpecialCaptions[i] + kMailboxExtension;
    m_special[i] = addNode(m_root.get(), kSpecialCaptions[i], kSpecialIcons[i], kFolderKindMailbox, path,
                           inList(bolded, path) ? 1 : 0);
  }
  std::vector<std::pair<unsigned long, unsigned long>> visited;
  scan(m_mailFolder, m_root.get(), bolded, visited);
  m_root->m_expanded = true;
  m_observers.swap(observers);
  for (auto* o : m_observers) o->treeReset();
}

void TFolderTree::scan(const std::string& dir, TFolderNode* node, const std::vector<std::string>& bolded,
                       std::vector<std::pair<unsigned long, unsigned long>>& visited) {
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0) return;
  // Device and inode identify a directory whichever path led to it. A symbolic link back to a
  // parent folder therefore ends here instead of recursing without end.
  const std::pair<unsigned long, unsigned long> id{static_cast<unsigned long>(st.st_dev),
                                                   static_cast<unsigned long>(st.st_ino)};
  if (std::find(visited.begin(), visited.end(), id) != visited.end()) return;
  visited.push_back(id);

  const std::vector<Entry> entries = listDirectory(dir);
  const bool top = node == m_root.get();
  for (const Entry& e : entries) {
    if (!e.isFile || !hasExtension(e.name, kMailboxExtension)) continue;
    const std::string caption = captionFromName(e.name);
    // The build has already added the special mailboxes. They are skipped only directly in the
    // mail folder; an "Inbox" file in a subfolder becomes an ordinary mailbox node.
    if (top && isSpecialCaption(caption)) continue;
    const std::string path = dir + e.name;
    const bool bold = inList(bolded, path);
    TFolderNode* added = addNode(node, caption, kIconMailbox, kFolderKindMailbox, path, bold ? 1 : 0);
    // Marks the folders above as expanded. Observers are detached during the build, so they get no
    // notification of it.
    if (bold) makeNodeVisible(added);
  }
  // A second pass over the same entries, so that subfolders come after the mailboxes of their
  // folder.
  for (const Entry& e : entries) {
    if (!e.isDir || !hasExtension(e.name, kFolderExtension)) continue;
    const std::string path = dir + e.name + "/";
    TFolderNode* folder = addNode(node, captionFromName(e.name), kIconFolder, kFolderKindFolder, path, 0);
    scan(path, folder, bolded, visited);
  }
}

bool TFolderTree::SaveBoldedFolders() { return SaveBoldedFolders(shell::paths().OptionsFile); }

bool TFolderTree::SaveBoldedFolders(const std::string& optionsFile) {
  try {
    settings::TIniFile ini(optionsFile);
    // Emptied first, otherwise mailboxes that have been read since the last save would stay
    // bolded.
    ini.eraseSection(keys::kBoldedFolders);
    // Written in tree order so the file reads the way the tree looks.
    std::vector<TFolderNode*> stack;
    if (m_root) stack.push_back(m_root.get());
    while (!stack.empty()) {
      TFolderNode* n = stack.back();
      stack.pop_back();
      if (n->m_info && n->m_info->Kind == kFolderKindMailbox && n->m_info->UnreadCount > 0)
        ini.writeBool(keys::kBoldedFolders, n->m_info->Path, true);
      // Pushed in reverse because the stack hands out the last one first: children A and B are
      // pushed as B, A, so A and all below it are written before B.
      for (auto it = n->m_children.rbegin(); it != n->m_children.rend(); ++it) stack.push_back(it->get());
    }
    if (!ini.updateFile()) throw std::runtime_error(ini.lastError());
    return true;
  } catch (const std::exception& e) {
    reporter().ShowError(shell::errorWhile(e.what(), "saving the nodes' bolded state."));
    return false;
  }
}

std::string TFolderTree::MailboxPathOfNode(const TFolderNode* node) {
  if (node && node->m_info) return node->m_info->Path;
  reporter().ShowError(
      shell::errorWhile("The node has no folder information",
                        "getting a node's mailbox file (" + (node ? node->m_caption : std::string()) + ")"));
  return std::string();
}

bool TFolderTree::FindMailboxNode(const std::string& path, TFolderNode*& node) const {
  node = nullptr;
  auto range = m_index.equal_range(settings::lowerAscii(path));
  for (auto it = range.first; it != range.second; ++it) {
    if (!it->second) continue;
    if (it->second->m_info->Path == path) {
      node = it->second;
      return true;
    }
    // Remembered as a fallback while the loop goes on looking for an exact match. With "/m/A.QDB"
    // and "/m/a.QDB" in the tree, each is found by its own spelling, and "/m/a.qdb" gets the first
    // one met.
    if (!node) node = it->second;
  }
  return node != nullptr;
}

void TFolderTree::AddToUnreadCount(TFolderNode* node, int amount) {
  if (!node || !node->m_info) return;
  setUnreadCount(node, node->m_info->UnreadCount + amount);
}

void TFolderTree::setUnreadCount(TFolderNode* node, int count) {
  if (!node || !node->m_info) return;
  // A bolded mailbox starts at 1 whatever its real number of unread messages, so subtracting can
  // pass zero: 1 - 2 becomes 0.
  count = std::max(count, 0);
  if (node->m_info->UnreadCount == count) return;
  node->m_info->UnreadCount = count;
  notifyChanged(node);
}

void TFolderTree::setExpanded(TFolderNode* node, bool expanded) {
  if (!node || node->m_expanded == expanded) return;
  // Set before the observers are called, so a repeated call for this node from inside nodeExpanded
  // returns at once. Collapsing is recorded without a notification.
  node->m_expanded = expanded;
  if (expanded)
    for (auto* o : m_observers) o->nodeExpanded(*node);
}

void TFolderTree::makeNodeVisible(TFolderNode* node) {
  if (!node) return;
  // Outermost first, as a view expands them.
  std::vector<TFolderNode*> chain;
  // Starts at the parent: the node itself is not expanded.
  for (TFolderNode* p = node->m_parent; p; p = p->m_parent) chain.push_back(p);
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) setExpanded(*it, true);
}

// A mailbox yields the node that holds it; a folder, the root or null comes back unchanged.
TFolderNode* TFolderTree::ContainerOfNode(TFolderNode* node) const {
  if (node && node->m_info && node->m_info->Kind == kFolderKindMailbox && node->m_parent)
    return node->m_parent;
  return node;
}

TFolderNode* TFolderTree::addMailboxNode(TFolderNode* parent, const std::string& path) {
  if (!parent) return nullptr;
  return addNode(parent, captionFromName(lastComponent(path)), kIconMailbox, kFolderKindMailbox, path, 0);
}

TFolderNode* TFolderTree::addFolderNode(TFolderNode* parent, const std::string& path) {
  if (!parent) return nullptr;
  return addNode(parent, captionFromName(lastComponent(path)), kIconFolder, kFolderKindFolder,
                 settings::IncludeTrailingBackslash(path), 0);
}

void TFolderTree::removeNode(TFolderNode* node) {
  if (!node || !node->m_parent) return;  // the root stays
  TFolderNode* parent = node->m_parent;
  // Taken before the erase, which frees the node; nodeRemoved can then be given only the parent
  // and the old row.
  const size_t row = node->row();
  for (auto* o : m_observers) o->nodeAboutToBeRemoved(*node);
  // The whole subtree leaves the index, since the erase below frees the children together with the
  // node.
  indexRemoveTree(node);
  for (auto& s : m_special)
    if (s == node) s = nullptr;
  parent->m_children.erase(parent->m_children.begin() + static_cast<std::ptrdiff_t>(row));
  for (auto* o : m_observers) o->nodeRemoved(*parent, row);
}

void TFolderTree::repath(TFolderNode* node, const std::string& oldPrefix, const std::string& newPrefix) {
  for (auto& c : node->m_children) {
    cFolderInfo* info = c->m_info.get();
    // Folder paths end with "/", so renaming "/m/Old/" to "/m/New/" turns "/m/Old/a.QDB" into
    // "/m/New/a.QDB" and leaves "/m/Older/" alone.
    if (info && info->Path.compare(0, oldPrefix.size(), oldPrefix) == 0) {
      indexRemove(c.get());
      info->Path = newPrefix + info->Path.substr(oldPrefix.size());
      if (info->Kind == kFolderKindMailbox) indexAdd(c.get());
      notifyChanged(c.get());
    }
    repath(c.get(), oldPrefix, newPrefix);
  }
}

void TFolderTree::setNodePath(TFolderNode* node, const std::string& newPath) {
  if (!node || !node->m_info || node->m_info->Kind == kFolderKindRoot) return;
  cFolderInfo& info = *node->m_info;
  const bool mailbox = info.Kind == kFolderKindMailbox;
  // A copy, because info.Path is overwritten next and repath still needs the old prefix for
  // everything below a renamed folder.
  const std::string oldPath = info.Path;
  if (mailbox) indexRemove(node);
  info.Path = mailbox ? newPath : settings::IncludeTrailingBackslash(newPath);
  node->m_caption = captionFromName(lastComponent(info.Path));
  if (mailbox)
    indexAdd(node);
  else
    repath(node, oldPath, info.Path);
  notifyChanged(node);
}

std::vector<TFolderNode*> TFolderTree::mailboxNodes() const {
  std::vector<TFolderNode*> out;
  out.reserve(m_index.size());
  // The result follows the order of the index, not that of the tree.
  for (const auto& [key, node] : m_index) out.push_back(node);
  return out;
}

bool CreateEmptyMailbox(const std::string& path, ErrorReporter* reporter) {
  try {
    TQDB db;
    db.setFileName(path);
    // Closed explicitly so that a failed write throws and is reported here; the engine's
    // destructor would swallow it.
    db.Close();
    return true;
  } catch (const std::exception& e) {
    ErrorReporter& r = reporter ? *reporter : shell::errorReporter();
    r.ShowError(std::string("'") + e.what() + "' has occured when creating an empty mailbox.");
    return false;
  }
}

bool DeleteMailboxFolder(const std::string& folderPath) {
  const std::string dir = settings::IncludeTrailingBackslash(folderPath);
  for (const Entry& e : listDirectory(dir)) {
    if (!e.isFile || e.name[0] == '.' || !hasExtension(e.name, kMailboxExtension)) continue;
    const std::string path = dir + e.name;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !(st.st_mode & S_IWUSR)) continue;  // read-only: kept
    ::unlink(path.c_str());
  }
  // rmdir removes only an empty directory. Subfolders, other files, hidden files and read-only
  // mailboxes are kept above, so with one of them present the result is false, although the other
  // mailboxes are already deleted.
  return ::rmdir(settings::ExcludeTrailingBackslash(dir).c_str()) == 0;
}

}  // namespace parlivo::store
