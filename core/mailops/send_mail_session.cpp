/*
 * Sends queued mail through one session per account and files what the server accepted. The
 * request functions fetch a record, find or make the account's session, queue the record there and
 * start the sessions not yet running. A session connects, then alternates between
 * NextQueuedMessage, which picks the next message or ends the run, and sendingTimer, which sends
 * one. An acceptance is written to a journal and made durable by the flusher; filing, a checkpoint
 * of the mailboxes and the trimming of the journal follow in that order, so that a later run can
 * tell what was already accepted.
 */
#include "core/mailops/send_mail_session.h"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <set>
#include <stdexcept>
#include <utility>

#include "core/mailops/accounts.h"
#include "core/mailops/dialup.h"
#include "core/mailops/oauth2_account.h"
#include "core/mailops/send_mail_session_journal.h"
#include "core/mime/wyb_msg.h"
#include "core/mime/wyb_util.h"
#include "core/rules/outgoing_rules.h"
#include "core/rules/rule_prompts.h"
#include "core/settings/desktop_utils.h"
#include "core/settings/ini_file.h"
#include "core/settings/options_catalogue.h"
#include "core/settings/setting_keys.h"
#include "core/settings/text_utils.h"
#include "core/shell/error_text.h"
#include "core/shell/locations.h"
#include "core/shell/logs.h"
#include "core/store/qdb_engine.h"
#include "core/transport/wyb_smtp.h"

namespace keys = parlivo::settings::keys;

namespace parlivo::mailops {

namespace {

// Account names differing only in ASCII case count as one, so 'Home' and 'HOME' share a sending
// window.
struct CaseLess {
  bool operator()(const std::string& a, const std::string& b) const {
    return settings::lowerAscii(a) < settings::lowerAscii(b);
  }
};

// Account name -> its open sending window. Sessions are owned by their
// windows; an entry lives from GetSendWindow to the window's close.
std::map<std::string, TSendMailSession*, CaseLess>& registry() {
  static std::map<std::string, TSendMailSession*, CaseLess> r;
  return r;
}

SendMailContext& context() {
  static SendMailContext c;
  return c;
}

std::string fileNameOf(const std::string& path) { return std::filesystem::path(path).filename().string(); }

// The reporter of the requests: the installed context's, or the process's
// while no context is installed (sending is then disabled and only says so).
void showError(const std::string& text) {
  const SessionContext& c = context().session;
  (c.errors ? *c.errors : shell::errorReporter()).ShowError(text);
}

const shell::Paths& requestPaths() {
  const SessionContext& c = context().session;
  return c.paths ? *c.paths : shell::paths();
}

std::string quoted(const char* what) { return "'" + std::string(what) + "'"; }

bool readOptionBool(const shell::Paths& p, const std::string& section, const std::string& key, bool def) {
  settings::TIniFile ini(p.OptionsFile);
  return ini.readBool(section, key, def);
}

std::string soundPath(const shell::Paths& p, const char* name) {
  return settings::soundFilePath(p.OptionsFile, name, false, p.AppDir);
}

// Passes each filing on and remembers the mailboxes filed into, so that
// they can be checkpointed afterwards. A target that already holds the
// message under its key (an earlier run committed the target but was killed
// before the source) gets no second copy: the source copy is only removed.
class RecordingFiler : public rules::MessageFiler {
 public:
  RecordingFiler(rules::MessageFiler& inner, MailStore& store, const store::cPV3Message& record,
                 ErrorReporter& errors)
      : m_inner(inner), m_store(store), m_errors(errors), m_content(contentFingerprint(record)) {}
  bool MoveSingleMessage(const std::string& sourcePath, const std::string& targetPath, bool move,
                         const std::string& key) override {
    // Noted before the move is tried, so the mailbox is checkpointed even when the move then
    // fails.
    m_targets.push_back(targetPath);
    if (alreadyIn(targetPath, key)) return !move || removeFrom(sourcePath, key);
    return m_inner.MoveSingleMessage(sourcePath, targetPath, move, key);
  }
  const std::vector<std::string>& targets() const { return m_targets; }

 private:
  bool alreadyIn(const std::string& path, const std::string& key) {
    store::TQDB* engine = m_store.OpenMailbox(path, kPurposeSendMailWindow);
    if (!engine) return false;
    bool same = false;
    if (engine->FindKey(key)) {
      store::cPV3Message there;
      // The key alone proves nothing, as another message may hold it in that mailbox: the contents
      // must match too.
      same = m_store.FetchMessage(*engine, key, true, there) && contentFingerprint(there) == m_content;
    }
    m_store.ReleaseMailbox(engine);
    return same;
  }
  bool removeFrom(const std::string& path, const std::string& key) {
    store::TQDB* engine = m_store.OpenMailbox(path, kPurposeSendMailWindow);
    if (!engine) return false;
    bool ok = false;
    try {
      // A message that is no longer in the source counts as removed, so the step can be repeated.
      if (engine->FindKey(key)) engine->Delete();
      ok = true;
    } catch (const std::exception& e) {
      m_errors.ShowError(shell::errorWhile(e.what(), "moving a single message."));
    }
    m_store.ReleaseMailbox(engine);
    return ok;
  }

  rules::MessageFiler& m_inner;
  MailStore& m_store;
  ErrorReporter& m_errors;
  std::string m_content;
  std::vector<std::string> m_targets;
};

// Every recipient of a record (ASCII lower case).
std::set<std::string> recipientsOf(const store::cPV3Message& record) {
  std::set<std::string> out;
  for (const std::string* field : {&record.To, &record.CC, &record.BCC})
    for (auto& address : mime::SplitAddressList(*field))
      if (!address.empty()) out.insert(address);
  return out;
}

std::set<std::string> lowerAll(const std::vector<std::string>& addresses) {
  std::set<std::string> out;
  for (const auto& a : addresses) out.insert(settings::lowerAscii(a));
  return out;
}

// Marks a session busy for the length of a step.
class BusyScope {
 public:
  // A count and not a flag: a message may be queued from events pumped during a send, and the end
  // of that inner step must not clear the mark of the outer one.
  explicit BusyScope(int& depth) : m_depth(depth) { ++m_depth; }
  ~BusyScope() { --m_depth; }
  BusyScope(const BusyScope&) = delete;
  BusyScope& operator=(const BusyScope&) = delete;

 private:
  int& m_depth;
};

}  // namespace

// --- context and registry -------------------------------------------------

void setSendMailContext(SendMailContext c) { context() = std::move(c); }
const SendMailContext& sendMailContext() { return context(); }

TSendMailSession* findSendWindow(const std::string& account) {
  auto it = registry().find(account);
  return it == registry().end() ? nullptr : it->second;
}

std::vector<TSendMailSession*> sendWindows() {
  std::vector<TSendMailSession*> out;
  for (auto& [name, session] : registry()) out.push_back(session);
  return out;
}

TSendMailSession& GetSendWindow(const std::string& account) {
  if (TSendMailSession* found = findSendWindow(account)) return *found;
  TSendMailSession* made = context().makeWindow ? context().makeWindow(account) : nullptr;
  // Without a factory, or when it returns null, the request ends in this exception, which
  // DoSendMessageExt reports.
  if (!made) throw std::runtime_error("No sending window can be opened");
  made->setAccountName(account);
  registry()[account] = made;
  return *made;
}

void StartAllSendWindows() {
  // Starting connects and runs the pump, during which windows may close:
  // look each one up again by name.
  std::vector<std::string> names;
  for (auto& [name, session] : registry()) names.push_back(name);
  for (const auto& name : names) {
    // A window that is already sending needs no call: its session compares against the queue's
    // current size after each message and so reaches messages added meanwhile.
    TSendMailSession* s = findSendWindow(name);
    if (s && !s->started()) s->StartSendingMail();
  }
}

// --- requests -------------------------------------------------------------

void DoSendMessage(const std::string& path, const std::string& key) {
  try {
    MailStore* store = context().store;
    if (!store) throw std::runtime_error("No mail store is available");
    store::TQDB* engine = store->OpenMailbox(path, kPurposeSendMailWindow);
    if (!engine) return;
    DoSendMessageExt(path, key, *engine, true);
    store->ReleaseMailbox(engine);
  } catch (const std::exception& e) {
    showError(quoted(e.what()) + " has occured unitSendMailSupport -> DoSendMessage. mailbox " +
              fileNameOf(path) + " (key: " + key + ")");
  }
}

void DoSendMessageExt(const std::string& path, const std::string& key, store::TQDB& engine, bool last) {
  try {
    MainWindowLink& main = mainWindowLink();
    if (main.offlineMode()) {
      if (!last || !main.ConfirmGoOnline()) return;
    }
    MailStore* store = context().store;
    if (!store) throw std::runtime_error("No mail store is available");
    store::cPV3Message record;
    if (!store->FetchMessage(engine, key, true, record)) return;
    TSendMailSession& window = GetSendWindow(record.AccountName);
    window.QueueMessage(path, key, record);
    // The windows start with the last message of a batch, so that the ones queued before it are
    // already waiting when sending begins.
    if (last) StartAllSendWindows();
  } catch (const std::exception& e) {
    showError(quoted(e.what()) + " has occured unitSendMailSupport -> DoSendMessageExt. mailbox " +
              fileNameOf(path) + " (key: " + key + ")");
  }
}

bool SendUnsentMessages() {
  MailStore* store = context().store;
  if (!store) return false;
  const std::string unsent = store->unsentMailboxPath();
  store::TQDB* engine = store->OpenMailbox(unsent, kPurposeSendUnsent);
  if (!engine) return false;
  // The keys are listed up front because filing a sent message can take it out of this mailbox
  // while the loop below is still working through it.
  std::vector<std::string> keys;
  try {
    engine->GetKeys(keys);
  } catch (const std::exception& e) {
    showError(shell::errorWhile(e.what(), "listing the messages of " + fileNameOf(unsent)));
  }
  {
    // Lines of messages whose filing was committed but not yet trimmed
    // (a crash in between) go; those of queued messages stay.
    std::set<std::string> keep;
    // Path, line feed and key name a queued item; fileSentMessage builds the same form for the
    // items it reports as filed.
    for (TSendMailSession* s : sendWindows())
      for (const auto& item : s->queue()) keep.insert(item.path + "\n" + item.key);
    std::string error;
    AcceptanceJournal journal(acceptanceJournalPath(requestPaths()));
    if (!journal.forgetMissing(unsent, std::set<std::string>(keys.begin(), keys.end()), keep, &error))
      showError(shell::errorWhile(error.c_str(), "trimming the record of accepted messages"));
  }
  for (size_t i = 0; i < keys.size(); ++i) DoSendMessageExt(unsent, keys[i], *engine, i + 1 == keys.size());
  store->ReleaseMailbox(engine);
  // True means that there were messages to handle, not that they were sent.
  return !keys.empty();
}

// --- the message ----------------------------------------------------------

std::unique_ptr<mime::TWybMsg> BuildOutgoingMessage(const store::cPV3Message& record) {
  // No Message-ID is set here. sendingTimer puts in the recorded one when some recipients were
  // served in an earlier run, so that the rest receive the message under the same ID.
  auto msg = std::make_unique<mime::TWybMsg>();
  if (record.HasAttachments) {
    for (const auto& path : record.Attachments) msg->AttachedFiles.Add(path);
  }
  msg->Date = mime::DateTimeToInternetStr(record.DateTime);
  msg->From = record.From;
  msg->ReplyTo = record.ReplyTo;
  msg->SendTo = record.To;
  msg->CC = record.CC;
  msg->BCC = record.BCC;
  msg->Subject = record.Subject;
  msg->Text = record.BodyLines;
  msg->ExtraHeaders = record.HeaderLines;
  // No display name is added: the From line is the record's From as it is.
  // The text is UTF-8 inside the program, so the default charset (UTF-8)
  // names it truthfully.
  msg->UserName.clear();
  msg->Priority = mime::prNormal;
  msg->TextEncoding = mime::te8Bit;
  return msg;
}

// --- the window -----------------------------------------------------------

TSendMailSession::TSendMailSession(SendMailView& view, SessionTimers& timers, MailStore& store,
                                   rules::MessageFiler& filer, SessionContext context)
    : m_view(view),
      m_timers(timers),
      m_store(store),
      m_filer(filer),
      m_ctx(std::move(context)),
      m_smtp(std::make_unique<transport::TWybSMTP>()),
      m_flusher(std::make_unique<AcceptanceFlusher>()) {
  m_smtp->Port = "25";
  m_smtp->SendProgressStep = 5;
  m_smtp->EncodeProgressStep = 10;
  m_smtp->pump = [this] { m_view.pumpEvents(); };

  auto state = [this](const char* text) {
    m_view.setConnectionState(text);
    mainWindowLink().setStatusText(1, text);
    m_view.pumpEvents();
  };
  m_smtp->OnConnecting = [state](transport::TWybSMTP&, transport::ClientSocket&) { state("Connecting..."); };
  m_smtp->OnConnect = [state](transport::TWybSMTP&) { state("Connected"); };
  m_smtp->OnQuit = [state](transport::TWybSMTP&) { state("Disconnected"); };
  m_smtp->OnError = [this](transport::TWybSMTP&, int error, const std::string& msg) {
    // Marking the row matters beyond its picture: NextQueuedMessage shows a message as sent unless
    // its row is marked failed. While connecting, m_index is still -1 and no row is touched.
    ReportSessionError("Err #" + std::to_string(error) + ": " + msg);
    if (m_index >= 0 && m_index < static_cast<int>(m_queue.size())) setRowPicture(m_index, kQueueFailed);
  };
  m_smtp->OnSendProgress = [this](transport::TWybSMTP&, uint16_t percent) {
    m_view.setProgress(percent);
    reportOverall(percent);
    m_view.pumpEvents();
  };
  m_smtp->OnAfterSend = [this](transport::TWybSMTP&) { m_view.setProgress(0); };
  // A transaction ends only while few accepted messages wait for their
  // records to reach the disk, and never once one could not.
  m_smtp->BeforeEndOfData.pending = [this] {
    return m_flusher->unflushed() > kRecordsAhead || m_flusher->failed();
  };
  m_smtp->BeforeEndOfData.wait = [this] { return waitForRecords(kRecordsAhead); };
  attachLog(true);

  // The context's paths are dereferenced from here on, and its error reporter later, without a
  // null check: both must be set.
  rules::LoadOutgoingRules(m_ctx.paths->OutgoingRulesFile);
  mainWindowLink().SetTrayState(kTrayWorking, "Sending mail - Tobrin Parlivo");
}

TSendMailSession::~TSendMailSession() {
  *m_alive = false;
  // Set before the trimming below, which may wait for the flusher: waitForRecords then runs no
  // window events that could reach a session half taken down.
  m_destroying = true;
  trimAcceptanceRecord();
  unregister();
}

// Searches by session and not by name: after closeRequested a new window may be registered for the
// same account, and the destructor of the old one must leave that entry alone. A second call finds
// nothing and does nothing.
void TSendMailSession::unregister() {
  auto& r = registry();
  for (auto it = r.begin(); it != r.end(); ++it) {
    if (it->second == this) {
      r.erase(it);
      return;
    }
  }
}

void TSendMailSession::attachLog(bool on) {
  if (!on) {
    m_smtp->OnSendTextToSocket = nullptr;
    m_smtp->OnReceiveTextFromSocket = nullptr;
    return;
  }
  m_smtp->OnSendTextToSocket = [this](transport::TWybSMTP&, const std::string& s) {
    log(s, LogColour::Blue);
  };
  m_smtp->OnReceiveTextFromSocket = [this](transport::TWybSMTP&, const std::string& s) {
    log(s, LogColour::Green);
  };
}

void TSendMailSession::log(const std::string& text, LogColour colour) {
  // Commands arrive with their CR LF; the log shows lines.
  std::string line = text;
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  if (!m_view.appendLog(line, colour)) m_view.clearLog();
}

// The rows added here decide the ending: CloseWindowTimer keeps the window open when the view
// counts one or more, unless errors are suppressed by the options.
void TSendMailSession::ReportSessionError(const std::string& text) {
  m_errors.push_back(text);
  m_view.addErrorRow(text);
  if (readOptionBool(*m_ctx.paths, keys::kLogging, keys::kLogErrors, false))
    shell::AppendToLog(m_ctx.paths->ErrorsLog, {"While Sending mail:", text}, m_ctx.errors);
}

// m_pictures, m_sizes and m_queue run in parallel, one entry per message. A row outside them is
// ignored, so callers need no check.
void TSendMailSession::setRowPicture(int row, int picture) {
  if (row < 0 || row >= static_cast<int>(m_pictures.size())) return;
  m_pictures[static_cast<size_t>(row)] = picture;
  m_view.setQueuePicture(row, picture);
}

// Progress is counted in estimated bytes. With sizes 1000 and 3000, the second message at 50%
// gives 1000 + 3000 * 50 / 100 = 2500 of 4000 bytes. If a second recipient group then starts at
// 0%, the maximum kept in m_currentPercent holds the figure at 2500.
void TSendMailSession::reportOverall(int currentPercent) {
  OverallProgress p;
  p.count = static_cast<int64_t>(m_queue.size());
  p.current = std::min<int64_t>(m_index + 1, p.count);
  for (int64_t s : m_sizes) p.bytesTotal += s;
  p.bytesDone = m_bytesBefore;
  // Each recipient group sends the message again from 0%: the message is
  // as far as its furthest transfer.
  m_currentPercent = std::clamp(std::max(m_currentPercent, currentPercent), 0, 100);
  if (m_index >= 0 && m_index < static_cast<int>(m_sizes.size()))
    p.bytesDone += m_sizes[static_cast<size_t>(m_index)] * m_currentPercent / 100;
  m_view.setOverallProgress(p);
  mainWindowLink().SetTrayState(kTrayWorking, "Sending mail: " + overallProgressText(p));
}

void TSendMailSession::showMessageLine() {
  m_view.setMessageLine("Sending message #" + std::to_string(m_shownNumber) + " out of a total of " +
                        std::to_string(m_queue.size()) + ".");
}

void TSendMailSession::QueueMessage(const std::string& path, const std::string& key,
                                    const store::cPV3Message& record) {
  BusyScope busy(m_busy);
  m_queue.push_back(QueuedItem{path, key, record});
  m_pictures.push_back(kQueueQueued);
  int64_t size = 0;
  // An estimate for the progress display: two bytes are added to each body line for its CR LF, and
  // headers are not counted.
  for (const auto& line : record.BodyLines) size += static_cast<int64_t>(line.size()) + 2;
  if (record.HasAttachments)
    for (const auto& a : record.Attachments) {
      std::error_code ec;
      const auto bytes = std::filesystem::file_size(a, ec);
      // Base64 turns 3 bytes into 4 and ends a line after 57 input bytes with CR LF. A file of
      // 5700 bytes counts as 1900 * 4 + 100 * 2 = 7800.
      if (!ec) size += static_cast<int64_t>(bytes / 3 * 4 + bytes / 57 * 2);
    }
  m_sizes.push_back(size);
  showMessageLine();
  m_view.addQueueRow("Email from '" + fileNameOf(path) + "'");
}

// Takes effect between messages: the one being sent is not broken off here; NextQueuedMessage or
// sendingTimer sees the flag afterwards and ends the run.
void TSendMailSession::Stop() {
  m_stop = true;
  log("Stopping all tasks", LogColour::Red);
}

// Leaving the registry at once means that the next request for this account gets a new window
// instead of queueing into one that is closing.
void TSendMailSession::closeRequested() {
  m_stop = true;
  m_closed = true;
  unregister();
}

bool TSendMailSession::LoadSMTPSettings() {
  try {
    const AccountSettings account = loadAccount(m_ctx.paths->AccountsFile, m_account);
    if (account.smtpServer.empty()) {
      ReportSessionError(m_account + " has missing vital info.");
      return false;
    }
    m_smtp->Host = account.smtpServer;
    m_smtp->Port = account.smtpPort;
    m_smtp->Security = account.smtpSecurity;
    m_smtp->TrustedCert = account.smtpTrustedCert;
    m_smtp->UseAuth = account.smtpAuth;
    const auto credentials = transport::smtpCredentials(account.smtpUserId, account.smtpPassword,
                                                        account.userId, account.password);
    m_smtp->UserId = credentials.userId;
    m_smtp->Password = credentials.password;
    settings::TIniFile ini(m_ctx.paths->OptionsFile);
    const long long timeout = ini.readInteger(keys::kOptions, keys::kNetTimeout, keys::kDefaultNetTimeout);
    m_smtp->Options.timeoutSeconds = timeout > 0 ? static_cast<int>(timeout) : 60;
    m_smtp->Options.caFile = ini.readString(keys::kOptions, keys::kCAFile, "");
    // Cleared first, so a token from an earlier load cannot remain when the account no longer uses
    // OAuth2.
    m_smtp->AccessToken.clear();
    if (oauth2::usesOAuth2(m_ctx.paths->AccountsFile, m_account)) {
      std::string failure;
      m_smtp->AccessToken = oauth2::accessToken(m_ctx, m_account, m_smtp->Options, m_smtp->pump, &failure);
      if (m_smtp->AccessToken.empty()) {
        ReportSessionError(failure);
        return false;
      }
      m_smtp->SignInAdvice = oauth2::signInAdvice(m_account);
      // Context, account, options and pump are captured as copies, so the callback keeps the
      // values of this load; the copied pump still points at this session's view.
      m_smtp->RefreshAccessToken = [context = m_ctx, account = m_account, options = m_smtp->Options,
                                    pump = m_smtp->pump](std::string* why) {
        return oauth2::refreshedAccessToken(context, account, options, pump, why);
      };
    }
    return true;
  } catch (const std::exception& e) {
    m_ctx.errors->ShowError(shell::errorWhile(e.what(), "loading settings for the account " + m_account));
    return false;
  }
}

void TSendMailSession::StartSendingMail() {
  if (m_started) return;
  BusyScope busy(m_busy);
  try {
    m_view.setAccountName(m_account);
    // Set before the window is shown and events are pumped: a StartAllSendWindows call arriving
    // from there finds the session started and does not connect it again.
    m_started = true;
    m_view.showWindow();
    m_view.pumpEvents();
    if (!LoadSMTPSettings()) {
      startCloseTimer();
      return;
    }
    m_smtp->Connect();
    if (!m_smtp->Connected() || m_smtp->ReplyError) {
      ReportSessionError("Could not connect: " + m_smtp->ReplyText);
      startCloseTimer();
      return;
    }
    NextQueuedMessage();
  } catch (const std::exception& e) {
    m_ctx.errors->ShowError(quoted(e.what()) + " has occured in unitSendMail -> StartSendingMail");
    startCloseTimer();
  }
}

// Closes the books on message m_index and moves to the next. On the first call m_index is -1, so
// both blocks for the finished message are skipped and message 0 comes up.
void TSendMailSession::NextQueuedMessage() {
  if (m_index != -1 && m_index < static_cast<int>(m_pictures.size()) &&
      m_pictures[static_cast<size_t>(m_index)] != kQueueFailed)
    setRowPicture(m_index, kQueueSent);
  if (m_index >= 0 && m_index < static_cast<int>(m_sizes.size())) {
    // A failed message's bytes count as done too, so the total can still reach 100%.
    m_bytesBefore += m_sizes[static_cast<size_t>(m_index)];
    if (m_index + 1 == static_cast<int>(m_sizes.size())) {
      // The last one handled: the whole queue is done.
      OverallProgress p;
      p.count = p.current = static_cast<int64_t>(m_queue.size());
      p.bytesDone = p.bytesTotal = m_bytesBefore;
      m_view.setOverallProgress(p);
    }
  }
  ++m_index;
  // A standing SMTP error or an unrecorded acceptance ends the run even with messages left in the
  // queue; those are not filed and stay in their mailboxes.
  if (m_index >= static_cast<int>(m_queue.size()) || m_smtp->ReplyError || m_recordFailed) {
    fileRecorded(true);
    commitFiling();
    m_view.setOperation("All tasks completed, quitting...");
    m_smtp->Quit();
    startCloseTimer();
  } else if (m_stop) {
    // Stop is looked at after the end of the queue: pressed during the last message, it has
    // nothing left to cancel and the run ends as completed.
    fileRecorded(true);
    commitFiling();
    ReportSessionError("Mail transfer cancelled.");
    // End the SMTP session politely; the window may stay open for long
    // showing its errors.
    m_smtp->Quit();
    startCloseTimer();
  } else {
    m_view.setOperation("Proceeding to next message...");
    StartSendingTimer();
  }
}

// Going through the timer lets NextQueuedMessage and sendingTimer return before the next message
// starts; calling each other directly, they would nest one level deeper per message.
void TSendMailSession::StartSendingTimer() {
  // The timer may fire after the session is destroyed. The weak pointer expires with m_alive, so
  // the callback then touches nothing.
  std::weak_ptr<bool> alive = m_alive;
  m_timers.startTimer(kSendingTimerMs, [this, alive] {
    if (!alive.expired()) sendingTimer();
  });
}

void TSendMailSession::sendingTimer() {
  BusyScope busy(m_busy);
  const int n = m_index + 1;
  m_shownNumber = n;
  showMessageLine();
  m_view.setOperation("Sending message...");
  setRowPicture(m_index, kQueueSending);
  m_currentPercent = 0;
  reportOverall(0);
  // Stop may have been pressed between starting the timer and its firing, so this message has not
  // been sent. startCloseTimer files what was accepted before it.
  if (m_stop) {
    setRowPicture(m_index, kQueueFailed);
    m_smtp->Quit();
    startCloseTimer();
    return;
  }
  QueuedItem& item = m_queue[static_cast<size_t>(m_index)];
  bool awaiting = false;
  m_lastTicket = 0;
  try {
    AcceptanceJournal journal(acceptanceJournalPath(*m_ctx.paths));
    // The fingerprint is the message's name in the journal, built from mailbox, key and record, so
    // a later run finds what an earlier one recorded for the same message.
    const std::string fingerprint = messageFingerprint(item.path, item.key, item.record);
    const std::set<std::string> recipients = recipientsOf(item.record);
    AcceptedMessage before;
    const bool recorded = journal.find(fingerprint, before);
    auto allServed = [&](const std::set<std::string>& served) {
      // Without this a message with no recipients would pass the loop below and be filed as
      // delivered.
      if (recipients.empty()) return false;
      for (const auto& r : recipients)
        if (!served.count(r)) return false;
      return true;
    };
    bool deliveredToAll = false;
    if (recorded && allServed(before.recipients)) {
      // Accepted by the server in an earlier run that did not get to file it.
      log("Queued msg #" + std::to_string(n) + " was accepted before; filing it", LogColour::Black);
      deliveredToAll = true;
    } else {
      std::unique_ptr<mime::TWybMsg> msg = BuildOutgoingMessage(item.record);
      std::vector<std::string> served;
      if (recorded) {
        msg->MessageId = before.messageId;
        // These recipients are passed over in SendMessage. If a, b and c are addressed and the
        // journal holds a, the transfer is for b and c; the union built afterwards makes up the
        // full set again.
        served.assign(before.recipients.begin(), before.recipients.end());
      }
      std::string recordError;
      // Runs when the server has accepted the message for a recipient group. The lambda refers to
      // locals of this function, so it is taken off again on both ways out of SendMessage.
      m_smtp->OnAccepted = [&](transport::TWybSMTP&, const std::vector<std::string>& group,
                               const std::string& id) {
        // Written now; made durable while the session goes on (see
        // waitForRecords).
        uint64_t ticket = 0;
        if (!journal.append(fingerprint, item.path, item.key, id, group, *m_flusher, &recordError, &ticket))
          return false;
        // Lets waitForRecords name the message if this record fails later, when another one is
        // already being sent.
        m_ticketNumbers[ticket] = n;
        m_lastTicket = ticket;
        return true;
      };
      log("Sending queued msg #" + std::to_string(n), LogColour::Black);
      // The dialogue of the message itself is not logged.
      attachLog(false);
      try {
        m_smtp->SendMessage(*msg, served);
      } catch (...) {
        m_smtp->OnAccepted = nullptr;
        attachLog(true);
        throw;
      }
      m_smtp->OnAccepted = nullptr;
      attachLog(true);
      std::set<std::string> now = before.recipients;
      for (const auto& r : lowerAll(m_smtp->served())) now.insert(r);
      // When a recipient is left over the message is not filed; the journal keeps the ones served,
      // and a later run sends to the rest.
      deliveredToAll = allServed(now);
      if (m_smtp->AcceptanceNotRecorded) {
        // Without the record a crash could send it again: nothing more is
        // sent in this session.
        reportRecordFailure(n, recordError);
      }
    }
    if (m_recordFailed) setRowPicture(m_index, kQueueFailed);
    // Messages accepted earlier whose records became durable meanwhile
    // are filed now.
    fileRecorded(false);
    if (deliveredToAll) {
      // Ticket 0 means that nothing was written in this call, as with a message accepted in an
      // earlier run: there is no record to wait for.
      if (m_lastTicket && !m_flusher->flushed(m_lastTicket)) {
        // Filed once its record is durable; it keeps its record until then.
        m_awaitingRecord.push_back(AwaitingRecord{m_index, fingerprint, m_lastTicket});
        awaiting = true;
      } else {
        fileSentMessage(item, fingerprint);
      }
    }
  } catch (const std::exception& e) {
    setRowPicture(m_index, kQueueFailed);
    m_ctx.errors->ShowError("'" + std::string(e.what()) + "' has occured when sending message #" +
                            std::to_string(n) + " on account " + m_account);
  }
  // Filing needs the record's contents, so a waiting message is released by fileRecorded instead.
  if (!awaiting) item.record.Release();
  NextQueuedMessage();
}

// number counts from 1 and may belong to an earlier message than the one being sent. The flag set
// here makes NextQueuedMessage end the run.
void TSendMailSession::reportRecordFailure(int number, const std::string& error) {
  m_recordFailed = true;
  setRowPicture(number - 1, kQueueFailed);
  ReportSessionError("Message #" + std::to_string(number) +
                     " was accepted, but that could not be recorded (" + error + "); sending stopped.");
}

// Waits until at most maxUnflushed records are not yet durable; 0 waits for all of them. On a
// failure it reports the message by its ticket, or the current one when the ticket is unknown, and
// returns false.
bool TSendMailSession::waitForRecords(uint64_t maxUnflushed) {
  std::string error;
  uint64_t ticket = 0;
  // No events run while the session is being destroyed.
  std::function<void()> pump;
  if (!m_destroying) pump = [this] { m_view.pumpEvents(); };
  if (m_flusher->waitUntil(maxUnflushed, pump, &error, &ticket)) return true;
  const auto at = m_ticketNumbers.find(ticket);
  reportRecordFailure(at != m_ticketNumbers.end() ? at->second : m_index + 1, error);
  return false;
}

void TSendMailSession::fileRecorded(bool all) {
  if (all) {
    // A failure is reported at once; the other records are still waited
    // for, so none of their messages is filed before its record is durable.
    while (!waitForRecords(0)) {
    }
  } else if (m_flusher->failed()) {
    // The limit equals the number outstanding, so the call has nothing to wait for.
    waitForRecords(m_flusher->unflushed());  // reports it
  }
  // Taken from the front, in sending order, up to the first record that is not durable: with
  // tickets 4, 5 and 6 and 6 still open, done becomes 2.
  size_t done = 0;
  while (done < m_awaitingRecord.size() && (all || m_flusher->flushed(m_awaitingRecord[done].ticket))) ++done;
  std::vector<AwaitingRecord> ready(m_awaitingRecord.begin(),
                                    m_awaitingRecord.begin() + static_cast<long>(done));
  // Taken off the list before filing, so an entry whose filing throws is not filed a second time.
  m_awaitingRecord.erase(m_awaitingRecord.begin(), m_awaitingRecord.begin() + static_cast<long>(done));
  for (const auto& a : ready) {
    QueuedItem& item = m_queue[static_cast<size_t>(a.index)];
    try {
      // Filed even when its record failed: every recipient has it, and
      // filing it now is what keeps it from going out again.
      fileSentMessage(item, a.fingerprint);
    } catch (const std::exception& e) {
      m_ctx.errors->ShowError("'" + std::string(e.what()) + "' has occured when sending message #" +
                              std::to_string(a.index + 1) + " on account " + m_account);
    }
    item.record.Release();
  }
}

void TSendMailSession::fileSentMessage(QueuedItem& item, const std::string& fingerprint) {
  // Counted at filing, so the total at the end covers messages the server accepted for every
  // recipient, including those accepted in an earlier run.
  ++m_sent;
  RecordingFiler filer(m_filer, m_store, item.record, *m_ctx.errors);
  rules::ProcessMessagesAfterSend(item.record, item.path, item.key, filer, m_ctx.paths->MailFolder,
                                  *m_ctx.errors);
  auto has = [](const std::vector<std::string>& list, const std::string& path) {
    return std::find(list.begin(), list.end(), path) != list.end();
  };
  std::vector<std::string> targets;
  for (const auto& target : filer.targets())
    if (target != item.path && !has(targets, target)) targets.push_back(target);
  // A mailbox that is a target of one waiting message and the source of
  // another would have no safe order: commit what waits first.
  bool crossing = has(m_uncommittedTargets, item.path);
  for (const auto& t : targets) crossing = crossing || has(m_uncommittedSources, t);
  if (crossing) commitFiling();
  for (const auto& t : targets)
    if (!has(m_uncommittedTargets, t)) m_uncommittedTargets.push_back(t);
  if (!has(m_uncommittedSources, item.path)) m_uncommittedSources.push_back(item.path);
  m_uncommittedFiled.emplace_back(fingerprint, item.path + "\n" + item.key);
  if (static_cast<int>(m_uncommittedFiled.size()) >= m_filingBatch) commitFiling();
}

void TSendMailSession::commitFiling() {
  if (m_uncommittedFiled.empty()) return;
  std::vector<std::string> paths = m_uncommittedTargets;
  // Targets come first: for a message moved between two mailboxes, a crash between the checkpoints
  // leaves it in both, which RecordingFiler recognises, and not in neither.
  paths.insert(paths.end(), m_uncommittedSources.begin(), m_uncommittedSources.end());
  bool committed = true;
  for (const auto& path : paths) {
    store::TQDB* engine = m_store.OpenMailbox(path, kPurposeSendMailWindow);
    if (!engine) {
      committed = false;
      continue;
    }
    // The call stands before &&: with the operands the other way round, one failure would skip the
    // checkpoints of the remaining mailboxes.
    committed = m_store.checkpointMailbox(*engine) && committed;
    m_store.ReleaseMailbox(engine);
  }
  // Filed for good: their records of acceptance have done their work
  // (trimmed when the session ends).
  if (committed) {
    for (const auto& [fingerprint, item] : m_uncommittedFiled) {
      m_filedFingerprints.insert(fingerprint);
      m_filedItems.insert(item);
    }
  }
  // Emptied after a failure too. The journal then keeps these messages, so a later run that meets
  // one files it without sending it.
  m_uncommittedFiled.clear();
  m_uncommittedTargets.clear();
  m_uncommittedSources.clear();
}

// Called when the closing timer starts and again by the destructor. The sets are emptied at the
// end, so the second call returns early unless more was filed meanwhile.
void TSendMailSession::trimAcceptanceRecord() {
  fileRecorded(true);
  commitFiling();
  if (m_filedFingerprints.empty()) return;
  std::string error;
  if (!AcceptanceJournal(acceptanceJournalPath(*m_ctx.paths))
           .forgetFiled(m_filedFingerprints, m_filedItems, &error))
    ReportSessionError(error);
  m_filedFingerprints.clear();
  m_filedItems.clear();
}

void TSendMailSession::startCloseTimer() {
  if (m_closeTimerStarted) return;
  m_closeTimerStarted = true;
  // Done before the timer starts, so that a failure to trim is among the error rows
  // CloseWindowTimer counts, and the messages still waiting are in m_sent when it is shown.
  trimAcceptanceRecord();
  std::weak_ptr<bool> alive = m_alive;
  m_timers.startTimer(kSendCloseTimerMs, [this, alive] {
    if (!alive.expired()) CloseWindowTimer();
  });
}

void TSendMailSession::CloseWindowTimer() {
  BusyScope busy(m_busy);
  if (readOptionBool(*m_ctx.paths, keys::kLogging, keys::kLogSMTP, false))
    shell::AppendToLog(m_ctx.paths->SMTPLog, m_view.logLines(), m_ctx.errors);
  m_view.setOperation("Closing window...");
  MainWindowLink& main = mainWindowLink();
  m_finished = true;
  if (m_view.errorRowCount() == 0 ||
      readOptionBool(*m_ctx.paths, keys::kOptions, keys::kSuppressErrors, false)) {
    main.SetTrayState(kTrayIdle, "Tobrin Parlivo");
    m_view.setOperation("All tasks completed.");
    // Only the messages the server accepted count as sent.
    main.setStatusText(1, " " + std::to_string(m_sent) + " email(s) sent.");
    m_view.pumpEvents();
    m_timers.pause(kSendCloseWaitMs);
    m_closed = true;
    unregister();
    // The view may destroy this session once control returns to its loop;
    // nothing below touches a member after closeWindow().
    SendMailView& view = m_view;
    const std::string sent = soundPath(*m_ctx.paths, keys::kMailSentSound);
    const SessionContext context = m_ctx;
    view.closeWindow();
    view.playSound(sent);
    HangUpCheck(context);
  } else {
    // Here the window stays open for its errors, and the session remains registered until
    // closeRequested or the destructor takes it out.
    m_view.showWindow();
    m_view.showErrorsPage();
    main.SetTrayState(kTrayError, "Errors during mail sending - Parlivo");
    main.setStatusText(1, "Error sending mail");
    m_view.playSound(soundPath(*m_ctx.paths, keys::kMailErrorSound));
  }
}

}  // namespace parlivo::mailops
