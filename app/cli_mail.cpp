// parlivo-cli's mailbox and message commands: list, show, mailboxes, mark,
// move, delete, search, compose and import-mbox. They go through the data
// module, the folder tree, the Find window's matcher and the composition
// window's storage side, as the windows do.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <iterator>
#include <set>
#include <sstream>

#include "app/cli_common.h"
#include "core/compose/composed_message.h"
#include "core/compose/message_setup.h"
#include "core/compose/signatures.h"
#include "core/exchange/mail_exchange.h"
#include "core/mailops/accounts.h"
#include "core/settings/ini_file.h"
#include "core/settings/text_utils.h"
#include "core/shell/locations.h"
#include "core/store/data_main.h"
#include "core/store/folder_tree.h"
#include "core/store/pv3_message.h"
#include "core/store/qdb_engine.h"
#include "core/view/html_text.h"
#include "core/view/message_body.h"
#include "core/view/message_search.h"
#include "core/view/message_text.h"

namespace parlivo::cli {

namespace fs = std::filesystem;

namespace {

// Reads one message or throws a Failure that names the key and the mailbox as the user typed them.
// The commands that take a KEY go through it, so a wrong key gives the same message in each and
// stops the command before anything is changed.
store::cPV3Message fetch(store::TDataMain& data, OpenedMailbox& box, const std::string& mailbox,
                         const std::string& key, bool withLists) {
  store::cPV3Message m;
  // FindKey comes first, and the message is read only when the key exists. A record that exists
  // but cannot be read is reported in the same way.
  if (!box.db().FindKey(key) || !data.FetchMessage(box.db(), key, -1, withLists, m))
    throw Failure("no message '" + key + "' in the mailbox '" + mailbox + "'");
  return m;
}

// The name a mailbox (or, with folder set, a folder without its final "/")
// is given on the command line: its path below the mail folder without
// ".pvm", folders without ".FLD".
std::string mailboxName(const std::string& path, bool folder = false) {
  // For a path below the mail folder such as Work.FLD/Inbox.pvm, the mailbox extension goes first,
  // then each folder part loses its own, which gives Work/Inbox. A path outside the mail folder
  // comes back unchanged.
  const std::string& mail = shell::paths().MailFolder;
  if (path.compare(0, mail.size(), mail) != 0) return path;
  std::string rel = path.substr(mail.size());
  // The 4 is the length of ".pvm"; the same count is used for ".FLD" below.
  if (store::hasExtension(rel, store::kMailboxExtension)) rel.erase(rel.size() - 4);
  std::string out;
  size_t pos = 0;
  for (;;) {
    size_t slash = rel.find('/', pos);
    std::string part = rel.substr(pos, slash == std::string::npos ? std::string::npos : slash - pos);
    // A part followed by a slash must be a folder. The last part is one only when the caller says
    // so; otherwise a mailbox whose own name ends in .FLD would be shortened.
    if ((slash != std::string::npos || folder) && store::hasExtension(part, store::kFolderExtension))
      part.erase(part.size() - 4);
    out += part;
    // A path ending in "/" would leave an empty last part and a slash at the end of the name,
    // which is why cmdMailboxes strips it beforehand.
    if (slash == std::string::npos) break;
    out += '/';
    pos = slash + 1;
  }
  return out;
}

// Whether a mailbox file needs a password, found without asking anyone.
bool isProtected(const std::string& path) {
  // Stands in for the user: it notes that a password was wanted and answers with an empty one, so
  // opening the mailbox never waits for input.
  struct Probe : store::MailboxPasswordPrompt {
    bool asked = false;
    std::string askPassword(const std::string&) override {
      asked = true;
      return "";
    }
  } probe;
  // Swallows the error reports of the trial opening, which would otherwise look like a failure of
  // the command itself.
  struct Quiet : ErrorReporter {
    void ShowError(const std::string&, bool) override {}
  } quiet;
  // A data module of its own leaves the prompt of the caller's module alone. It is declared after
  // probe and quiet because it keeps using them, and locals are destroyed in reverse order.
  store::TDataMain data(&quiet);
  data.setPasswordPrompt(&probe);
  store::TQDB* db = nullptr;
  if (data.OpenMailbox(path, "parlivo-cli", db)) data.ReleaseMailbox(db, true);
  // Whether the opening succeeded does not matter here. A mailbox that fails to open before any
  // password is asked for counts as not protected.
  return probe.asked;
}

// A protected mailbox can be opened when its password can be had.
bool passwordAvailable(const MailboxPassword& pw) {
  // Naming a password file is enough; whether it can be read or holds the right password shows
  // only when a mailbox is opened.
  if (!pw.passwordFile().empty()) return true;
  // Opening /dev/tty succeeds only with a controlling terminal, and works even when standard input
  // is redirected. O_NOCTTY keeps the call from acquiring a terminal as a side effect.
  int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

// Lists the tree depth first, each node before its children, without the starting node itself. If
// A contains B and is followed by C, the result is A 0, B 1, C 0. Folders are included, so callers
// filter by kind. The pointers belong to the tree, which must outlive the list.
void collectMailboxes(const store::TFolderNode* node, int depth,
                      std::vector<std::pair<const store::TFolderNode*, int>>& out) {
  for (size_t i = 0; i < node->childCount(); ++i) {
    const store::TFolderNode* child = node->child(i);
    out.emplace_back(child, depth);
    collectMailboxes(child, depth + 1, out);
  }
}

// Returns the account name as it is stored, not as it was typed. A name that was given but does
// not exist is an error and never falls back to the default, so mail is not queued for the wrong
// account.
std::string accountForUnsent(const std::string& named) {
  const auto names = mailops::accountNames();
  if (!named.empty()) {
    for (const auto& n : names)
      if (settings::sameText(n, named)) return n;
    throw Failure("no account '" + named + "'");
  }
  const std::string def = mailops::GetDefaultAccount();
  // The default is used only if it is still among the existing accounts.
  for (const auto& n : names)
    if (settings::sameText(n, def)) return n;
  // As the composition window: the default account, else the first one.
  if (!names.empty()) return names.front();
  throw Failure("no account to send with; add one with 'parlivo-cli account add'");
}

// Accepts LF and CRLF line ends and keeps empty lines. "a\r\n\nb" gives "a", "" and "b"; a final
// newline adds no empty line after it.
std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(pos, end - pos);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    // After a last line without a newline this is one past the end of the text, which also ends
    // the loop.
    pos = end + 1;
  }
  return lines;
}

}  // namespace

int cmdList(Context& c, const std::vector<std::string>& args) {
  const ParsedArgs a = parseCommandArgs("list", args);
  OpenedMailbox box(c.data, a.positional[0]);
  std::vector<std::string> keys;
  box.db().GetKeys(keys);
  // Oldest first, as a mail list is read; messages without a date first,
  // and equal dates in key order, so the order is the same every time.
  std::vector<std::pair<store::cPV3Message, std::string>> rows;
  rows.reserve(keys.size());
  // A message that cannot be read is left out of the list without a notice. The key is moved away
  // only after the fetch has used it, so keys must not be read after this loop.
  for (auto& key : keys) {
    store::cPV3Message m;
    if (c.data.FetchMessage(box.db(), key, -1, false, m)) rows.emplace_back(std::move(m), std::move(key));
  }
  // Only a stable sort keeps messages with equal dates in the order in which GetKeys delivered
  // them.
  std::stable_sort(rows.begin(), rows.end(),
                   [](const auto& x, const auto& y) { return x.first.DateTime < y.first.DateTime; });
  for (const auto& [m, key] : rows) {
    // JSON gets sender and subject as stored; the clean-up below is for the text columns only.
    if (a.has("--json")) {
      JsonLine()
          .add("key", key)
          .add("date", dateText(m.DateTime))
          .add("read", m.IsRead)
          .add("from", m.From)
          .add("subject", m.Subject)
          .add("attachments", m.HasAttachments)
          .print();
    } else {
      // Columns are tab-separated: a tab kept from a folded header is shown
      // as a blank.
      std::string subject = m.Subject;
      // The cast matters where char is signed: the bytes of a UTF-8 character would be negative
      // there, count as less than a blank and be overwritten.
      for (char& ch : subject)
        if (static_cast<unsigned char>(ch) < ' ') ch = ' ';
      std::printf("%s\t%s\t%s\t%s\t%s\n", key.c_str(), dateText(m.DateTime).c_str(),
                  m.IsRead ? "read" : "unread", view::shownAddressText(m.From).c_str(),
                  view::terminalSafe(subject).c_str());
    }
  }
  return kExitOk;
}

int cmdShow(Context& c, const std::vector<std::string>& args) {
  const ParsedArgs a = parseCommandArgs("show", args);
  const std::string& mailbox = a.positional[0];
  const std::string& key = a.positional[1];
  OpenedMailbox box(c.data, mailbox);
  const store::cPV3Message m = fetch(c.data, box, mailbox, key, true);
  // One alternative of a multipart/alternative message, as the viewer shows;
  // HTML as its text, since a terminal shows no markup.
  const view::ShownBody shown = view::shownBodyOf(m);
  const std::vector<std::string> lines = shown.html ? view::htmlAsText(shown.lines) : shown.lines;
  if (a.has("--json")) {
    std::string body;
    // Each line ends in a newline, the last one too, so a body without lines is an empty string.
    for (const auto& line : lines) body += line + "\n";
    JsonLine()
        .add("key", key)
        .add("date", dateText(m.DateTime))
        .add("read", m.IsRead)
        .add("from", m.From)
        .add("to", m.To)
        .add("cc", m.CC)
        .add("bcc", m.BCC)
        .add("subject", m.Subject)
        .add("account", m.AccountName)
        .add("attachments", m.Attachments)
        .add("body", body)
        .print();
    return kExitOk;
  }
  std::printf("From: %s\nTo: %s\n", view::shownAddressText(m.From).c_str(),
              view::shownAddressText(m.To).c_str());
  if (!m.CC.empty()) std::printf("CC: %s\n", view::shownAddressText(m.CC).c_str());
  if (!m.BCC.empty()) std::printf("BCC: %s\n", view::shownAddressText(m.BCC).c_str());
  // What the message says never reaches the terminal as control codes.
  std::printf("Subject: %s\nDate: %s\n", view::terminalSafe(m.Subject).c_str(), dateText(m.DateTime).c_str());
  for (const auto& att : m.Attachments) std::printf("Attachment: %s\n", view::terminalSafe(att).c_str());
  // The empty line separates the header fields from the text, as in a mail message.
  std::printf("\n");
  for (const auto& line : lines) std::printf("%s\n", view::terminalSafe(line).c_str());
  return kExitOk;
}

int cmdMailboxes(Context& c, const std::vector<std::string>& args) {
  const ParsedArgs a = parseCommandArgs("mailboxes", args);
  const bool json = a.has("--json");
  // nodes holds pointers into this tree, so it has to live until the loop below is done.
  store::TFolderTree tree;
  tree.BuildFolderTree();
  std::vector<std::pair<const store::TFolderNode*, int>> nodes;
  collectMailboxes(tree.root(), 0, nodes);
  // Determined once for the whole run, since neither the password file nor the terminal depends on
  // the mailbox.
  const bool canAsk = passwordAvailable(c.mailboxPassword);
  for (const auto& [node, depth] : nodes) {
    const std::string path = node->info()->Path;
    const bool folder = node->info()->Kind == store::kFolderKindFolder;
    const std::string name = mailboxName(folder ? settings::ExcludeTrailingBackslash(path) : path, folder);
    // -1 stands for "not counted" and is kept apart from 0, an empty mailbox. JSON shows it as
    // null, for folders as well.
    int messages = -1, unread = -1;
    bool prot = false;
    if (!folder) {
      progress("Counting " + name);
      // Probed before the real opening, so that without a password source a protected mailbox is
      // never opened through c.data, where its prompt would be needed.
      prot = isProtected(path);
      store::TQDB* db = nullptr;
      if ((!prot || canAsk) && c.data.OpenMailbox(path, "parlivo-cli", db)) {
        std::vector<std::string> keys;
        db->GetKeys(keys);
        messages = static_cast<int>(keys.size());
        unread = 0;
        for (const auto& key : keys) {
          store::cPV3Message m;
          // A message that cannot be read is still part of the total, which counts keys, but not
          // of the unread ones.
          if (c.data.FetchMessage(*db, key, -1, false, m) && !m.IsRead) ++unread;
        }
        c.data.ReleaseMailbox(db, false);
      }
      progressDone();
    }
    if (json) {
      JsonLine j;
      j.add("name", name).add("path", path).add("kind", folder ? "folder" : "mailbox").add("depth", depth);
      if (messages >= 0)
        j.add("messages", messages).add("unread", unread);
      else
        j.addNull("messages").addNull("unread");
      j.add("protected", prot).print();
    } else {
      const std::string indent(static_cast<size_t>(depth) * 2, ' ');
      std::string counts;
      if (folder)
        counts = "";
      else if (messages < 0)
        counts = "\t(protected)";
      else
        counts = "\t" + std::to_string(messages) + "\t" + std::to_string(unread) + " unread";
      // The text shows the node's caption, indented two blanks per level; the full name that other
      // commands take is only in the JSON.
      std::printf("%s%s%s%s\n", indent.c_str(), node->caption().c_str(), folder ? "/" : "", counts.c_str());
    }
  }
  return kExitOk;
}

int cmdMark(Context& c, const std::vector<std::string>& args) {
  const ParsedArgs a = parseCommandArgs("mark", args);
  const std::string& mailbox = a.positional[0];
  const std::string& key = a.positional[1];
  const std::string& state = a.positional[2];
  // Checked before the mailbox is opened, so a mistyped state costs no password prompt.
  if (state != "read" && state != "unread") throw UsageError("'" + state + "' is neither read nor unread");
  OpenedMailbox box(c.data, mailbox);
  store::cPV3Message m = fetch(c.data, box, mailbox, key, true);
  const bool read = state == "read";
  // Nothing to change counts as success and saves rewriting the record.
  if (m.IsRead == read) return kExitOk;
  m.IsRead = read;
  return c.data.ReplaceMessage(box.db(), key, false, m) ? kExitOk : kExitFailure;
}

int cmdMove(Context& c, const std::vector<std::string>& args) {
  const ParsedArgs a = parseCommandArgs("move", args);
  const std::string& mailbox = a.positional[0];
  const std::string& key = a.positional[1];
  const std::string& target = a.positional[2];
  OpenedMailbox source(c.data, mailbox);
  // Both sides go through registryPath, so two spellings of one mailbox compare equal where it
  // maps them to the same path. This comes before the target is opened, so a message is never
  // transferred into its own mailbox.
  if (store::TDataMain::registryPath(source.path()) == store::TDataMain::registryPath(resolveMailbox(target)))
    throw Failure("the message '" + key + "' is in the mailbox '" + target + "' already");
  OpenedMailbox dest(c.data, target);
  // The message itself is not needed; the call is there for its error when the key does not exist.
  fetch(c.data, source, mailbox, key, false);
  return c.data.TransferMessage(source.db(), dest.db(), false, true, key) ? kExitOk : kExitFailure;
}

int cmdDelete(Context& c, const std::vector<std::string>& args) {
  const ParsedArgs a = parseCommandArgs("delete", args);
  const std::string& mailbox = a.positional[0];
  const std::string& key = a.positional[1];
  OpenedMailbox box(c.data, mailbox);
  fetch(c.data, box, mailbox, key, false);
  const std::string trashPath = resolveMailbox("Trash");
  // Decides between the two meanings of delete: in Trash the message is removed for good,
  // elsewhere it is transferred there. Trash is opened separately only in the second case, as box
  // already is Trash in the first.
  if (store::TDataMain::registryPath(box.path()) == store::TDataMain::registryPath(trashPath))
    return c.data.DeleteMessage(box.db(), key) ? kExitOk : kExitFailure;
  OpenedMailbox trash(c.data, "Trash");
  return c.data.TransferMessage(box.db(), trash.db(), false, true, key) ? kExitOk : kExitFailure;
}

int cmdSearch(Context& c, const std::vector<std::string>& args) {
  const ParsedArgs a = parseCommandArgs("search", args);
  view::cSearchCriteria crit;
  crit.Text = a.positional[0];
  crit.caseSensitive = a.has("--case");
  if (a.has("--in")) {
    // Cleared first, so that --in replaces the default fields instead of adding to them: "--in
    // body" leaves the subject out.
    crit.Subject = crit.Author = crit.Body = false;
    std::stringstream fields(a.value("--in"));
    std::string f;
    // Names are not trimmed, so "subject, from" fails on " from". An empty name between two commas
    // is an error too, while a single comma at the end is ignored.
    while (std::getline(fields, f, ',')) {
      if (f == "subject")
        crit.Subject = true;
      else if (f == "from")
        crit.Author = true;
      else if (f == "body")
        crit.Body = true;
      else
        throw UsageError("--in: '" + f + "' is not one of subject, from, body");
    }
  }
  if (crit.Text.empty()) throw UsageError("empty search text");
  if (!crit.usable()) throw UsageError("--in names no field");

  std::vector<std::string> paths;
  if (a.has("--mailbox")) {
    // Opened only to find the path and to report a bad name early; it goes out of scope before the
    // search opens the mailbox again.
    OpenedMailbox check(c.data, a.value("--mailbox"));  // names it when missing
    paths.push_back(check.path());
  } else {
    store::TFolderTree tree;
    tree.BuildFolderTree();
    std::vector<std::pair<const store::TFolderNode*, int>> nodes;
    collectMailboxes(tree.root(), 0, nodes);
    // The paths are copied out because the tree ends with this block.
    for (const auto& [node, depth] : nodes)
      if (node->info()->Kind == store::kFolderKindMailbox) paths.push_back(node->info()->Path);
  }
  const bool canAsk = passwordAvailable(c.mailboxPassword);
  view::cMessageMatcher matcher(crit);
  int found = 0;
  for (const auto& path : paths) {
    const std::string name = mailboxName(path);
    // A mailbox named with --mailbox skips this test, having already been opened above. The others
    // are passed over with a notice when no password can be had.
    if (!a.has("--mailbox") && !canAsk && isProtected(path)) {
      // Notices and the final count go to stderr, so that stdout carries only result rows for
      // scripts.
      std::fprintf(stderr, "parlivo-cli search: the mailbox '%s' is protected and was not searched\n",
                   name.c_str());
      continue;
    }
    store::TQDB* db = nullptr;
    if (!c.data.OpenMailbox(path, "parlivo-cli", db)) continue;
    progress("Searching " + name);
    view::searchMailboxRecords(
        *db, matcher, [&](const store::cPV3Message& m, const std::string& key, int matches) {
          ++found;
          // Ends the progress display before a row is printed, so the two do not share a line.
          if (progressShown()) progressDone();
          if (a.has("--json")) {
            JsonLine()
                .add("mailbox", name)
                .add("key", key)
                .add("date", dateText(m.DateTime))
                .add("from", m.From)
                .add("subject", m.Subject)
                .add("matches", matches)
                .print();
          } else {
            std::printf("%s\t%s\t%s\t%s\t%s\n", name.c_str(), key.c_str(), dateText(m.DateTime).c_str(),
                        view::terminalSafe(m.From).c_str(), view::terminalSafe(m.Subject).c_str());
          }
        });
    c.data.ReleaseMailbox(db, false);
  }
  progressDone();
  // stdout may be buffered; without the flush the count could appear ahead of the last rows.
  std::fflush(stdout);
  std::fprintf(stderr, "%d message(s) found\n", found);
  return kExitOk;
}

int cmdCompose(Context& c, const std::vector<std::string>& args) {
  const ParsedArgs a = parseCommandArgs("compose", args);
  if (a.value("--to").empty()) throw UsageError("missing --to");
  // Only the option has to be present: an empty subject is allowed if given explicitly, whereas an
  // empty --to is refused.
  if (!a.has("--subject")) throw UsageError("missing --subject");
  // The window's set-up of a new message: default BCC, the account's (or
  // the default) signature below the text.
  compose::ComposeRequest request;
  request.to = a.value("--to");
  request.cc = a.value("--cc");
  request.bcc = a.value("--bcc");
  request.subject = a.value("--subject");
  // Settled before the text is read, so a wrong account name does not cost the user a typed
  // message.
  request.account = accountForUnsent(a.value("--account"));
  const compose::ComposeSetup setup = compose::setupMessage(
      request, compose::readComposeOptions(settings::TIniFile(shell::paths().OptionsFile)), nullptr,
      [](const std::string& name) -> std::optional<std::vector<std::string>> {
        std::vector<std::string> lines;
        if (!compose::LoadSignatureText(name, lines)) return std::nullopt;
        return lines;
      },
      [](const std::string& account) { return mailops::GetAccountSignature(account); },
      store::nowAsDateTime());
  compose::ComposeFields f;
  // Recipients and subject come from the set-up, not from the request, because it may have added
  // the default BCC.
  f.to = setup.to;
  f.cc = setup.cc;
  f.bcc = setup.bcc;
  f.subject = setup.subject;
  f.accountName = request.account;
  for (const auto& file : a.values("--attach")) {
    std::error_code ec;
    if (!fs::is_regular_file(file, ec) || ::access(file.c_str(), R_OK) != 0)
      throw Failure("no readable file '" + file + "' to attach");
    // Stored as an absolute path, so it does not depend on the directory this command ran in. For
    // b/../a.txt in /home/u it is /home/u/a.txt.
    f.attachments.push_back(fs::absolute(file, ec).lexically_normal().string());
  }
  if (::isatty(STDIN_FILENO))
    std::fprintf(stderr, "Type the message text; end it with Ctrl-D on a line of its own.\n");
  // The extra parentheses keep this from being parsed as a function declaration. Stream buffer
  // iterators read every character, blanks and newlines included.
  const std::string body((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
  f.bodyLines = splitLines(body);
  // The set-up leaves room for typing above what it inserts; the text is given here.
  auto rest = setup.bodyLines.begin();
  while (rest != setup.bodyLines.end() && rest->empty()) ++rest;
  if (rest != setup.bodyLines.end()) {
    // One empty line separates the text from the signature. "Hi" with a set-up of "", "", "Ann"
    // becomes "Hi", "", "Ann".
    f.bodyLines.emplace_back();
    f.bodyLines.insert(f.bodyLines.end(), rest, setup.bodyLines.end());
  }

  compose::TComposeBinding binding;
  if (!binding.save(c.data, resolveMailbox("Unsent"), compose::BuildStoredMessage(f))) return kExitFailure;
  // The key is all that goes to stdout, so a script can capture it; the notice goes to stderr.
  std::printf("%s\n", binding.key().c_str());
  std::fprintf(stderr, "Message to %s queued in Unsent for the account %s\n", f.to.c_str(),
               f.accountName.c_str());
  return kExitOk;
}

int cmdImportMbox(Context& c, const std::vector<std::string>& args) {
  const ParsedArgs a = parseCommandArgs("import-mbox", args);
  const std::string& file = a.positional[0];
  const std::string& mailbox = a.positional[1];
  std::error_code ec;
  if (!fs::is_regular_file(file, ec)) throw Failure("no mbox file '" + file + "'");
  OpenedMailbox box(c.data, mailbox);
  const bool toUnsent =
      store::TDataMain::registryPath(box.path()) == store::TDataMain::registryPath(resolveMailbox("Unsent"));
  // Queued mail without an account cannot be sent: give it one.
  std::string account;
  // Resolved before the import, so an unknown account stops the command while the mailbox is still
  // unchanged.
  if (a.has("--account") || toUnsent) account = accountForUnsent(a.value("--account"));
  std::vector<std::string> before;
  // Must be taken before the import: the new messages are recognised afterwards only as keys
  // missing from this list.
  box.db().GetKeys(before);
  const std::set<std::string> known(before.begin(), before.end());

  exchange::ExchangeControl control;
  if (progressShown()) {
    control.progress = [](uint64_t done, uint64_t total, int messages) {
      // 50 of 200 bytes gives 25. A total of 0 counts as finished, which also avoids dividing by
      // zero.
      const int percent = total ? static_cast<int>(done * 100 / total) : 100;
      progress("Importing: " + std::to_string(messages) + " message(s), " + std::to_string(percent) + "%");
    };
  }
  const exchange::ExchangeResult r = exchange::importMboxFile(c.data, file, box.path(), control);
  progressDone();
  bool ok = r.ok;
  // Runs even when the import reported a failure, so that messages which did arrive get their
  // account as well.
  if (!account.empty()) {
    std::vector<std::string> after;
    box.db().GetKeys(after);
    for (const auto& key : after) {
      if (known.count(key)) continue;
      store::cPV3Message m;
      if (!c.data.FetchMessage(box.db(), key, -1, true, m)) {
        // One failing message makes the exit status a failure but does not keep the rest from
        // getting the account.
        ok = false;
        continue;
      }
      m.AccountName = account;
      if (!c.data.ReplaceMessage(box.db(), key, false, m)) ok = false;
    }
  }
  // close() stands on the left so that it is called even when ok is already false; its own failure
  // counts as well.
  ok = box.close() && ok;
  std::fprintf(stderr, "%d message(s) imported%s\n", r.messages,
               account.empty() ? "" : (" for the account " + account).c_str());
  if (!r.problem.empty())
    std::fprintf(stderr, "parlivo-cli import-mbox: %s: %s\n", file.c_str(), r.problem.c_str());
  return ok ? kExitOk : kExitFailure;
}

}  // namespace parlivo::cli
