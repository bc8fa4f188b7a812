/*
 * Keeps the in-memory list of contact groups in step with the group files on disk, and runs the
 * operations on contacts inside those files. Operations that take a group name turn it into a path
 * through GetGroupFileName and then read or write that INI file. Changes reach the disk first; the
 * list and the registered views follow after success, so a failed write leaves them describing
 * what is stored. The list, the two view pointers and the two handlers are process-wide state
 * without locking, which is why everything stays on one thread. LoadContactGroups has to run
 * before groups other than the built-in one can be found.
 */
#include "core/addressbook/contact_groups.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "core/addressbook/addressbook_keys.h"
#include "core/settings/ini_file.h"
#include "core/settings/setting_keys.h"
#include "core/settings/text_utils.h"
#include "core/shell/error_text.h"
#include "core/shell/locations.h"
#include "core/shell/logs.h"
#include "core/util/file_io.h"

namespace keys = parlivo::settings::keys;

namespace parlivo::addressbook {

namespace fs = std::filesystem;
using settings::sameText;

namespace {

// Starts with the built-in group, so the list is never empty and entry 0 resolves to a file even
// before LoadContactGroups runs. Position 0 is treated specially throughout: its file lies
// elsewhere, and it can be neither renamed nor deleted.
std::vector<std::string> g_groups{kContactsGroup};
ContactPaneView* g_pane = nullptr;
AddressBookView* g_book = nullptr;
ComposeHandler g_compose;
OpenLinkHandler g_openLink;

// ".tmpXXXXXX", added by the atomic file writer.
constexpr size_t kTempSuffixLength = 10;

void report(const std::string& message) { shell::errorReporter().ShowError(message); }

// The action is a phrase such as "adding a contact"; the full stop is added here, so callers leave
// it out.
void reportFailure(const std::string& reason, const std::string& action) {
  report(shell::errorWhile(reason, action + "."));
}

// Builds the path from the name exactly as given, without looking at the list. That suits groups
// not yet listed; for a listed group pass the spelling stored in the list, because file names here
// are case-sensitive. It is wrong for entry 0, whose file is ContactsFile.
std::string groupFilePath(const std::string& name) {
  return settings::IncludeTrailingBackslash(shell::paths().ContactsFolder) + name + kGroupFileExt;
}

// Writes the file, or reports the failure under the action's name.
bool commit(settings::TIniFile& ini, const std::string& action) {
  // An unmodified file counts as success and is not written.
  if (!ini.modified() || ini.updateFile()) return true;
  reportFailure(ini.lastError(), action);
  ini.reload();  // keep the destructor from retrying a write that failed
  return false;
}

// contactPaneGroup is empty when nothing is selected, so without the check for an empty group an
// empty name would match a pane that shows nothing.
bool paneShows(const std::string& group) {
  return g_pane && !group.empty() && sameText(contactPaneGroup(), group);
}

void refillPaneIfShowing(const std::string& group) {
  if (paneShows(group)) FillContactPane(contactPaneGroup());
}

}  // namespace

void setContactPane(ContactPaneView* pane) { g_pane = pane; }
ContactPaneView* contactPane() { return g_pane; }
void setAddressBookView(AddressBookView* view) { g_book = view; }
AddressBookView* addressBookView() { return g_book; }
void setComposeHandler(ComposeHandler handler) { g_compose = std::move(handler); }
void setOpenLinkHandler(OpenLinkHandler handler) { g_openLink = std::move(handler); }

// The reference follows later changes to the list. Copy a name before calling AddGroup,
// RenameGroup or DeleteGroup if it is needed afterwards.
const std::vector<std::string>& groupNames() { return g_groups; }

// A linear search ignoring case. AddGroup, RenameGroup and LoadContactGroups all check through it,
// which keeps two names that differ only in case out of the list.
int groupIndex(const std::string& name) {
  for (size_t i = 0; i < g_groups.size(); ++i)
    if (sameText(g_groups[i], name)) return static_cast<int>(i);
  return -1;
}

bool GroupExists(const std::string& name) { return groupIndex(name) >= 0; }

std::string GetGroupFileName(const std::string& name) {
  int i = groupIndex(name);
  if (i < 0) return {};
  if (i == 0) return shell::paths().ContactsFile;
  // Uses the spelling in the list, not the caller's: asking for "friends" when the list holds
  // "Friends" must give the path of Friends.mcg.
  return groupFilePath(g_groups[static_cast<size_t>(i)]);
}

std::string contactPaneGroup() {
  if (!g_pane) return {};
  int i = g_pane->selectedGroupIndex();
  // The pane's index is checked against the list as well as for -1, since the drop-down is a
  // separate copy of the names and could be out of step.
  if (i < 0 || i >= static_cast<int>(g_groups.size())) return {};
  return g_groups[static_cast<size_t>(i)];
}

void LoadContactGroups() {
  // Resetting to the built-in entry lets the function run again without doubling groups.
  g_groups.assign(1, kContactsGroup);
  std::error_code ec;
  // The error_code forms keep the scan from throwing. A folder that is missing or cannot be read
  // ends the loop, and the groups found so far remain.
  for (fs::directory_iterator it(shell::paths().ContactsFolder, ec), end; !ec && it != end;
       it.increment(ec)) {
    const fs::path& p = it->path();
    if (p.extension() != kGroupFileExt) continue;
    std::error_code fec;
    if (it->is_directory(fec)) continue;
    // Just the last extension is removed, so "a.b.mcg" gives the group "a.b".
    std::string name = p.stem().string();
    // A file name a user could not have typed (line breaks and the like)
    // would break the lists that show it.
    if (!groupNameProblem(name).empty()) continue;
    // Of two files whose names differ only in case, the first one met is listed. A file named
    // Contacts.mcg is passed over too, because entry 0 already has that name.
    if (!GroupExists(name)) g_groups.push_back(name);
  }
  if (!g_pane) return;
  // The order matters: the names must be in the drop-down before an index can be selected, and the
  // final fill reads that selection back through contactPaneGroup.
  g_pane->setGroupNames(g_groups);
  settings::TIniFile options(shell::paths().OptionsFile);
  std::string last = options.readString(keys::kContactPane, keys::kLastSelectedGroup, g_groups[0]);
  int sel = groupIndex(last);
  g_pane->selectGroupIndex(sel < 0 ? 0 : sel);
  FillContactPane(contactPaneGroup());
}

// Rebuilds the pane's rows from the group's file, sorted by name without regard to case. An
// unknown or empty group leaves the list cleared. Every path after beginUpdate must reach
// endUpdate, or painting stays suspended.
void FillContactPane(const std::string& group) {
  if (!g_pane) return;
  g_pane->beginUpdate();
  g_pane->clearContacts();
  std::string file = GetGroupFileName(group);
  bool any = false;
  if (!file.empty()) {
    cContactFile contacts(file);
    // Sorts pointers to avoid copying sections with their value maps. They point into contacts, so
    // they are used only inside this block.
    std::vector<const cContactFile::Section*> sorted;
    for (const auto& s : contacts.sections()) sorted.push_back(&s);
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const auto* a, const auto* b) { return lessNoCase(a->name, b->name); });
    for (const auto* s : sorted) {
      // A missing key reads as "1", so a contact is shown unless its file says 0.
      if (settings::StrToIntOr(cContactFile::value(*s, keys::kShowOnContactPane, "1"), 1) == 0) continue;
      AddContactPaneRow(s->name);
      any = true;
    }
  }
  if (any) g_pane->focusFirstContact();
  g_pane->endUpdate();
}

void AddContactPaneRow(const std::string& name) {
  if (g_pane) g_pane->addContactRow(name);
}

// Returns the first problem found, as text ready to show. An empty name counts as blank because
// all_of is true for an empty range. Length is measured in bytes, not characters: with the 4 bytes
// of ".mcg" and the 10 of the temporary suffix, 241 bytes remain for the name, and an accented
// letter takes two of them.
std::string groupNameProblem(const std::string& name) {
  bool blank = std::all_of(name.begin(), name.end(), [](char c) { return c == ' ' || c == '\t'; });
  if (blank) return "The group name cannot be empty.";
  if (name.find('/') != std::string::npos) return "A group name cannot contain \"/\".";
  if (name == "." || name == "..") return "A group name cannot be \".\" or \"..\".";
  for (unsigned char ch : name)
    if (ch < 0x20 || ch == 0x7F) return "A group name cannot contain control characters.";
  // File names hold at most 255 bytes; the extension and the suffix of the
  // temporary file used while the file is rewritten must fit too.
  if (name.size() + std::string(kGroupFileExt).size() + kTempSuffixLength > 255)
    return "The group name is too long.";
  return {};
}

bool AddGroup(const std::string& name) {
  if (GroupExists(name)) {
    report("Group already exists!");
    return false;
  }
  std::string problem = groupNameProblem(name);
  if (!problem.empty()) {
    report(problem);
    return false;
  }
  // The file first: a group in the list without its file would lose every
  // contact put into it. A file of that name left from before is kept.
  util::createPrivateFolders(shell::paths().ContactsFolder);
  std::string path = groupFilePath(name);
  // The result is an errno value, with 0 for success.
  if (int err = util::createFileIfMissing(path)) {
    reportFailure(util::errnoText(err) + ": " + path, "creating a contact group");
    return false;
  }
  // The list is extended before the views are told, so a view that reads groupNames in its
  // callback finds the new entry at the end.
  g_groups.push_back(name);
  if (g_pane) g_pane->appendGroupName(name);
  if (g_book) g_book->groupAdded(name);
  return true;
}

// Renames the file first and the list entry second, so a refused file rename leaves the group
// usable under its old name.
bool RenameGroup(int position, const std::string& newName) {
  if (position <= 0 || position >= static_cast<int>(g_groups.size())) return false;
  const std::string oldName = g_groups[static_cast<size_t>(position)];
  int other = groupIndex(newName);
  // A match at the same position is the group itself, which allows a change of case such as
  // "friends" to "Friends".
  if (other >= 0 && other != position) {
    report("Group already exists!");
    return false;
  }
  std::string problem = groupNameProblem(newName);
  if (!problem.empty()) {
    report(problem);
    return false;
  }
  // An identical name skips the file step; with RENAME_NOREPLACE, renaming a file to its own path
  // would fail because the target exists.
  if (oldName != newName) {
    std::string from = groupFilePath(oldName);
    std::string to = groupFilePath(newName);
    // Never replace another file: that would lose its contacts.
    int rc = ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE);
    // EINVAL is what a file system without support for the flag returns. Plain rename would
    // replace an existing target, so the target is looked for first.
    if (rc != 0 && errno == EINVAL) {
      std::error_code ec;
      if (fs::exists(to, ec)) {
        // rc is still nonzero here, so setting errno makes the common report below name the real
        // reason instead of EINVAL.
        errno = EEXIST;
      } else {
        rc = std::rename(from.c_str(), to.c_str());
      }
    }
    if (rc != 0) {
      reportFailure(util::errnoText(errno) + ": " + to, "renaming a contact group");
      return false;
    }
  }
  g_groups[static_cast<size_t>(position)] = newName;
  if (g_pane) {
    // The selection is read before the entry changes and set again afterwards, so changing the
    // entry does not lose it.
    bool selected = g_pane->selectedGroupIndex() == position;
    g_pane->renameGroupName(position, newName);
    if (selected) g_pane->selectGroupIndex(position);
  }
  return true;
}

bool DeleteGroup(const std::string& name) {
  int pos = groupIndex(name);
  if (pos <= 0) return false;  // not in the list, or the built-in group
  std::string path = groupFilePath(g_groups[static_cast<size_t>(pos)]);
  // A file that is already gone counts as deleted; otherwise its group could not be removed from
  // the list.
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
    reportFailure(util::errnoText(errno) + ": " + path, "deleting a contact group");
    return false;
  }
  g_groups.erase(g_groups.begin() + pos);
  if (g_pane) {
    bool selected = g_pane->selectedGroupIndex() == pos;
    g_pane->removeGroupName(pos);
    // Selects the group that moved into the freed position, or the new last one. With Contacts, A
    // and B, deleting A selects B at 1, and deleting B selects A, as min(2, 1) is 1. Entry 0
    // remains, so the index cannot fall below 0.
    if (selected) g_pane->selectGroupIndex(std::min(pos, static_cast<int>(g_groups.size()) - 1));
  }
  return true;
}

void sendMailTo(const std::string& to) {
  NewMessageRequest r;
  r.To = to;
  if (g_compose) g_compose(r);
}

// Includes contacts hidden from the pane, since ShowOnContactPane is not looked at. The first
// flag, rather than a test for an empty string, keeps the comma after a leading contact without an
// address: "", "b" gives ",b".
void SendMailToGroup(const std::string& group) {
  std::string file = GetGroupFileName(group);
  if (file.empty()) return;
  cContactFile contacts(file);
  std::string to;
  bool first = true;
  for (const auto& s : contacts.sections()) {
    if (!first) to += ",";
    first = false;
    to += cContactFile::value(s, keys::kEmail);
  }
  sendMailTo(to);
}

// ---- single contacts ----

namespace {

// The stored section name equal to name (any case), or empty.
std::string existingSection(const settings::TIniFile& ini, const std::string& name) {
  for (const auto& s : ini.readSections())
    if (sameText(s, name)) return s;
  return {};
}

}  // namespace

// Cuts the texts before checking them, so the name tested for validity and for duplicates is the
// one that gets stored. Views are updated after the write succeeded.
bool AddContact(const std::string& rawName, const std::string& email, const std::string& group) {
  std::string file = GetGroupFileName(group);
  if (file.empty()) return false;
  cContact c;
  c.Name = cutField(rawName);
  c.Email = cutField(email);
  std::string problem = contactNameProblem(c.Name);
  if (!problem.empty()) {
    report(problem);
    return false;
  }
  {
    // The duplicate check matters because SaveContact would write over an existing section of that
    // name. The scope ends this reader before SaveContact opens the file.
    settings::TIniFile ini(file);
    if (ini.sectionExists(c.Name)) {
      report("A contact named \"" + c.Name + "\" already exists in this group.");
      return false;
    }
  }
  std::string err;
  if (!SaveContact(file, c, &err)) {
    reportFailure(err, "adding a contact");
    return false;
  }
  if (paneShows(group)) AddContactPaneRow(c.Name);
  if (g_book && sameText(g_book->shownGroup(), group)) g_book->contactAdded(c);
  return true;
}

bool saveGroupContact(const cContact& contact, const std::string& group) {
  std::string file = GetGroupFileName(group);
  if (file.empty()) return false;
  std::string err;
  if (!SaveContact(file, contact, &err)) {
    reportFailure(err, "saving a contact");
    return false;
  }
  // A full refill, not a single row: the saved record may have changed ShowOnContactPane, so the
  // row may have to appear or vanish.
  refillPaneIfShowing(group);
  return true;
}

// Changes the file only; neither the pane nor the address book window is told.
bool DeleteContact(const std::string& name, const std::string& group) {
  std::string file = GetGroupFileName(group);
  if (file.empty()) return false;
  settings::TIniFile ini(file);
  ini.eraseSection(name);
  return commit(ini, "deleting a contact");
}

bool RenameContact(const std::string& name, const std::string& rawNewName, const std::string& group) {
  std::string file = GetGroupFileName(group);
  if (file.empty()) return false;
  std::string newName = cutField(rawNewName);
  settings::TIniFile ini(file);
  if (!ini.sectionExists(name)) return false;
  // Compared after the existence check, so renaming a missing contact to its own name still
  // returns false. The comparison is exact, which lets a pure change of case go on to the rename.
  if (name == newName) return true;
  std::string problem = contactNameProblem(newName);
  if (!problem.empty()) {
    report(problem);
    return false;
  }
  // A clash with the contact's own section is no clash: "ann" may become "Ann".
  std::string clash = existingSection(ini, newName);
  if (!clash.empty() && !sameText(clash, name)) {
    report("A contact named \"" + newName + "\" already exists in this group.");
    return false;
  }
  ini.renameSection(name, newName);
  return commit(ini, "renaming a contact");
}

// An unknown group and a contact without a home page end in the same report, because both leave
// page empty.
void VisitContactHomePage(const std::string& name, const std::string& group) {
  std::string file = GetGroupFileName(group);
  std::string page;
  if (!file.empty()) page = settings::TIniFile(file).readString(name, keys::kHomePage, "");
  if (page.empty()) {
    report("The contact " + name + " doesn't have a defined home page.");
    return;
  }
  if (g_openLink) g_openLink(page);
}

void SendMailToContact(const std::string& name, const std::string& group, const std::string& address) {
  std::string file = GetGroupFileName(group);
  NewMessageRequest r;
  r.To = address;
  if (!file.empty()) {
    settings::TIniFile ini(file);
    // A given address wins over the stored one, while account and signature still come from the
    // contact. With an unknown group the message starts with just the given address.
    if (r.To.empty()) r.To = ini.readString(name, keys::kEmail, "");
    r.Account = ini.readString(name, keys::kUseAccount, "");
    r.Signature = ini.readString(name, keys::kUseSignature, "");
  }
  if (g_compose) g_compose(r);
}

bool transferContacts(const std::vector<std::string>& names, const std::string& from, const std::string& to,
                      bool copy) {
  std::string src = GetGroupFileName(from);
  std::string dst = GetGroupFileName(to);
  // Moving a group onto itself would write the contacts into their own sections and then erase
  // them, so equal names are refused in any case.
  if (src.empty() || dst.empty() || sameText(from, to)) return false;
  settings::TIniFile source(src);
  settings::TIniFile target(dst);
  std::vector<std::string> moved;
  for (const auto& name : names) {
    // Names not found in the source are skipped and do not make the result false.
    if (!source.sectionExists(name)) continue;
    std::string stored = existingSection(source, name);
    // An existing target contact keeps its own spelling and any keys the source does not have;
    // without one, the source's spelling is used.
    std::string section = existingSection(target, stored);
    if (section.empty()) section = stored;
    auto keysOf = source.readSection(stored);
    for (const auto& key : keysOf) target.writeString(section, key, source.readString(stored, key, ""));
    // A section without keys still is a contact: give it one key with its
    // fresh value so that the section exists in the target.
    if (keysOf.empty() && !target.sectionExists(section)) target.writeString(section, keys::kEmail, "");
    moved.push_back(stored);
  }
  const char* action = copy ? "copying contacts" : "moving contacts";
  // The copies are on disk before any original is removed.
  bool ok = commit(target, action);
  // A failed target write stops here with the source untouched. If the source write fails instead,
  // the contacts exist in both groups and the result is false.
  if (ok && !copy) {
    for (const auto& name : moved) source.eraseSection(name);
    ok = commit(source, action);
  }
  refillPaneIfShowing(from);
  refillPaneIfShowing(to);
  return ok;
}

}  // namespace parlivo::addressbook
