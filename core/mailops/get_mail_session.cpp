/*
 * Runs a POP3 mail check over a list of accounts, one after another, storing new messages in local
 * mailboxes and marking them for deletion on the server. BeginMailCheck loads the known
 * identifiers and replays the journal, NextAccount steps through the accounts by timer, and
 * startMailFetching walks one server's messages through ProcessServerMessage. Stored messages
 * collect in m_batch and m_dirty until makeDurable commits them. QUIT, which makes the server
 * delete, is sent only after that commit succeeded. Messages stored but not yet deleted stay in
 * the journal as pending, so an interrupted check does not store them twice.
 */
#include "core/mailops/get_mail_session.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <stdexcept>

#include "core/mailops/accounts.h"
#include "core/mailops/oauth2_account.h"
#include "core/mime/internet_date.h"
#include "core/mime/wyb_msg.h"
#include "core/rules/incoming_rules.h"
#include "core/settings/ini_file.h"
#include "core/settings/protected_value.h"
#include "core/settings/setting_keys.h"
#include "core/settings/text_utils.h"
#include "core/shell/error_text.h"
#include "core/shell/locations.h"
#include "core/shell/logs.h"
#include "core/store/pv3_message.h"
#include "core/store/qdb_engine.h"
#include "core/transport/wyb_pop.h"
#include "core/util/file_io.h"
#include "core/util/write_fault.h"

namespace parlivo::mailops {

namespace {

using settings::lowerAscii;
using settings::TIniFile;
namespace keys = settings::keys;

std::string fmt(const char* f, int a) {
  char buf[256];
  std::snprintf(buf, sizeof buf, f, a);
  return buf;
}

std::string fmt2(const char* f, int a, int b) {
  char buf[256];
  std::snprintf(buf, sizeof buf, f, a, b);
  return buf;
}

std::string quoted(const std::string& s) { return "'" + s + "'"; }

bool fileExists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

std::string soundPath(const shell::Paths& paths, const char* key) {
  TIniFile ini(paths.OptionsFile);
  return shell::expandAppDir(ini.readString(keys::kSounds, key, ""), paths.AppDir);
}

}  // namespace

namespace {

// A name as the file system takes it: no "/", at most 255 bytes with the
// tail (" (k)" + extension) kept whole and the cut at a UTF-8 boundary.
std::string fitName(std::string base, const std::string& tail) {
  // A 300-byte base with the tail " (1).pdf" (8 bytes) keeps 247 bytes; if base[247] is a UTF-8
  // continuation byte (10xxxxxx), keep moves back to the start of that character, so none is
  // split.
  constexpr size_t kMax = 255;
  if (base.size() + tail.size() <= kMax) return base + tail;
  size_t keep = tail.size() < kMax ? kMax - tail.size() : 0;
  while (keep > 0 && (static_cast<unsigned char>(base[keep]) & 0xC0) == 0x80) --keep;
  base.resize(keep);
  std::string out = base + tail;
  if (out.size() > kMax) {  // an absurd extension: cut it as well
    size_t cut = kMax;
    while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80) --cut;
    out.resize(cut);
  }
  return out;
}

// lstat does not follow links, so a dangling symbolic link counts as taken. Only ENOENT means
// free; a path that cannot be examined for another reason is treated as taken.
bool nameTaken(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 || errno != ENOENT;
}

std::function<void(const char*)>& stopHook() {
  static std::function<void(const char*)> hook;
  return hook;
}

void stopPoint(const char* name) {
  if (stopHook()) stopHook()(name);
}

AfterCheckActions*& defaultAfter() {
  static AfterCheckActions* after = nullptr;
  return after;
}

// Creates a missing folder (and its parents) private to the user.
void ensureFolder(const std::string& path) {
  if (path.empty()) return;
  std::string partial;
  size_t pos = 0;
  while (pos != std::string::npos) {
    // For "/a/b" the cuts are "/a" and then, when find returns npos, the whole path. mkdir results
    // are ignored because an existing folder fails too; a real failure shows when a file is opened
    // there.
    pos = path.find('/', pos + 1);
    partial = path.substr(0, pos);
    if (!partial.empty()) (void)::mkdir(partial.c_str(), 0700);
  }
}

bool syncPath(const std::string& path, int flags) {
  const int err = util::writeFault(util::WriteStep::Sync, path);
  if (err) {
    errno = err;
    return false;
  }
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | flags);
  if (fd < 0) return false;
  const bool ok = ::fsync(fd) == 0;
  // close may overwrite errno, and makeDurable prints it, so the value from fsync is put back.
  const int e = errno;
  ::close(fd);
  errno = e;
  return ok;
}

// Makes the files (all in folder) and the folder durable. A few are
// fsynced one by one; many at once with one syncfs of their file system,
// which costs one journal commit instead of one per file.
bool syncFiles(const std::vector<std::string>& files, const std::string& folder) {
  constexpr size_t kOneByOne = 32;
  if (files.size() <= kOneByOne) {
    for (const auto& f : files)
      if (!syncPath(f, O_NOFOLLOW)) return false;
  } else {
    const int err = util::writeFault(util::WriteStep::Sync, folder);
    if (err) {
      errno = err;
      return false;
    }
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = ::syncfs(fd) == 0;
    const int e = errno;
    ::close(fd);
    errno = e;
    if (!ok) return false;
  }
  // Syncing a file does not guarantee that its directory entry is on disk, so the folder is synced
  // last.
  return syncPath(folder, O_DIRECTORY);
}

// Journal fields are separated by tabs; these bytes are escaped.
std::string escapeField(const std::string& s) {
  // A tab becomes "%09", and "50%" becomes "50%25". Escaping the percent sign itself lets
  // unescapeField turn each sequence back without ambiguity.
  std::string out;
  for (char c : s) {
    if (c == '%' || c == '\t' || c == '\r' || c == '\n') {
      char buf[4];
      std::snprintf(buf, sizeof buf, "%%%02X", static_cast<unsigned char>(c));
      out += buf;
    } else {
      out += c;
    }
  }
  return out;
}

std::string unescapeField(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size()) {
      out += static_cast<char>(std::strtol(s.substr(i + 1, 2).c_str(), nullptr, 16));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

std::vector<std::string> splitTabs(const std::string& line) {
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    size_t tab = line.find('\t', start);
    // The line is cut before the fields are unescaped, so a tab inside a field does not split it.
    // At least one field comes back even for an empty line, which is why recoverJournal may read
    // f[0] unchecked.
    out.push_back(unescapeField(line.substr(start, tab - start)));
    if (tab == std::string::npos) return out;
    start = tab + 1;
  }
}

// Added to a record by ProcessServerMessage and compared by recoverJournal; changing the text
// would leave records from an interrupted check unrecognised.
constexpr const char* kUidlHeader = "X-Parlivo-UIDL: ";

}  // namespace

// Picks a path in folder that does not exist yet: "report.pdf", then "report (1).pdf" and so on.
// next remembers, per lower-cased path, the suffix to try next, so many attachments of one name do
// not probe from 1 again. The file is not created here, so the name can still be taken before the
// caller saves.
std::string UniqueAttachmentPath(const std::string& folder, const std::string& rawName,
                                 std::unordered_map<std::string, int>* next) {
  std::string name = rawName;
  // A slash would point into another folder, and the names "." and ".." are folders themselves.
  for (char& c : name)
    if (c == '/') c = '_';
  if (name.empty() || name == "." || name == "..") name = "attachment";
  // A leading dot (".profile") or a tail longer than 32 bytes, dot included, is not treated as an
  // extension, so a counter goes at the very end.
  size_t dot = name.rfind('.');
  if (dot == 0 || (dot != std::string::npos && name.size() - dot > 32)) dot = std::string::npos;
  const std::string base = dot == std::string::npos ? name : name.substr(0, dot);
  const std::string ext = dot == std::string::npos ? std::string() : name.substr(dot);
  const std::string first = folder + fitName(base, ext);
  const std::string slot = lowerAscii(first);
  const auto it = next ? next->find(slot) : std::unordered_map<std::string, int>::iterator();
  const bool tried = next && it != next->end();
  if (!tried && !nameTaken(first)) {
    // Records the name as handed out although no file exists yet; a second request for it starts
    // at " (1)".
    if (next) (*next)[slot] = 1;
    return first;
  }
  for (int k = tried ? it->second : 1;; ++k) {
    std::string candidate = folder + fitName(base, " (" + std::to_string(k) + ")" + ext);
    if (!nameTaken(candidate)) {
      if (next) (*next)[slot] = k + 1;
      return candidate;
    }
  }
}

void setRetrievalStopHook(std::function<void(const char* point)> hook) { stopHook() = std::move(hook); }

AfterCheckActions* defaultAfterCheckActions() { return defaultAfter(); }
void setDefaultAfterCheckActions(AfterCheckActions* after) { defaultAfter() = after; }

TGetMailSession::TGetMailSession(GetMailView& view, SessionTimers& timers, MailStore& store,
                                 AfterCheckActions* after, SessionContext context)
    : m_view(view), m_timers(timers), m_store(store), m_after(after), m_ctx(std::move(context)) {
  TIniFile ini(m_ctx.paths->OptionsFile);
  m_sizeLimitExists = ini.readBool(keys::kOptions, keys::kFetchSizeLimitExists, false);
  if (m_sizeLimitExists)
    m_sizeLimit = static_cast<int>(ini.readInteger(keys::kOptions, keys::kFetchSizeLimit, 500));
  rules::LoadIncomingRules(m_ctx.paths->IncomingRulesFile);
  mainWindowLink().SetTrayState(kTrayWorking, "Checking for new mail");
}

TGetMailSession::~TGetMailSession() {
  // A session dropped while connected never sends QUIT: the server keeps
  // everything that was not made durable.
  m_pop.reset();
  // closeRequested refuses to close while m_pop is set, so the client has to go first.
  closeRequested();
}

const std::string& TGetMailSession::currentAccount() const {
  static const std::string none;
  return (m_index >= 0 && m_index < static_cast<int>(m_accounts.size()))
             ? m_accounts[static_cast<size_t>(m_index)]
             : none;
}

bool TGetMailSession::allAccountsCompleted() const {
  return m_completedAccounts == static_cast<int>(m_accounts.size());
}

bool TGetMailSession::knowsIdentifier(const std::string& uidl) const {
  const std::string folded = lowerAscii(uidl);
  return m_knownFolded.count(folded) > 0 || m_processedFolded.count(folded) > 0;
}

std::string TGetMailSession::journalPath() { return journalPath(shell::paths()); }

std::string TGetMailSession::journalPath(const shell::Paths& paths) {
  const std::string& uidl = paths.PopUidlFile;
  const size_t slash = uidl.rfind('/');
  return (slash == std::string::npos ? std::string() : uidl.substr(0, slash + 1)) + "popPending.dat";
}

void TGetMailSession::checkAccountFile() {
  // A file that holds something but no account (damaged, or not a
  // settings file at all) is an error, not an empty check.
  const std::string& path = m_ctx.paths->AccountsFile;
  std::string content;
  if (!util::readWholeFile(path, content)) return;
  bool blank = true;
  for (char c : content)
    if (!std::isspace(static_cast<unsigned char>(c))) blank = false;
  // Sections that exist but are all switched off with kDoNotCheckMail leave m_accounts empty too;
  // the section test keeps that case from being reported as an error.
  if (!blank && m_accounts.empty() && TIniFile(path).readSections().empty())
    ReportSessionError("No account could be read from " + path + ".");
}

void TGetMailSession::BeginMailCheck(const std::string& account, const std::vector<std::string>& numbers) {
  // A single check covers one named account or chosen message numbers. It has not seen the full
  // listings, so identifierFileContent prunes nothing after it.
  m_single = !account.empty() || !numbers.empty();
  m_accounts.clear();
  if (!account.empty()) {
    m_accounts.push_back(account);
  } else {
    TIniFile ini(m_ctx.paths->AccountsFile);
    for (const auto& name : ini.readSections())
      if (!ini.readBool(name, keys::kDoNotCheckMail, false)) m_accounts.push_back(name);
  }
  checkAccountFile();
  m_numbers = numbers;
  loadIdentifierFile();
  // Must finish before the first account starts, because ProcessServerMessage asks isPending and
  // relies on the entries restored here. The rows added next are in account order, which makes
  // m_index the row number for setTaskPicture.
  recoverJournal();
  for (const auto& name : m_accounts) m_view.addTaskRow("Check mail on account " + quoted(name));
  if (m_accounts.empty()) {
    m_timers.startTimer(500, [this] { CloseWindowTimer(); });
    return;
  }
  m_index = -1;
  NextAccount();
}

// The end of the list is tested before m_stop, so a stop during the last account adds no
// "cancelled" row. The next step goes through a timer instead of a direct call, except after a
// skipped account, where the method calls itself at once.
void TGetMailSession::NextAccount() {
  ++m_index;
  if (m_index >= static_cast<int>(m_accounts.size())) {
    m_timers.startTimer(500, [this] { CloseWindowTimer(); });
    return;
  }
  if (m_stop) {
    ReportSessionError("Mail transfer cancelled.");
    m_timers.startTimer(500, [this] { CloseWindowTimer(); });
    return;
  }
  // Set by LoadAccountSettings when it has reported the reason itself, as for a failed OAuth2
  // sign-in; the general "missing information" row is then left out.
  m_skipReported = false;
  if (LoadAccountSettings()) {
    m_view.setTaskPicture(m_index, kTaskRunning);
    m_view.setCurrentAccount(currentAccount());
    m_timers.startTimer(500, [this] { startMailFetching(); });
  } else {
    m_view.setTaskPicture(m_index, kTaskFailed);
    if (!m_skipReported)
      ReportSessionError("Account " + quoted(currentAccount()) + " in " + m_ctx.paths->AccountsFile +
                         " is missing information. Skipped.");
    NextAccount();
  }
}

void TGetMailSession::attachLog(bool on) { m_logAttached = on; }

// Builds the client for the current account; false leaves m_pop null and makes NextAccount skip
// the account. The callbacks capture this, so the client must not outlive the session, which owns
// it through m_pop.
bool TGetMailSession::LoadAccountSettings() {
  const std::string& name = currentAccount();
  try {
    m_pop = std::make_unique<transport::TWybPOP>();
    transport::TWybPOP& pop = *m_pop;
    pop.OnConnecting = [this](transport::TWybPOP&, transport::ClientSocket&) {
      m_view.setConnectionState("Connecting...");
      mainWindowLink().setStatusText(0, "Connecting...");
    };
    pop.OnConnect = [this](transport::TWybPOP&) {
      m_view.setConnectionState("Connected");
      mainWindowLink().setStatusText(0, "Connected");
    };
    pop.OnQuit = [this](transport::TWybPOP&) { m_view.setConnectionState("Disconnected"); };
    pop.OnError = [this](transport::TWybPOP&, int error, const std::string& msg) {
      std::string text = error == 10061   ? "Port not responding."
                         : error == 11001 ? "Host lookup failed."
                                          : msg;
      char head[64];
      std::snprintf(head, sizeof head, ") Error #%d: ", error);
      ReportSessionError("(" + currentAccount() + head + text);
    };
    pop.OnAfterRetrieve = [this](transport::TWybPOP&) { m_view.setProgress(0); };
    pop.OnRetrieveProgress = [this](transport::TWybPOP&, uint16_t percent) {
      m_view.setProgress(percent);
      reportOverall(percent);
    };
    pop.OnSendTextToSocket = [this](transport::TWybPOP& p, const std::string& s) {
      if (!m_logAttached) return;
      // A password never reaches the log, whatever the client shows.
      if (!p.LoggedIn && lowerAscii(s.substr(0, 4)) == "pass")
        m_view.appendLog("PASS <PASSWORD>", LogColour::Blue);
      else
        m_view.appendLog(s, LogColour::Blue);
    };
    pop.OnReceiveTextFromSocket = [this](transport::TWybPOP&, const std::string& s) {
      if (m_logAttached) m_view.appendLog(s, LogColour::Green);
    };
    pop.pump = m_timers.eventPump();

    TIniFile acc(m_ctx.paths->AccountsFile);
    pop.Host = acc.readString(name, keys::kPOP3Server, "");
    pop.UserId = acc.readString(name, keys::kUserID, "");
    if (pop.Host.empty() || pop.UserId.empty()) {
      m_pop.reset();  // no client is left behind for an account that is skipped
      return false;
    }
    const bool oauth = oauth2::usesOAuth2(m_ctx.paths->AccountsFile, name);
    if (!oauth) pop.UserPasswd = shell::UnscrambleText(acc.readString(name, keys::kPassword, ""));
    // Asked only when no password is stored. A declined prompt leaves it empty, and the login is
    // tried all the same.
    if (!oauth && pop.UserPasswd.empty()) {
      auto typed = m_view.askPop3Password(name);
      if (typed) pop.UserPasswd = *typed;  // for this check only
    }
    transport::AccountSecurity sec = transport::loadAccountSecurity(acc, name);
    pop.Security = sec.pop3Security;
    pop.TrustedCert = sec.pop3TrustedCert;
    long long defPort = pop.Security == transport::TSecurity::ImplicitTls ? 995 : 110;
    pop.Port = std::to_string(acc.readInteger(name, keys::kPOP3Port, defPort));
    TIniFile opts(m_ctx.paths->OptionsFile);
    // Options must be complete before the OAuth2 branch, which passes them to the token request
    // and copies them into the refresh callback.
    pop.Options.timeoutSeconds =
        static_cast<int>(opts.readInteger(keys::kOptions, keys::kNetTimeout, keys::kDefaultNetTimeout));
    if (pop.Options.timeoutSeconds <= 0) pop.Options.timeoutSeconds = keys::kDefaultNetTimeout;
    pop.Options.caFile = opts.readString(keys::kOptions, keys::kCAFile, "");
    if (oauth) {
      // Nothing is fetched or deleted for an account whose sign-in has ended.
      std::string failure;
      pop.AccessToken = oauth2::accessToken(m_ctx, name, pop.Options, pop.pump, &failure);
      if (pop.AccessToken.empty()) {
        ReportSessionError("(" + name + ") " + failure);
        m_skipReported = true;
        m_pop.reset();
        return false;
      }
      pop.SignInAdvice = oauth2::signInAdvice(name);
      // Captures copies, not this or references, so a token can be refreshed after the locals of
      // this method are gone.
      pop.RefreshAccessToken = [context = m_ctx, name, options = pop.Options,
                                pump = pop.pump](std::string* why) {
        return oauth2::refreshedAccessToken(context, name, options, pump, why);
      };
    }

    m_leaveOnServer = acc.readBool(name, keys::kLeaveMailOnServer, false);
    // State of one connection: a server that refused UIDL, or deletions marked on it, must not
    // carry over to the next account.
    m_uidlWorks = true;
    m_deletedHere.clear();
    return true;
  } catch (const std::exception& e) {
    m_ctx.errors->ShowError(shell::errorWhile(e.what(), "loading account settings for: " + quoted(name)));
    m_pop.reset();
    return false;
  }
}

void TGetMailSession::loadIdentifierFile() {
  const std::string& path = m_ctx.paths->PopUidlFile;
  if (!fileExists(path)) return;
  std::string content;
  if (!util::readWholeFile(path, content)) {
    // Writing it would lose what it holds: it stays as it is this check.
    m_identifiersReadable = false;
    m_ctx.errors->ShowError("Error loading UIDL list from file " + path);
    return;
  }
  // Kept as read so that an unchanged list is not written again. Identifiers that differ only in
  // case are kept once, in their first spelling.
  m_writtenIdentifiers = content;
  for (const auto& line : shell::splitLines(content)) {
    if (line.empty()) continue;
    if (m_knownFolded.insert(lowerAscii(line)).second) m_known.push_back(line);
  }
}

std::string TGetMailSession::identifierFileContent() const {
  // Known identifiers no server lists any more go, but only when every
  // account's whole listing was seen.
  const bool prune =
      !m_single && !m_accounts.empty() && m_listedAccounts == static_cast<int>(m_accounts.size());
  // With A and B known, only B seen and C processed, a complete check gives B and C; otherwise A,
  // B and C are written. One failed account out of three leaves m_listedAccounts at 2 and so turns
  // pruning off.
  std::string content;
  for (const auto& id : m_known)
    if (!prune || m_seenFolded.count(lowerAscii(id))) content += id + "\r\n";
  for (const auto& id : m_processed)
    if (!m_knownFolded.count(lowerAscii(id))) content += id + "\r\n";
  return content;
}

bool TGetMailSession::writeIdentifierFile() {
  if (!m_identifiersReadable) return false;
  const std::string content = identifierFileContent();
  if (content == m_writtenIdentifiers) return true;
  std::string err;
  const std::string& path = m_ctx.paths->PopUidlFile;
  if (!m_ctx.writeFile(path, content, &err, 0600)) {
    m_ctx.errors->ShowError(shell::errorWhile(err, "saving the UIDL to file " + path));
    return false;
  }
  m_writtenIdentifiers = content;
  return true;
}

void TGetMailSession::markKnown(const std::string& uid) {
  // The identifier is empty when the server gave none; such a message cannot be recognised at a
  // later check. The mark is in memory until makeDurable or writeIdentifierFile saves it.
  if (uid.empty()) return;
  if (m_processedFolded.insert(lowerAscii(uid)).second) m_processed.push_back(uid);
}

namespace {
std::string pendingKey(const std::string& account, const std::string& uid) {
  return lowerAscii(account) + "\t" + lowerAscii(uid);
}
}  // namespace

bool TGetMailSession::isPending(const std::string& uid) const {
  return m_pendingIndex.count(pendingKey(currentAccount(), uid)) > 0;
}

// m_pendingIndex mirrors m_journal.pending for quick lookup. addPending and dropPending change
// both; changing one alone would make isPending disagree with the saved journal.
void TGetMailSession::addPending(const std::string& account, const std::string& uid) {
  if (m_pendingIndex.insert(pendingKey(account, uid)).second) m_journal.pending.emplace_back(account, uid);
}

void TGetMailSession::dropPending(const std::function<bool(const std::string&, const std::string&)>& drop) {
  auto& p = m_journal.pending;
  p.erase(std::remove_if(p.begin(), p.end(),
                         [&](const auto& e) {
                           if (!drop(e.first, e.second)) return false;
                           m_pendingIndex.erase(pendingKey(e.first, e.second));
                           return true;
                         }),
          p.end());
}

// Rewrites the whole journal from memory. F names an attachment file no committed record holds
// yet, S is a message about to be committed, P one stored whose deletion is not confirmed. The
// field counts must match the sizes recoverJournal tests: 2, 5 and 3.
bool TGetMailSession::saveJournal(std::string* err) {
  std::string content;
  for (const auto& f : m_journal.files) content += "F\t" + escapeField(f) + "\n";
  for (const auto& s : m_journal.intents)
    content += "S\t" + escapeField(s.account) + "\t" + escapeField(s.uid) + "\t" + escapeField(s.mailbox) +
               "\t" + escapeField(s.key) + "\n";
  for (const auto& [a, u] : m_journal.pending)
    content += "P\t" + escapeField(a) + "\t" + escapeField(u) + "\n";
  const std::string path = journalPath(*m_ctx.paths);
  if (content.empty() && !fileExists(path)) return true;
  return m_ctx.writeFile(path, content, err, 0600);
}

bool TGetMailSession::appendJournalFiles(const std::vector<std::string>& paths, std::string* err) {
  const std::string path = journalPath(*m_ctx.paths);
  std::string lines;
  for (const auto& f : paths) lines += "F\t" + escapeField(f) + "\n";
  int e = util::writeFault(util::WriteStep::Open, path);
  const int fd = e ? -1 : ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) {
    *err = "cannot open " + path + ": " + util::errnoText(e ? e : errno);
    return false;
  }
  e = util::writeFault(util::WriteStep::Write, path);
  // The lines go out in one write; a short count is a failure, and the names enter m_journal.files
  // only on success.
  const bool ok = !e && ::write(fd, lines.data(), lines.size()) == static_cast<ssize_t>(lines.size());
  if (!ok) *err = "cannot write " + path + ": " + util::errnoText(e ? e : errno);
  ::close(fd);
  if (ok) m_journal.files.insert(m_journal.files.end(), paths.begin(), paths.end());
  return ok;
}

void TGetMailSession::recoverJournal() {
  std::string content;
  if (!util::readWholeFile(journalPath(*m_ctx.paths), content)) return;
  Journal j;
  for (const auto& line : shell::splitLines(content)) {
    const auto f = splitTabs(line);
    // A line with an unknown letter or the wrong number of fields, such as one cut off by a kill,
    // is ignored.
    if (f[0] == "F" && f.size() == 2) j.files.push_back(f[1]);
    if (f[0] == "S" && f.size() == 5) j.intents.push_back({f[1], f[2], f[3], f[4], {}});
    if (f[0] == "P" && f.size() == 3) j.pending.emplace_back(f[1], f[2]);
  }
  // A batch that may or may not have been committed when the program
  // stopped: each record that is in its mailbox is stored (P); the others
  // never were, and their attachment files go.
  std::unordered_set<std::string> keep;
  for (const auto& s : j.intents) {
    if (!fileExists(s.mailbox)) continue;
    store::TQDB* engine = GetQDBForFile(s.mailbox);
    if (!engine) continue;
    store::cPV3Message rec;
    bool found = false;
    try {
      found = engine->FindKey(s.key) && m_store.FetchMessage(*engine, s.key, true, rec);
    } catch (const std::exception&) {
      found = false;
    }
    if (!found) continue;
    if (!s.uid.empty()) {
      // The key alone does not prove that this is the same message, so the stored UIDL header must
      // match too. Without an identifier the key decides, and no pending entry is made.
      found = false;
      for (const auto& h : rec.HeaderLines)
        if (h == kUidlHeader + s.uid) found = true;
      if (!found) continue;
      j.pending.emplace_back(s.account, s.uid);
    }
    // The committed record names these files; removing them would leave it without its
    // attachments.
    for (const auto& a : rec.Attachments) keep.insert(a);
  }
  for (const auto& f : j.files)
    if (!keep.count(f)) ::unlink(f.c_str());
  j.files.clear();
  j.intents.clear();
  m_journal = Journal();
  m_pendingIndex.clear();
  for (const auto& [a, u] : j.pending) addPending(a, u);
  std::string err;
  if (!saveJournal(&err))
    m_ctx.errors->ShowError(
        shell::errorWhile(err, "saving the retrieval journal " + journalPath(*m_ctx.paths)));
}

// A null engine discards the whole batch, otherwise only the entries of that mailbox. Record,
// files, journal names and identifier go together: a message left marked as known would not be
// fetched again although nothing of it is kept.
void TGetMailSession::discardBatch(store::TQDB* engine) {
  // What a batch stored into a mailbox that cannot be committed is taken
  // out again, so no later checkpoint stores it behind the journal's back:
  // the message is still on the server and unknown.
  for (auto it = m_batch.begin(); it != m_batch.end();) {
    store::TQDB* e = GetQDBForFile(it->mailbox);
    if (engine && e != engine) {
      ++it;
      continue;
    }
    if (e) m_store.discardMessage(*e, it->key);
    for (const auto& f : it->files) {
      ::unlink(f.c_str());
      auto& jf = m_journal.files;
      jf.erase(std::remove(jf.begin(), jf.end(), f), jf.end());
    }
    m_processedFolded.erase(lowerAscii(it->uid));
    m_processed.erase(std::remove(m_processed.begin(), m_processed.end(), it->uid), m_processed.end());
    it = m_batch.erase(it);
  }
}

void TGetMailSession::committed(store::TQDB* engine) {
  // One pass over the batch and one over the file list: a batch of
  // thousands of messages costs linear time.
  std::vector<StoredEntry> rest;
  std::unordered_set<std::string> kept;  // files a committed record now names
  for (StoredEntry& e : m_batch) {
    if (GetQDBForFile(e.mailbox) != engine) {
      rest.push_back(std::move(e));
      continue;
    }
    // Pending from the moment of the commit: the message is stored here and may still be on the
    // server.
    if (!e.uid.empty()) addPending(e.account, e.uid);
    kept.insert(e.files.begin(), e.files.end());
  }
  m_batch = std::move(rest);
  if (kept.empty()) return;
  // From here a record owns the files. If their names stayed in the F list, recoverJournal would
  // delete them after a kill, since the intents that vouch for them are cleared.
  auto& jf = m_journal.files;
  jf.erase(std::remove_if(jf.begin(), jf.end(), [&](const std::string& f) { return kept.count(f) != 0; }),
           jf.end());
}

// Commits the batch in an order that a kill may interrupt. Before the checkpoints the journal's
// intents name the records, so recoverJournal can look in the mailboxes and tell which were
// committed. The identifier file is replaced only after them, so it does not list a message before
// the message is stored. False means that a step failed, and quitOrAbandon then sends no QUIT.
bool TGetMailSession::makeDurable() {
  std::string err;
  const std::string& uidlPath = m_ctx.paths->PopUidlFile;
  auto journalError = [&] {
    m_ctx.errors->ShowError(
        shell::errorWhile(err, "saving the retrieval journal " + journalPath(*m_ctx.paths)));
  };
  // Nothing of the batch is kept: the server still has all of it.
  auto giveUp = [&] {
    discardBatch(nullptr);
    m_journal.intents.clear();
    std::string ignored;
    saveJournal(&ignored);
    return false;
  };
  // 1. The attachment files are durable, and the intent is recorded: what
  // this batch is about to commit.
  if (!m_batch.empty()) {
    std::vector<std::string> files;
    for (const auto& e : m_batch) files.insert(files.end(), e.files.begin(), e.files.end());
    if (!files.empty() && !syncFiles(files, m_ctx.paths->AttachmentsFolder)) {
      ReportSessionError("(" + currentAccount() +
                         ") The attachment files could not be written to disk: " + util::errnoText(errno));
      return giveUp();
    }
    m_journal.intents = m_batch;
    if (!saveJournal(&err)) {
      journalError();
      return giveUp();
    }
  }
  // 2. The identifier file, written beside its target.
  util::PreparedFile uidl;
  const std::string content = identifierFileContent();
  const bool writeUidl = m_identifiersReadable && content != m_writtenIdentifiers;
  // Prepared before the checkpoints because a failure here can still undo the whole batch.
  if (writeUidl && !uidl.prepare(uidlPath, content, &err, 0600)) {
    m_ctx.errors->ShowError(shell::errorWhile(err, "saving the UIDL to file " + uidlPath));
    return giveUp();
  }
  stopPoint("before-commit");
  // 3. The mailboxes. One that commits keeps its records (P until QUIT);
  // one that fails has its records taken out again.
  bool ok = true;
  // A failed mailbox does not stop the others. committed takes the good entries out of m_batch, so
  // giveUp below discards just those whose mailbox failed.
  for (store::TQDB* engine : m_dirty) {
    if (m_store.checkpointMailbox(*engine))
      committed(engine);
    else
      ok = false;
  }
  m_dirty.clear();
  stopPoint("after-commit");
  if (!ok) return giveUp();
  // 4. The identifier file into place; a message now known needs no
  // pending entry.
  if (writeUidl) {
    if (uidl.commit(&err)) {
      m_writtenIdentifiers = content;
    } else {
      m_ctx.errors->ShowError(shell::errorWhile(err, "saving the UIDL to file " + uidlPath));
      ok = false;
    }
  }
  // If the identifier file was not replaced, the pending entries stay and keep these messages from
  // being stored again.
  if (ok) dropPending([&](const std::string&, const std::string& u) { return knowsIdentifier(u); });
  m_journal.intents.clear();
  if (!saveJournal(&err)) journalError();  // the intents stay; the next check reconciles them
  return ok;
}

// By the POP3 rules a server carries out deletions at QUIT and drops the marks when the connection
// ends without it. Hence makeDurable comes first and its result decides whether QUIT is sent.
void TGetMailSession::quitOrAbandon() {
  const bool connected = m_pop && m_pop->Connected();
  // Whatever was stored is made durable, connected or not: a session that
  // ends without QUIT keeps its messages as "stored, deletion pending".
  if (!makeDurable()) {
    if (connected) {
      // QUIT would let the server delete what we could not keep.
      ReportSessionError("(" + currentAccount() +
                         ") The fetched messages could not be saved; they were left on the server.");
      m_pop.reset();
    }
    return;
  }
  if (!connected) return;
  stopPoint("before-quit");
  m_pop->Quit();
  // After an error reply the entries stay pending, and the next check recognises the messages
  // through isPending without storing them again.
  if (!m_pop->ReplyError) {
    // The server has deleted what was marked: nothing of it is pending.
    const std::string account = lowerAscii(currentAccount());
    dropPending([&](const std::string& a, const std::string& u) {
      return lowerAscii(a) == account && m_deletedHere.count(lowerAscii(u));
    });
    std::string err;
    // A failed save is not reported: entries for messages the server has dropped go at the next
    // full listing in startMailFetching.
    saveJournal(&err);
  }
}

// Used when an account ends early. What was stored until then is still made durable and confirmed
// with QUIT if the connection stands. It goes on to the next account itself, so the caller has to
// return right away.
void TGetMailSession::EndAccount() {
  m_view.setTaskPicture(m_index, kTaskFailed);
  quitOrAbandon();
  m_pop.reset();
  attachLog(true);
  NextAccount();
}

// Runs one account from connect to QUIT. Stop only raises a flag, so m_stop is tested between the
// server steps, and a step under way is finished first.
void TGetMailSession::startMailFetching() {
  const std::string account = currentAccount();
  bool complete = false;
  try {
    if (m_stop) return EndAccount();
    m_pop->Connect();
    if (!m_pop->Connected()) {
      ReportSessionError("Coult not connect to server.");
      return EndAccount();
    }
    if (m_stop) return EndAccount();
    m_view.setOperation("Authenticating...");
    if (!m_pop->Login()) {
      ReportSessionError(m_pop->ReplyText);
      return EndAccount();
    }
    if (m_stop) return EndAccount();
    // Whether LIST and UIDL may go as one group.
    m_pop->capa();
    if (!m_pop->Connected()) {
      ReportSessionError(m_pop->ReplyText);
      return EndAccount();
    }
    if (m_stop) return EndAccount();
    m_view.setOperation("Getting message count");
    m_pop->Stat();
    if (m_pop->ReplyError) {
      ReportSessionError(m_pop->ReplyText);
      return EndAccount();
    }
    if (m_stop) return EndAccount();
    // Switches off the transcript for the message walk; EndAccount, the normal end and the catch
    // block switch it on again.
    attachLog(false);
    m_total = m_pop->MessageCount;
    // The numbers are walked, never tabled from the claimed count: a
    // server that claims more than it lists is caught at the first number
    // it does not list.
    std::vector<int32_t> chosen;
    for (const auto& t : m_numbers) chosen.push_back(static_cast<int32_t>(settings::StrToIntOr(t, 0)));
    const int64_t count = m_numbers.empty() ? m_total : static_cast<int64_t>(chosen.size());
    m_overall = OverallProgress{};
    m_overall.count = count;
    // STAT's second number is the octets of every message; of chosen ones
    // the total is not known.
    if (m_numbers.empty()) {
      const std::string& reply = m_pop->ReplyText;
      const size_t blank = reply.find(' ');
      if (blank != std::string::npos)
        m_overall.bytesTotal = std::max(0LL, std::atoll(reply.c_str() + blank + 1));
    }
    complete = true;
    for (int64_t i = 0; i < count; ++i) {
      if (m_stop) return EndAccount();
      const int32_t n = m_numbers.empty() ? static_cast<int32_t>(i + 1) : chosen[static_cast<size_t>(i)];
      m_overall.current = i + 1;
      m_currentSize = 0;
      const Outcome outcome = ProcessServerMessage(n);
      // The finished message moves from m_currentSize into bytesDone; clearing the former keeps
      // reportOverall from counting it twice.
      m_overall.bytesDone += m_currentSize;
      m_currentSize = 0;
      if (i + 1 == count) reportOverall(0);
      if (outcome == Outcome::EndAccount) {
        // An incomplete walk has not seen the whole listing. It must not count in m_listedAccounts
        // or drop pending entries for messages that were merely not reached.
        complete = false;
        break;
      }
    }
    if (m_stop) return EndAccount();
    if (complete && m_numbers.empty()) {
      ++m_listedAccounts;
      // A pending message the server no longer lists is gone from it.
      const std::string folded = lowerAscii(account);
      dropPending([&](const std::string& a, const std::string& u) {
        return lowerAscii(a) == folded && !m_seenFolded.count(lowerAscii(u));
      });
    }
    attachLog(true);
    m_view.setOperation("Disconnecting...");
    m_view.setTaskPicture(m_index, kTaskDone);
    // Read before quitOrAbandon, which ends the connection. That call also resets m_pop when the
    // messages could not be saved, so a null m_pop below means failure.
    bool wasConnected = m_pop->Connected();
    quitOrAbandon();
    if (complete && wasConnected && m_pop && !m_pop->ReplyError) ++m_completedAccounts;
    if (!complete || !wasConnected || !m_pop) m_view.setTaskPicture(m_index, kTaskFailed);
    m_pop.reset();
    m_view.setOperation("No operation in progress");
    NextAccount();
  } catch (const std::exception& e) {
    m_ctx.errors->ShowError(shell::errorWhile(e.what(), "checking mail on " + account));
    m_view.setTaskPicture(m_index, kTaskFailed);
    // No QUIT after a failure: nothing is deleted that was not kept.
    m_pop.reset();
    // With m_pop gone this sends nothing and only makes the messages stored so far durable, as
    // pending ones.
    quitOrAbandon();
    attachLog(true);
    NextAccount();
  }
}

void recordFromParsedMessage(mime::TWybMsg& msg, const std::string& account, store::cPV3Message& rec) {
  rec.Initialise();
  rec.Subject = msg.Subject;
  rec.From = msg.From;
  rec.FromName = settings::SenderName(msg.From);
  rec.FromAddress = settings::SenderAddress(msg.From);
  rec.ReplyTo = msg.ReplyTo;
  rec.To = msg.SendTo;
  rec.CC = msg.CC;
  rec.BCC = msg.BCC;
  rec.MessageID = msg.MessageId;
  rec.AccountName = account;
  rec.ContentType = msg.ContentType;
  rec.IsHTML = lowerAscii(msg.ContentType) == "text/html";
  rec.HasAttachments = msg.AttachedFiles.Count() > 0;
  rec.Sender = msg.Sender;
  rec.DateTime = mime::ParseInternetDate(msg.Date);
  // Headers and body are moved, not copied, so they must not be read from msg afterwards; the
  // sender, subject, size and attachments that later steps use stay in it.
  rec.HeaderLines = std::move(msg.Headers);
  rec.BodyLines = std::move(msg.Text);
  rec.IsRead = false;
}

void TGetMailSession::BuildMessageRecord(mime::TWybMsg& msg, store::cPV3Message& rec) {
  recordFromParsedMessage(msg, currentAccount(), rec);
}

// Gives the same engine for the same path until closeRequested clears the cache; m_dirty,
// committed and discardBatch rely on this when they compare pointers. A failed open is not cached,
// so the next message tries it again.
store::TQDB* TGetMailSession::GetQDBForFile(const std::string& path) {
  std::string folded = lowerAscii(path);
  auto it = m_cache.find(folded);
  if (it != m_cache.end()) return it->second;
  try {
    ensureFolder(m_ctx.paths->MailFolder);
    store::TQDB* engine = m_store.OpenMailbox(path, "GetMailWindow");
    if (engine) m_cache[folded] = engine;
    return engine;
  } catch (const std::exception& e) {
    m_ctx.errors->ShowError(
        shell::errorWhile(e.what(), "calling unitGetMail.GetQDBForFile for file " + path));
    return nullptr;
  }
}

// Either saves all attachments and lists their paths in rec, or removes those it created and
// returns false, which makes storeIt leave the message on the server.
bool TGetMailSession::SaveAttachments(mime::TWybMsg& msg, store::cPV3Message& rec) {
  if (msg.AttachedFiles.Count() == 0) return true;
  const std::string& folder = m_ctx.paths->AttachmentsFolder;
  ensureFolder(folder.substr(0, folder.find_last_not_of('/') + 1));
  std::vector<std::string> targets;
  for (int i = 0; i < msg.AttachedFiles.Count(); ++i) {
    // The names are chosen before a file exists, and m_nextSuffix keeps equal ones apart: two
    // attachments "image.png" get "image.png" and "image (1).png".
    targets.push_back(UniqueAttachmentPath(folder, msg.AttachedFiles[i].FileName, &m_nextSuffix));
  }
  std::string err;
  // Every name is in the journal before its file exists, so a killed run
  // leaves no file that nothing refers to. Appended without a sync: a kill
  // keeps what was written; the batch's intent, written before its commit,
  // makes the list durable with the rest.
  auto record = [&](const std::vector<std::string>& paths) {
    if (appendJournalFiles(paths, &err)) return true;
    m_ctx.errors->ShowError(
        shell::errorWhile(err, "saving the retrieval journal " + journalPath(*m_ctx.paths)));
    return false;
  };
  if (!record(targets)) return false;
  std::vector<std::string> created;
  auto undo = [&] {
    for (const auto& c : created) ::unlink(c.c_str());
  };
  for (int i = 0; i < msg.AttachedFiles.Count(); ++i) {
    const mime::TAttachedFile& file = msg.AttachedFiles[i];
    std::string target = targets[static_cast<size_t>(i)];
    for (;;) {
      try {
        file.SaveToFile(target, false);  // made durable with the batch, before its commit
        break;
      } catch (const std::exception& e) {
        // Taken meanwhile by someone else: the next free name. (A failed
        // save removes its own partial file, so the name is free then.)
        if (nameTaken(target)) {
          target = UniqueAttachmentPath(folder, file.FileName, &m_nextSuffix);
          if (record({target})) continue;
          undo();
          return false;
        }
        m_ctx.errors->ShowError(shell::errorWhile(e.what(), "saving an attachment to " + target));
        undo();
        return false;
      }
    }
    created.push_back(target);
    rec.Attachments.push_back(target);
  }
  stopPoint("after-attachments");
  return true;
}

// Puts a copy with a new recipient into the unsent mailbox. The mailbox is opened outside m_cache,
// so it is checkpointed and released here. An exception is reported and goes no further: the
// original is already stored, and the rule carries on.
void TGetMailSession::ForwardToAddress(const store::cPV3Message& rec, const std::string& address) {
  try {
    store::TQDB* unsent = m_store.OpenMailbox(m_store.unsentMailboxPath(), "ForwardMessageAPI");
    if (!unsent) return;
    store::cPV3Message copy = rec;
    copy.To = address;
    std::string key;
    if (m_store.AddMessage(*unsent, copy, key)) m_store.checkpointMailbox(*unsent);
    m_store.ReleaseMailbox(unsent);
  } catch (const std::exception& e) {
    m_ctx.errors->ShowError(shell::errorWhile(e.what(), "forward an email."));
  }
}

// Handles one message in two stages: fetch it and find its rule, then apply the rule. Next lets
// the walk go on, also after a refused retrieval; EndAccount stops it because the connection is
// gone, the listing is wrong or an exception came up.
TGetMailSession::Outcome TGetMailSession::ProcessServerMessage(int32_t n) {
  std::unique_ptr<mime::TWybMsg> msg;
  store::cPV3Message rec;
  rules::cIncomingRule rule;
  std::string uidl;
  try {
    std::string op = fmt2("Retrieving message #%d out of %d", n, m_total);
    m_view.setOperation(op);
    mainWindowLink().setStatusText(0, op);
    m_view.appendLog("Retrieving message #" + std::to_string(n), LogColour::Black);
    // LIST and UIDL go as one group where the server allows it.
    bool uidlRefused = false;
    const int32_t size = m_uidlWorks ? m_pop->listAndUidl(n, uidl, uidlRefused) : m_pop->List(n);
    m_currentSize = std::max<int32_t>(size, 0);
    reportOverall(0);
    if (size < 0) {
      if (!m_pop->Connected()) return Outcome::EndAccount;
      ReportSessionError("(" + currentAccount() + ") The server claimed " + std::to_string(m_total) +
                         " messages but does not list message #" + std::to_string(n) + ": \"-ERR " +
                         m_pop->ReplyText + "\"");
      return Outcome::EndAccount;
    }
    if (m_uidlWorks) {
      if (!m_pop->Connected()) return Outcome::EndAccount;
      if (uidlRefused) {
        m_uidlWorks = false;
        uidl.clear();
        // Deletion still follows the account's flag: mail the user keeps on
        // the server is never deleted for want of identifiers.
        if (m_leaveOnServer)
          m_view.appendLog("Server does not support UIDL, \"leave mail on server\" disabled",
                           LogColour::Black);
      }
    }
    if (m_stop) return Outcome::Next;
    // Recorded before the early returns below. Otherwise a known message still on the server would
    // look gone, and a complete check would prune its identifier and later fetch it again.
    if (!uidl.empty()) m_seenFolded.insert(lowerAscii(uidl));
    if (!uidl.empty() && knowsIdentifier(uidl)) {
      m_view.appendLog("Msg #" + std::to_string(n) + " already downloaded.", LogColour::Green);
      return Outcome::Next;
    }
    if (!uidl.empty() && isPending(uidl)) {
      // Stored by a check that ended before its QUIT: not stored again.
      m_view.appendLog("Msg #" + std::to_string(n) + " already stored.", LogColour::Green);
      if (m_leaveOnServer) {
        markKnown(uidl);
      } else {
        m_pop->DeleteMessage(n);
        if (!m_pop->Connected()) return Outcome::EndAccount;
        m_deletedHere.insert(lowerAscii(uidl));
      }
      return Outcome::Next;
    }
    ++m_newCount;
    msg = m_pop->Retrieve(n, size);
    if (!msg) {
      --m_newCount;
      // Refused: this one stays unknown and the walk goes on; dropped: the
      // account ends here.
      return m_pop->Connected() ? Outcome::Next : Outcome::EndAccount;
    }
    if (m_stop) return Outcome::Next;
    m_view.setSummary(msg->From, msg->Subject);
    m_view.appendLog(quoted(msg->Subject) + " from " + msg->From, LogColour::Blue);
    BuildMessageRecord(*msg, rec);
    if (!uidl.empty()) rec.HeaderLines.push_back(kUidlHeader + uidl);
    rule = rules::FindIncomingRule(rec, m_ctx.paths->MailFolder);
    if (m_stop) return Outcome::Next;
  } catch (const std::exception& e) {
    m_ctx.errors->ShowError(shell::errorWhile(e.what(), "fetching msg #" + std::to_string(n)));
    return Outcome::EndAccount;
  }

  try {
    int action = rule.ActionType;
    // The limit is in units of 1024 bytes and the division rounds down: with 500, a message of
    // 513023 bytes passes and one of 513024 (501 units) asks. The message is already retrieved
    // here, so the answer only chooses what happens to it; Fetch keeps the rule's action.
    if (m_sizeLimitExists && m_sizeLimit < msg->Size / 1024) {
      ExceedingSizeInfo info{m_sizeLimit, msg->From, msg->Subject, msg->SendTo, msg->Date, msg->Size};
      switch (m_view.askExceedingSize(info)) {
        case ExceedingSizeAnswer::SkipIt:
          action = rules::iaIgnore;
          break;
        case ExceedingSizeAnswer::EraseFromServer:
          action = rules::iaDeleteOffServer;
          break;
        case ExceedingSizeAnswer::Fetch:
          break;
      }
    }
    bool deleted = false, stored = false;
    // False means the attachments were not kept; the caller then returns without deleting or
    // marking the message. A failure of the mailbox itself throws and ends the account.
    auto storeIt = [&]() -> bool {
      store::TQDB* engine = GetQDBForFile(rule.DownloadDestination);
      if (!engine)
        throw std::runtime_error("The mailbox " + rule.DownloadDestination + " could not be opened");
      // A message whose attachments could not all be kept stays on the
      // server, unknown: the next check tries it again.
      if (!SaveAttachments(*msg, rec)) return false;
      std::string key;
      if (!m_store.AddMessage(*engine, rec, key)) {
        for (const auto& a : rec.Attachments) ::unlink(a.c_str());
        throw std::runtime_error("The message could not be stored");
      }
      // Both entries are needed: makeDurable checkpoints the engines in m_dirty and matches
      // m_batch against them.
      m_dirty.insert(engine);
      m_batch.push_back({currentAccount(), uidl, rule.DownloadDestination, key, rec.Attachments});
      stored = true;
      return true;
    };
    auto deleteIt = [&] {
      // The account's flag beats the rule and the size prompt: with it set, nothing is marked for
      // deletion here.
      if (m_leaveOnServer) return;
      m_pop->DeleteMessage(n);
      deleted = true;
      if (!uidl.empty()) m_deletedHere.insert(lowerAscii(uidl));
    };
    switch (action) {
      case rules::iaDeleteOffServer:
        deleteIt();
        break;
      case rules::iaDownloadTo:
        // Store first, delete second: a message that was not stored must not be marked.
        if (!storeIt()) return Outcome::Next;
        deleteIt();
        break;
      case rules::iaDownloadKeepOnServer:
        if (!storeIt()) return Outcome::Next;
        break;
      case rules::iaIgnore:
        break;
      case rules::iaPlaySound:
        if (!storeIt()) return Outcome::Next;
        m_view.playSound(rule.SoundFile);
        deleteIt();
        break;
      case rules::iaForward:
        if (!storeIt()) return Outcome::Next;
        ForwardToAddress(rec, rule.ForwardAddress);
        deleteIt();
        break;
      default:
        break;
    }
    if (!m_pop->Connected()) return Outcome::EndAccount;
    // Processed: known, unless it was deleted on the server (then the
    // journal holds it until QUIT has taken effect). Without leave-on-server
    // a message a rule or the size prompt left alone is asked about again
    // at the next check; one stored and kept is known, never stored twice.
    if (!deleted && (m_leaveOnServer || stored)) markKnown(uidl);
    return Outcome::Next;
  } catch (const std::exception& e) {
    char buf[80];
    std::snprintf(buf, sizeof buf, " has occured applying an incoming rule for msg #%d", n);
    m_ctx.errors->ShowError(quoted(e.what()) + buf);
    return Outcome::EndAccount;
  }
}

// Works on a copy, so repeated calls during one message do not add up. With 3000 bytes done and a
// current message of 2000 at 50 percent it shows 4000. The cap applies only when STAT gave a
// total, as the sizes from LIST may add up to more.
void TGetMailSession::reportOverall(int currentPercent) {
  OverallProgress p = m_overall;
  p.bytesDone += m_currentSize * std::clamp(currentPercent, 0, 100) / 100;
  if (p.bytesTotal > 0) p.bytesDone = std::min(p.bytesDone, p.bytesTotal);
  m_view.setOverallProgress(p);
  mainWindowLink().SetTrayState(kTrayWorking, "Checking for new mail: " + overallProgressText(p));
}

// The row also decides how the check ends: CloseWindowTimer keeps the window open when there are
// error rows, unless errors are suppressed. The log gets a copy only when logging is on.
void TGetMailSession::ReportSessionError(const std::string& text) {
  m_view.addErrorRow(text);
  m_errors.push_back(text);
  TIniFile ini(m_ctx.paths->OptionsFile);
  if (ini.readBool(keys::kLogging, keys::kLogErrors, false))
    shell::AppendToLog(m_ctx.paths->ErrorsLog, {"While Sending mail:", text}, m_ctx.errors);
}

// Messages stored before the stop are not thrown away, since EndAccount still calls makeDurable
// through quitOrAbandon.
void TGetMailSession::Stop() {
  m_stop = true;
  m_view.appendLog("Stopping all running tasks", LogColour::Red);
}

// While a client exists this only asks for a stop and returns false; the caller has to ask again
// later. m_closed is set before the work, so a second call returns true without releasing the
// mailboxes twice.
bool TGetMailSession::closeRequested() {
  if (m_pop) {
    m_stop = true;
    return false;
  }
  if (m_closed) return true;
  m_closed = true;
  writeIdentifierFile();
  m_view.setOperation("Closing all opened mailboxes...");
  try {
    for (auto& [path, engine] : m_cache) {
      store::TQDB* e = engine;
      m_store.ReleaseMailbox(e);
    }
  } catch (const std::exception& e) {
    m_ctx.errors->ShowError(shell::errorWhile(e.what(), "closing open mailboxes."));
  }
  m_cache.clear();
  m_dirty.clear();
  return true;
}

void TGetMailSession::CloseWindowTimer() {
  m_view.setSummary("", "");
  TIniFile opts(m_ctx.paths->OptionsFile);
  if (opts.readBool(keys::kLogging, keys::kLogPOP3, false))
    shell::AppendToLog(m_ctx.paths->POP3Log, m_view.logLines(), m_ctx.errors);
  m_finished = true;
  if (m_view.errorRowCount() == 0 || opts.readBool(keys::kOptions, keys::kSuppressErrors, false)) {
    m_view.setOperation("All tasks completed.");
    NewMailState& state = newMailState();
    // Mail from earlier checks that is still indicated adds up: 3 waiting and 2 new announce 5,
    // and with none new the 3 are announced again.
    if (m_newCount > 0 || state.indicated) {
      state.count += m_newCount;
      state.indicated = true;
      mainWindowLink().setStatusText(0, fmt("%d new emails", state.count));
      mainWindowLink().SetTrayState(kTrayNewMail, fmt("%d new email(s) - Tobrin Parlivo", state.count));
      mainWindowLink().newMailAnnounced(state.count);
      m_view.playSound(soundPath(*m_ctx.paths, keys::kNewMailSound));
    } else {
      mainWindowLink().setStatusText(0, "No new emails");
      mainWindowLink().SetTrayState(kTrayIdle, "No new emails - Parlivo");
    }
    m_timers.pause(800);
    closeRequested();
    bool sendAfter = opts.readBool(keys::kOptions, keys::kSendMailAfterFetch, false);
    // Copied, like sendAfter, because nothing of this session may be touched after closeWindow.
    AfterCheckActions* after = m_after;
    m_view.closeWindow();  // may destroy this session
    if (after) {
      if (!(sendAfter && after->SendUnsentMessages())) after->HangUpCheck();
    }
  } else {
    // The session stays open on this path; its mailboxes are released by a later closeRequested or
    // by the destructor.
    m_view.showErrors();
    mainWindowLink().SetTrayState(kTrayError, "Errors during mail check - Parlivo");
    m_view.playSound(soundPath(*m_ctx.paths, keys::kMailErrorSound));
  }
}

}  // namespace parlivo::mailops
