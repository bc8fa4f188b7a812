#include "core/mailops/get_mail_session.h"

#include <sys/stat.h>

#include <cstdio>
#include <exception>
#include <stdexcept>

#include "core/mailops/accounts.h"
#include "core/mime/internet_date.h"
#include "core/mime/wyb_msg.h"
#include "core/rules/incoming_rules.h"
#include "core/settings/ini_file.h"
#include "core/settings/option_keys.h"
#include "core/settings/text_utils.h"
#include "core/shell/file_io.h"
#include "core/shell/locations.h"
#include "core/shell/logs.h"
#include "core/shell/protected_value.h"
#include "core/store/pv3_message.h"
#include "core/transport/wyb_pop.h"

namespace parlivo::mailops {

namespace {

using settings::LowerAscii;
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

std::string soundPath(const char* key) {
  TIniFile ini(shell::paths().OptionsFile);
  return shell::ExpandAppDir(ini.ReadString(keys::kSounds, key, ""), shell::paths().AppDir);
}

}  // namespace

std::string UniqueAttachmentPath(const std::string& folder, const std::string& name) {
  std::string first = folder + name;
  if (!fileExists(first)) return first;
  size_t dot = name.rfind('.');
  std::string base = dot == std::string::npos ? name : name.substr(0, dot);
  std::string ext = dot == std::string::npos ? std::string() : name.substr(dot);
  for (int k = 1;; ++k) {
    std::string candidate = folder + base + " (" + std::to_string(k) + ")" + ext;
    if (!fileExists(candidate)) return candidate;
  }
}

TGetMailSession::TGetMailSession(GetMailView& view, SessionTimers& timers, MailStore& store, AfterCheckActions* after)
    : m_view(view), m_timers(timers), m_store(store), m_after(after) {
  TIniFile ini(shell::paths().OptionsFile);
  m_sizeLimitExists = ini.ReadBool(keys::kOptions, "FetchSizeLimitExists", false);
  if (m_sizeLimitExists) m_sizeLimit = static_cast<int>(ini.ReadInteger(keys::kOptions, "FetchSizeLimit", 500));
  rules::LoadIncomingRules();
  mainWindowLink().SetTrayState(kTrayWorking, "Checking for new mail");
}

TGetMailSession::~TGetMailSession() {
  // A session dropped while connected never sends QUIT: the server keeps
  // everything that was not made durable.
  m_pop.reset();
  CloseRequested();
}

const std::string& TGetMailSession::currentAccount() const {
  static const std::string none;
  return (m_index >= 0 && m_index < static_cast<int>(m_accounts.size())) ? m_accounts[static_cast<size_t>(m_index)]
                                                                         : none;
}

bool TGetMailSession::allAccountsCompleted() const {
  return m_completedAccounts == static_cast<int>(m_accounts.size());
}

bool TGetMailSession::knowsIdentifier(const std::string& uidl) const {
  return m_knownFolded.count(LowerAscii(uidl)) > 0;
}

void TGetMailSession::BeginMailCheck(const std::string& account, const std::vector<std::string>& numbers) {
  m_single = !account.empty() || !numbers.empty();
  m_accounts.clear();
  if (!account.empty()) {
    m_accounts.push_back(account);
  } else {
    TIniFile ini(shell::paths().AccountsFile);
    for (const auto& name : ini.ReadSections())
      if (!ini.ReadBool(name, "DoNotCheckMail", false)) m_accounts.push_back(name);
  }
  m_numbers = numbers;
  for (const auto& name : m_accounts) m_view.addTaskRow("Check mail on account " + quoted(name));
  if (m_accounts.empty()) {
    m_timers.startTimer(500, [this] { CloseWindowTimer(); });
    return;
  }
  m_index = -1;
  NextAccount();
}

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
  if (LoadAccountSettings()) {
    m_view.setTaskPicture(m_index, kTaskRunning);
    m_view.setCurrentAccount(currentAccount());
    m_timers.startTimer(500, [this] { StartMailFetching(); });
  } else {
    m_view.setTaskPicture(m_index, kTaskFailed);
    ReportSessionError("Account " + quoted(currentAccount()) + " is missing information. Skipped.");
    NextAccount();
  }
}

void TGetMailSession::attachLog(bool on) { m_logAttached = on; }

bool TGetMailSession::LoadAccountSettings() {
  const std::string& name = currentAccount();
  try {
    m_pop = std::make_unique<transport::TWybPOP>();
    transport::TWybPOP& pop = *m_pop;
    pop.OnConnecting = [this](transport::TWybPOP&, transport::ClientSocket&) {
      m_view.setConnectionState("Connecting...");
      mainWindowLink().SetStatusText(0, "Connecting...");
    };
    pop.OnConnect = [this](transport::TWybPOP&) {
      m_view.setConnectionState("Connected");
      mainWindowLink().SetStatusText(0, "Connected");
    };
    pop.OnQuit = [this](transport::TWybPOP&) { m_view.setConnectionState("Disconnected"); };
    pop.OnError = [this](transport::TWybPOP&, int error, const std::string& msg) {
      std::string text = error == 10061 ? "Port not responding." : error == 11001 ? "Host lookup failed." : msg;
      char head[64];
      std::snprintf(head, sizeof head, ") Error #%d: ", error);
      ReportSessionError("(" + currentAccount() + head + text);
    };
    pop.OnAfterRetrieve = [this](transport::TWybPOP&) { m_view.setProgress(0); };
    pop.OnRetrieveProgress = [this](transport::TWybPOP&, uint16_t percent) { m_view.setProgress(percent); };
    pop.OnSendTextToSocket = [this](transport::TWybPOP& p, const std::string& s) {
      if (!m_logAttached) return;
      // A password never reaches the log, whatever the client shows.
      if (!p.LoggedIn && LowerAscii(s.substr(0, 4)) == "pass")
        m_view.appendLog("PASS <PASSWORD>", LogColour::Blue);
      else
        m_view.appendLog(s, LogColour::Blue);
    };
    pop.OnReceiveTextFromSocket = [this](transport::TWybPOP&, const std::string& s) {
      if (m_logAttached) m_view.appendLog(s, LogColour::Green);
    };
    pop.pump = m_timers.eventPump();

    TIniFile acc(shell::paths().AccountsFile);
    pop.Host = acc.ReadString(name, "POP3Server", "");
    pop.UserId = acc.ReadString(name, "UserID", "");
    if (pop.Host.empty() || pop.UserId.empty()) {
      m_pop.reset();  // no client is left behind for an account that is skipped
      return false;
    }
    pop.UserPasswd = shell::UnscrambleText(acc.ReadString(name, "Password", ""));
    if (pop.UserPasswd.empty()) {
      auto typed = m_view.askPop3Password(name);
      if (typed) pop.UserPasswd = *typed;  // for this check only
    }
    transport::AccountSecurity sec = transport::loadAccountSecurity(acc, name);
    pop.Security = sec.pop3Security;
    pop.TrustedCert = sec.pop3TrustedCert;
    long long defPort = pop.Security == transport::TSecurity::ImplicitTls ? 995 : 110;
    pop.Port = std::to_string(acc.ReadInteger(name, "POP3Port", defPort));
    TIniFile opts(shell::paths().OptionsFile);
    pop.Options.timeoutSeconds = static_cast<int>(opts.ReadInteger(keys::kOptions, keys::kNetTimeout, keys::kDefaultNetTimeout));
    if (pop.Options.timeoutSeconds <= 0) pop.Options.timeoutSeconds = keys::kDefaultNetTimeout;
    pop.Options.caFile = opts.ReadString(keys::kOptions, keys::kCAFile, "");

    m_leaveOnServer = acc.ReadBool(name, "LeaveMailOnServer", false);
    if (m_leaveOnServer && !m_haveIdentifiers) {
      m_haveIdentifiers = true;
      loadIdentifierFile();
    }
    return true;
  } catch (const std::exception& e) {
    shell::errorReporter().ShowError(quoted(e.what()) + " has occured while loading account settings for: " +
                                     quoted(name));
    m_pop.reset();
    return false;
  }
}

void TGetMailSession::loadIdentifierFile() {
  const std::string& path = shell::paths().PopUidlFile;
  if (!fileExists(path)) return;
  std::string content;
  if (!shell::readWholeFile(path, content)) {
    shell::errorReporter().ShowError("Error loading UIDL list from file " + path);
    return;
  }
  for (const auto& line : shell::splitLines(content)) {
    if (line.empty()) continue;
    if (m_knownFolded.insert(LowerAscii(line)).second) m_known.push_back(line);
  }
}

std::string TGetMailSession::identifierFileContent(bool replaceBySeen) const {
  std::vector<std::string> list;
  if (replaceBySeen) {
    list = m_seen;
  } else {
    list = m_known;
    for (const auto& s : m_seen)
      if (!m_knownFolded.count(LowerAscii(s))) list.push_back(s);
  }
  std::string content;
  for (const auto& id : list) content += id + "\r\n";
  return content;
}

bool TGetMailSession::writeIdentifierFile(bool replaceBySeen) {
  std::string err;
  const std::string& path = shell::paths().PopUidlFile;
  if (!shell::writeFileAtomically(path, identifierFileContent(replaceBySeen), &err, 0600)) {
    shell::errorReporter().ShowError(quoted(err) + " has occured while saving the UIDL to file " + path);
    return false;
  }
  return true;
}

bool TGetMailSession::makeDurable() {
  // The identifier file is written out before the mailboxes and renamed into
  // place right after them, so a crash can hardly fall between the two: the
  // stored messages and the record of having fetched them change together.
  shell::PreparedFile uidl;
  std::string err;
  const std::string& path = shell::paths().PopUidlFile;
  if (m_haveIdentifiers && !uidl.prepare(path, identifierFileContent(false), &err, 0600)) {
    shell::errorReporter().ShowError(quoted(err) + " has occured while saving the UIDL to file " + path);
    return false;
  }
  for (store::TQDB* engine : m_dirty)
    if (!m_store.CheckpointMailbox(*engine)) return false;
  m_dirty.clear();
  if (m_haveIdentifiers && !uidl.commit(&err)) {
    shell::errorReporter().ShowError(quoted(err) + " has occured while saving the UIDL to file " + path);
    return false;
  }
  return true;
}

void TGetMailSession::quitOrAbandon() {
  if (!m_pop || !m_pop->Connected()) return;
  if (makeDurable()) {
    m_pop->Quit();
  } else {
    // QUIT would let the server delete what we could not keep.
    ReportSessionError("(" + currentAccount() +
                       ") The fetched messages could not be saved; they were left on the server.");
    m_pop.reset();
  }
}

void TGetMailSession::EndAccount() {
  m_view.setTaskPicture(m_index, kTaskFailed);
  quitOrAbandon();
  m_pop.reset();
  attachLog(true);
  NextAccount();
}

void TGetMailSession::StartMailFetching() {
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
    m_view.setOperation("Getting message count");
    m_pop->Stat();
    if (m_pop->ReplyError) {
      ReportSessionError(m_pop->ReplyText);
      return EndAccount();
    }
    if (m_stop) return EndAccount();
    attachLog(false);
    m_total = m_pop->MessageCount;
    std::vector<int> numbers;
    if (!m_numbers.empty()) {
      for (const auto& t : m_numbers) numbers.push_back(static_cast<int>(settings::StrToIntOr(t, 0)));
    } else {
      for (int n = 1; n <= m_total; ++n) numbers.push_back(n);
    }
    complete = true;
    for (int n : numbers) {
      if (m_stop) return EndAccount();
      if (!ProcessServerMessage(n)) {
        complete = false;
        break;
      }
    }
    if (m_stop) return EndAccount();
    attachLog(true);
    m_view.setOperation("Disconnecting...");
    m_view.setTaskPicture(m_index, kTaskDone);
    bool wasConnected = m_pop->Connected();
    quitOrAbandon();
    if (complete && wasConnected && m_pop) ++m_completedAccounts;
    m_pop.reset();
    m_view.setOperation("No operation in progress");
    NextAccount();
  } catch (const std::exception& e) {
    shell::errorReporter().ShowError(quoted(e.what()) + " has occured while checking mail on " + account);
    m_view.setTaskPicture(m_index, kTaskFailed);
    // No QUIT after a failure: nothing is deleted that was not kept.
    m_pop.reset();
    attachLog(true);
    NextAccount();
  }
}

void RecordFromParsedMessage(mime::TWybMsg& msg, const std::string& account, store::cPV3Message& rec) {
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
  rec.IsHTML = LowerAscii(msg.ContentType) == "text/html";
  rec.HasAttachments = msg.AttachedFiles.Count() > 0;
  rec.Sender = msg.Sender;
  rec.DateTime = mime::ParseInternetDate(msg.Date);
  rec.HeaderLines = std::move(msg.Headers);
  rec.BodyLines = std::move(msg.Text);
  rec.IsRead = false;
}

void TGetMailSession::BuildMessageRecord(mime::TWybMsg& msg, store::cPV3Message& rec) {
  RecordFromParsedMessage(msg, currentAccount(), rec);
}

store::TQDB* TGetMailSession::GetQDBForFile(const std::string& path) {
  std::string folded = LowerAscii(path);
  auto it = m_cache.find(folded);
  if (it != m_cache.end()) return it->second;
  try {
    store::TQDB* engine = m_store.OpenMailbox(path, "GetMailWindow");
    if (engine) m_cache[folded] = engine;
    return engine;
  } catch (const std::exception& e) {
    shell::errorReporter().ShowError(quoted(e.what()) +
                                     " has occured while calling unitGetMail.GetQDBForFile for file " + path);
    return nullptr;
  }
}

bool TGetMailSession::SaveAttachments(mime::TWybMsg& msg, store::cPV3Message& rec) {
  const std::string& folder = shell::paths().AttachmentsFolder;
  for (int i = 0; i < msg.AttachedFiles.Count(); ++i) {
    const mime::TAttachedFile& file = msg.AttachedFiles[i];
    std::string target = UniqueAttachmentPath(folder, file.FileName);
    try {
      file.SaveToFile(target);
    } catch (const std::exception& e) {
      shell::errorReporter().ShowError(quoted(e.what()) + " has occured while saving an attachment to " + target);
      return false;
    }
    rec.Attachments.push_back(target);
  }
  return true;
}

void TGetMailSession::ForwardToAddress(const store::cPV3Message& rec, const std::string& address) {
  try {
    store::TQDB* unsent = m_store.OpenMailbox(m_store.UnsentMailboxPath(), "ForwardMessageAPI");
    if (!unsent) return;
    store::cPV3Message copy = rec;
    copy.To = address;
    std::string key;
    if (m_store.AddMessage(*unsent, copy, key)) m_store.CheckpointMailbox(*unsent);
    m_store.ReleaseMailbox(unsent);
  } catch (const std::exception& e) {
    shell::errorReporter().ShowError(quoted(e.what()) + " has occured while forward an email.");
  }
}

bool TGetMailSession::ProcessServerMessage(int n) {
  std::unique_ptr<mime::TWybMsg> msg;
  store::cPV3Message rec;
  rules::cIncomingRule rule;
  std::string uidl;
  try {
    std::string op = fmt2("Retrieving message #%d out of %d", n, m_total);
    m_view.setOperation(op);
    mainWindowLink().SetStatusText(0, op);
    m_view.appendLog("Retrieving message #" + std::to_string(n), LogColour::Black);
    bool fetch = true;
    if (m_leaveOnServer) {
      uidl = m_pop->GetUidl(n);
      if (m_pop->ReplyError) {
        m_view.appendLog("Server does not support UIDL, \"leave mail on server\" disabled", LogColour::Black);
        uidl.clear();
        fetch = true;
      } else {
        fetch = !knowsIdentifier(uidl);
        if (m_seenFolded.insert(LowerAscii(uidl)).second) m_seen.push_back(uidl);
      }
    }
    if (m_stop) return true;
    if (!fetch) {
      m_view.appendLog("Msg #" + std::to_string(n) + " already downloaded.", LogColour::Green);
      return true;
    }
    ++m_newCount;
    msg = m_pop->Retrieve(static_cast<uint16_t>(n));
    if (!msg || m_pop->ReplyError || m_stop) return true;
    m_view.setSummary(msg->From, msg->Subject);
    m_view.appendLog(quoted(msg->Subject) + " from " + msg->From, LogColour::Blue);
    BuildMessageRecord(*msg, rec);
    rule = rules::FindIncomingRule(rec);
    if (m_stop) return true;
  } catch (const std::exception& e) {
    char buf[64];
    std::snprintf(buf, sizeof buf, " has occured while fetching msg #%d", n);
    shell::errorReporter().ShowError(quoted(e.what()) + buf);
    return false;
  }

  try {
    int action = rule.ActionType;
    if (m_sizeLimitExists && m_sizeLimit < msg->Size / 1024) {
      ExceedingSizeInfo info{m_sizeLimit, msg->From, msg->Subject, msg->SendTo, msg->Date, msg->Size};
      switch (m_view.askExceedingSize(info)) {
        case ExceedingSizeAnswer::SkipIt: action = rules::iaIgnore; break;
        case ExceedingSizeAnswer::EraseFromServer: action = rules::iaDeleteOffServer; break;
        case ExceedingSizeAnswer::Fetch: break;
      }
    }
    auto storeIt = [&]() -> bool {
      store::TQDB* engine = GetQDBForFile(rule.DownloadDestination);
      if (!engine) throw std::runtime_error("The mailbox " + rule.DownloadDestination + " could not be opened");
      // A message whose attachments could not all be kept stays on the
      // server (it is neither stored nor deleted), so nothing is lost.
      if (!SaveAttachments(*msg, rec)) return false;
      std::string key;
      if (!m_store.AddMessage(*engine, rec, key)) throw std::runtime_error("The message could not be stored");
      m_dirty.insert(engine);
      return true;
    };
    auto deleteIt = [&] {
      if (!m_leaveOnServer) m_pop->DeleteMessage(static_cast<uint16_t>(n));
    };
    switch (action) {
      case rules::iaDeleteOffServer: deleteIt(); break;
      case rules::iaDownloadTo:
        if (!storeIt()) return false;
        deleteIt();
        break;
      case rules::iaDownloadKeepOnServer:
        if (!storeIt()) return false;
        break;
      case rules::iaIgnore: break;
      case rules::iaPlaySound:
        if (!storeIt()) return false;
        m_view.playSound(rule.SoundFile);
        deleteIt();
        break;
      case rules::iaForward:
        if (!storeIt()) return false;
        ForwardToAddress(rec, rule.ForwardAddress);
        deleteIt();
        break;
      default: break;
    }
    if (m_leaveOnServer && !uidl.empty() && m_knownFolded.insert(LowerAscii(uidl)).second) m_known.push_back(uidl);
    return true;
  } catch (const std::exception& e) {
    char buf[80];
    std::snprintf(buf, sizeof buf, " has occured applying an incoming rule for msg #%d", n);
    shell::errorReporter().ShowError(quoted(e.what()) + buf);
    return false;
  }
}

void TGetMailSession::ReportSessionError(const std::string& text) {
  m_view.addErrorRow(text);
  m_errors.push_back(text);
  TIniFile ini(shell::paths().OptionsFile);
  if (ini.ReadBool(keys::kLogging, keys::kLogErrors, false))
    shell::AppendToLog(shell::paths().ErrorsLog, {"While Sending mail:", text}, &shell::errorReporter());
}

void TGetMailSession::Stop() {
  m_stop = true;
  m_view.appendLog("Stopping all running tasks", LogColour::Red);
}

bool TGetMailSession::CloseRequested() {
  if (m_pop) {
    m_stop = true;
    return false;
  }
  if (m_closed) return true;
  m_closed = true;
  if (m_haveIdentifiers) writeIdentifierFile(!m_single && allAccountsCompleted());
  m_view.setOperation("Closing all opened mailboxes...");
  try {
    for (auto& [path, engine] : m_cache) {
      store::TQDB* e = engine;
      m_store.ReleaseMailbox(e);
    }
  } catch (const std::exception& e) {
    shell::errorReporter().ShowError(quoted(e.what()) + " has occured while closing open mailboxes.");
  }
  m_cache.clear();
  m_dirty.clear();
  return true;
}

void TGetMailSession::CloseWindowTimer() {
  m_view.setSummary("", "");
  TIniFile opts(shell::paths().OptionsFile);
  if (opts.ReadBool(keys::kLogging, keys::kLogPOP3, false))
    shell::AppendToLog(shell::paths().POP3Log, m_view.logLines(), &shell::errorReporter());
  m_finished = true;
  if (m_view.errorRowCount() == 0 || opts.ReadBool(keys::kOptions, "Advanced_SuppressErrors", false)) {
    m_view.setOperation("All tasks completed.");
    NewMailState& state = newMailState();
    if (m_newCount > 0 || state.indicated) {
      state.count += m_newCount;
      state.indicated = true;
      mainWindowLink().SetStatusText(0, fmt("%d new emails", state.count));
      mainWindowLink().SetTrayState(kTrayNewMail, fmt("%d new email(s) - Tobrin Parlivo", state.count));
      mainWindowLink().NewMailAnnounced(state.count);
      m_view.playSound(soundPath("NewMailSound"));
    } else {
      mainWindowLink().SetStatusText(0, "No new emails");
      mainWindowLink().SetTrayState(kTrayIdle, "No new emails - Parlivo");
    }
    m_timers.pause(800);
    CloseRequested();
    bool sendAfter = opts.ReadBool(keys::kOptions, "SendMailAfterFetch", false);
    AfterCheckActions* after = m_after;
    m_view.closeWindow();  // may destroy this session
    if (after) {
      if (!(sendAfter && after->SendUnsentMessages())) after->HangUpCheck();
    }
  } else {
    m_view.showErrors();
    mainWindowLink().SetTrayState(kTrayError, "Errors during mail check - Parlivo");
    m_view.playSound(soundPath("MailErrorSound"));
  }
}

}  // namespace parlivo::mailops
