/*
 * Checks typed names and performs the rename on disk. A name is trimmed, then checked for
 * characters a path component cannot hold, then compared with its siblings. The rename refuses an
 * existing target by itself, so it does not depend on those earlier checks.
 */
#include "core/view/node_names.h"

#include <fcntl.h>

#include <cerrno>
#include <cstdio>

#include "core/settings/ini_file.h"
#include "core/util/file_io.h"

namespace parlivo::view {

std::string trimTypedName(const std::string& typed) {
  // One separator goes at most: "a//" becomes "a/", which checkNodeName then refuses.
  if (!typed.empty() && (typed.back() == '\\' || typed.back() == '/'))
    return typed.substr(0, typed.size() - 1);
  return typed;
}

std::string checkNodeName(const std::string& name) {
  if (name.empty()) return "Please enter a name.";
  // The explicit length 4 keeps the NUL in the set; without it the string would end before it.
  if (name == "." || name == ".." || name.find_first_of(std::string("/\r\n\0", 4)) != std::string::npos)
    return "'" + name + "' cannot be used as a name: a name may not contain \"/\" or be \".\" or \"..\".";
  return {};
}

std::string duplicateNameMessage(const std::string& name) {
  return "A mailbox or folder named '" + name + "' already exists here. Please choose another name.";
}

bool nameTaken(const std::string& name, const std::vector<std::string>& captions) {
  for (const std::string& c : captions)
    if (settings::sameText(c, name)) return true;
  return false;
}

bool renameNoReplace(const std::string& from, const std::string& to, std::string* reason) {
  // The kernel tests for the target and renames in one step, so no file can appear in between.
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (reason) *reason = util::errnoText(errno);
  return false;
}

}  // namespace parlivo::view
