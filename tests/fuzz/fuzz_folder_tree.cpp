// The folder scan reads names from disk that anyone may have made: the input
// becomes a few files and directories (one per line, the first byte picks
// the kind), the tree is built over them and its invariants are checked.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/shell/error_reporter.h"
#include "core/store/folder_tree.h"

namespace {

class Quiet : public parlivo::ErrorReporter {
 public:
  void ShowError(const std::string&, bool) override {}
};

// One scratch folder per process, removed at exit.
struct Scratch {
  Scratch() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "parlivo-fuzz-tree-XXXXXX").string();
    const char* made = ::mkdtemp(tmpl.data());
    if (made) path = std::string(made) + "/";
  }
  ~Scratch() {
    std::error_code ec;
    if (!path.empty()) std::filesystem::remove_all(path, ec);
  }
  std::string path;
};

const std::string& scratch() {
  static const Scratch dir;
  return dir.path;
}

void check(bool ok) {
  if (!ok) std::abort();
}

void checkNode(const parlivo::store::TFolderTree& tree, const parlivo::store::TFolderNode* node) {
  using namespace parlivo::store;
  check(displayUtf8(node->caption()) == node->caption());
  bool seenFolder = false;
  for (size_t i = 0; i < node->childCount(); ++i) {
    const TFolderNode* c = node->child(i);
    check(c->parent() == node && c->row() == i && c->info() != nullptr);
    if (c->info()->Kind == kFolderKindMailbox) {
      // Mailboxes come before folders (the special ones lead the root).
      check(!seenFolder);
      TFolderNode* found = nullptr;
      check(tree.FindMailboxNode(c->info()->Path, found));
    } else {
      seenFolder = true;
      check(c->info()->Path.back() == '/');
    }
    checkNode(tree, c);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace parlivo::store;
  const std::string input(reinterpret_cast<const char*>(data), size);
  const std::string shown = displayUtf8(input);
  check(displayUtf8(shown) == shown);

  const std::string& root = scratch();
  if (root.empty()) return 0;
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
  std::filesystem::create_directories(root, ec);

  size_t start = 0;
  std::string folder = root;
  for (int made = 0; made < 8 && start < input.size(); ++made) {
    size_t end = input.find('\n', start);
    if (end == std::string::npos) end = input.size();
    std::string line = input.substr(start, end - start);
    start = end + 1;
    if (line.empty()) continue;
    const unsigned kind = static_cast<unsigned char>(line[0]) % 4;
    std::string name;
    for (char c : line.substr(1, 100))
      if (c != '/' && c != '\0') name += c;
    if (name.empty() || name == "." || name == "..") continue;
    if (kind == 0) name += ".pvm";
    if (kind == 1) name += ".FLD";
    const std::string path = folder + name;
    if (kind == 1 || kind == 3) {
      std::filesystem::create_directory(path, ec);
      if (!ec && kind == 1) folder = path + "/";  // later entries go inside
    } else {
      std::ofstream(path, std::ios::binary) << "x";
    }
  }

  Quiet quiet;
  TFolderTree tree(&quiet);
  tree.BuildFolderTree(root, {root + "Inbox.pvm"});
  check(tree.root() != nullptr && tree.root()->childCount() >= 5);
  checkNode(tree, tree.root());
  for (TFolderNode* n : tree.mailboxNodes()) tree.AddToUnreadCount(n, 1);
  return 0;
}
