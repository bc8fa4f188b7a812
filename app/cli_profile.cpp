// parlivo-cli init, protect and unprotect: the profile set-up of the
// first-run wizard and the password commands of the mailbox menu, without
// a window.
#include <cstdio>
#include <filesystem>

#include "app/cli_common.h"
#include "core/settings/text_utils.h"
#include "core/shell/locations.h"
#include "core/store/data_main.h"
#include "core/store/qdb_engine.h"

namespace parlivo::cli {

namespace fs = std::filesystem;

// Can be run again: a profile that already has a mail folder keeps it and only has its special
// mailboxes ensured. Otherwise the folder is applied as in a first run.
int cmdInit(const std::vector<std::string>& args, const std::string& profileFolder) {
  const ParsedArgs a = parseCommandArgs("init", args);
  const bool chosen = a.has("--data");
  std::string folder = chosen ? a.value("--data") : shell::proposedDataFolder();
  if (folder.empty()) throw UsageError("--data needs a folder");
  std::error_code ec;
  // Made absolute and normalised because the path is compared as text below: from /home/u,
  // "mail/../data/" becomes /home/u/data once the final slash is removed.
  folder = fs::absolute(folder, ec).lexically_normal().string();
  folder = settings::ExcludeTrailingBackslash(folder);

  if (!shell::paths().MailFolder.empty()) {
    const std::string wanted = settings::IncludeTrailingBackslash(folder) + "Mail/";
    // Only a folder the user named can conflict. Without --data the proposal may well differ from
    // the folder in use, and that is no error.
    if (chosen && wanted != shell::paths().MailFolder)
      throw Failure("the profile " + profileFolder + " already keeps its mail in " +
                    shell::paths().MailFolder);
    if (!ensureSpecialMailboxes()) return kExitFailure;
    std::printf("Profile %s is set up; mail in %s\n", profileFolder.c_str(),
                shell::paths().MailFolder.c_str());
    return kExitOk;
  }
  // The wizard creates one level; the proposed folder's parent is the
  // user's data folder, which a fresh account may not have yet.
  if (!chosen) fs::create_directories(fs::path(folder).parent_path(), ec);
  std::string message;
  if (!shell::applyFirstRunFolder(folder, &message)) throw Failure(message + " (" + folder + ")");
  // The paths in memory date from before the folder was applied; ensureSpecialMailboxes and the
  // printout need the new ones.
  shell::loadPaths(profileFolder);
  if (!ensureSpecialMailboxes()) return kExitFailure;
  const auto& p = shell::paths();
  std::printf("Profile:     %s\nMail:        %s\nContacts:    %s\nAttachments: %s\nSignatures:  %s\n",
              p.ProgramFolder.c_str(), p.MailFolder.c_str(), p.ContactsFolder.c_str(),
              p.AttachmentsFolder.c_str(), p.SignaturesFolder.c_str());
  return kExitOk;
}

int cmdProtect(Context& c, const std::vector<std::string>& args, bool protect) {
  const ParsedArgs a = parseCommandArgs(protect ? "protect" : "unprotect", args);
  const std::string& name = a.positional[0];
  c.mailboxPassword.reset();
  OpenedMailbox box(c.data, name);
  // An empty password is how the store marks an unprotected mailbox, so protection is read from it
  // and removed by setting it to empty.
  const bool wasProtected = !box.db().Password().empty();
  if (protect) {
    if (wasProtected) throw Failure("the mailbox '" + name + "' is protected already; unprotect it first");
    const std::string what = "the mailbox '" + name + "'";
    std::string pw = readSecret(what, c.mailboxPassword.passwordFile(), false);
    // Only a typed password is asked for twice, since a slip of the hand would go unseen; one from
    // a file is taken as it is.
    if (c.mailboxPassword.passwordFile().empty() && readSecret(what + " (again)", "", false) != pw)
      throw Failure("the two passwords for the mailbox '" + name + "' differ; nothing changed");
    // Setting an empty password would leave the mailbox unprotected and yet report success.
    if (pw.empty()) throw Failure("no password given for the mailbox '" + name + "'; nothing changed");
    // The engine uses at most 255 bytes, as the window does.
    box.db().setPassword(pw.substr(0, 255));
  } else {
    if (!wasProtected) throw Failure("the mailbox '" + name + "' is not protected");
    box.db().setPassword("");
  }
  // Success is reported only after the mailbox has been closed without failure.
  if (!box.close()) return kExitFailure;
  std::fprintf(stderr, "%s %s\n", name.c_str(), protect ? "protected" : "no longer protected");
  return kExitOk;
}

}  // namespace parlivo::cli
