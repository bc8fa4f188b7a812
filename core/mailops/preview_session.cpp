/*
 * Shows the message headers of one POP3 account and lets the user flag, erase or download
 * messages. A fetch is a chain of timer steps (login, count, then one header per step), with
 * fetchMayGoOn deciding after each call whether it continues. Client calls go through call(),
 * which marks the session busy; a disconnect, hang-up or close arriving meanwhile is held and
 * carried out by runPending once the call has returned. Erasing is provisional until QUIT
 * succeeds: m_erased holds rows that can come back, m_expunged the numbers that are really gone.
 */
#include "core/mailops/preview_session.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "core/mailops/accounts.h"
#include "core/mailops/dialup.h"
#include "core/mailops/oauth2_account.h"
#include "core/mime/internet_date.h"
#include "core/mime/wyb_msg.h"
#include "core/settings/ini_file.h"
#include "core/settings/setting_keys.h"
#include "core/shell/error_text.h"
#include "core/shell/locations.h"
#include "core/transport/transport_errors.h"
#include "core/transport/wyb_pop.h"

namespace parlivo::mailops {

namespace keys = settings::keys;

// Each erased message below the given one moves it down by one: with 2, 5 and 9 expunged, message
// 7 becomes 5. The list may be in any order but must not hold duplicates, and number itself must
// not be in it.
uint16_t numberAfterExpunge(uint16_t number, const std::vector<uint16_t>& expunged) {
  auto below = std::count_if(expunged.begin(), expunged.end(), [number](uint16_t e) { return e < number; });
  return static_cast<uint16_t>(number - below);
}

TPreviewSession::TPreviewSession(PreviewView& view, SessionTimers& timers, SessionContext context)
    : m_view(view), m_timers(timers), m_ctx(std::move(context)) {}

// The client goes without QUIT; its events must not reach a view being torn down.
TPreviewSession::~TPreviewSession() { abandon(); }

bool TPreviewSession::connected() const { return m_pop && m_pop->Connected(); }

void TPreviewSession::setStatus(const std::string& text) {
  m_status = text;
  m_view.setStatus(text);
}

void TPreviewSession::setControls(const PreviewControls& c) {
  // Spares the view a notification when nothing changed, so callers may set the same state
  // repeatedly.
  if (c == m_controls) return;
  m_controls = c;
  m_view.controlsChanged(m_controls);
}

void TPreviewSession::notConnectedControls() {
  PreviewControls c = m_controls;
  c.accountList = true;
  c.fetchHeaders = true;
  c.stop = c.download = c.erase = c.disconnect = false;
  setControls(c);
}

// With no accounts the session closes itself and the returned list is empty; m_closed then makes
// fetchHeaders do nothing.
std::vector<std::string> TPreviewSession::accountsForShowing() {
  std::vector<std::string> names = accountNames(m_ctx.paths->AccountsFile);
  if (names.empty()) {
    m_ctx.errors->ShowError("Cannot preview mail - no accounts present!");
    m_closed = true;
    m_view.closeWindow();
  }
  return names;
}

// Prepares the client but does not connect it. For an OAuth2 account, obtaining the token may
// already need a request to the provider. Returns false after reporting the reason.
bool TPreviewSession::LoadPreviewAccount(const std::string& account) {
  const AccountSettings s = loadAccount(m_ctx.paths->AccountsFile, account);
  // No password prompt here, unlike the retrieval session: a preview
  // without a stored password cannot be made.
  const bool oauth = oauth2::usesOAuth2(m_ctx.paths->AccountsFile, account);
  if (s.pop3Server.empty() || s.userId.empty() || (s.password.empty() && !oauth)) {
    m_ctx.errors->ShowError(account + " has missing vital info, cannot continue.");
    return false;
  }
  // Done after the check above, so an account with missing settings does not cost the existing
  // client.
  abandon();
  m_pop = std::make_unique<transport::TWybPOP>();
  transport::TWybPOP& pop = *m_pop;
  pop.Host = s.pop3Server;
  pop.UserId = s.userId;
  pop.UserPasswd = s.password;
  pop.Port = s.pop3Port.empty() ? std::to_string(usualPOP3Port(s.pop3Security)) : s.pop3Port;
  pop.RetrieveProgressStep = 10;
  pop.Security = s.pop3Security;
  pop.TrustedCert = s.pop3TrustedCert;
  settings::TIniFile opts(m_ctx.paths->OptionsFile);
  pop.Options.timeoutSeconds =
      static_cast<int>(opts.readInteger(keys::kOptions, keys::kNetTimeout, keys::kDefaultNetTimeout));
  if (pop.Options.timeoutSeconds <= 0) pop.Options.timeoutSeconds = keys::kDefaultNetTimeout;
  pop.Options.caFile = opts.readString(keys::kOptions, keys::kCAFile, "");
  pop.pump = m_timers.eventPump();
  if (oauth) {
    std::string failure;
    // Fetched before connecting, so an account whose sign-in has ended fails here without a POP3
    // connection.
    pop.AccessToken = oauth2::accessToken(m_ctx, account, pop.Options, pop.pump, &failure);
    if (pop.AccessToken.empty()) {
      m_ctx.errors->ShowError(failure);
      m_pop.reset();
      return false;
    }
    pop.SignInAdvice = oauth2::signInAdvice(account);
    // Captures copies, not the session or the local pop reference, which is gone when this
    // function returns.
    pop.RefreshAccessToken = [context = m_ctx, account, options = pop.Options,
                              pump = pop.pump](std::string* why) {
      return oauth2::refreshedAccessToken(context, account, options, pump, why);
    };
  }

  pop.OnConnecting = [this](transport::TWybPOP&, transport::ClientSocket&) {
    PreviewControls c = m_controls;
    c.accountList = c.fetchHeaders = false;
    c.stop = true;
    setControls(c);
  };
  pop.OnConnect = [this](transport::TWybPOP&) {
    PreviewControls c = m_controls;
    c.disconnect = true;
    setControls(c);
  };
  pop.OnQuit = [this](transport::TWybPOP&) { notConnectedControls(); };
  // Transport errors are shown here, which is why call() stays silent about them.
  pop.OnError = [this](transport::TWybPOP&, int error, const std::string& msg) {
    m_ctx.errors->ShowError("POP3 Error: #" + std::to_string(error) + ":" + msg);
  };
  // Set on success alone; downloadSelected later hands this name to the retrieval.
  m_account = account;
  return true;
}

// Runs one client operation with m_busy set, which makes requests arriving through the pump wait.
// Calls must not be nested, since the inner one would clear m_busy too early. m_callFailed covers
// exceptions; a refused command shows in the client's ReplyError, which callers test separately.
bool TPreviewSession::call(const std::function<void()>& fn) {
  m_busy = true;
  m_callFailed = false;
  try {
    fn();
  } catch (const transport::ETransportError&) {
    // The client has reported it through OnError already.
    m_callFailed = true;
  } catch (const std::exception& e) {
    m_ctx.errors->ShowError(shell::errorWhile(std::string(e.what()), "previewing mail."));
    m_callFailed = true;
  }
  m_busy = false;
  return !m_callFailed;
}

void TPreviewSession::hold(Pending p) {
  // Of several requests made during one call the largest enumerator wins, so the order in which
  // Pending declares them is their ranking. Setting m_stop also ends a running fetch.
  m_pending = std::max(m_pending, p);
  m_stop = true;
}

bool TPreviewSession::runPending() {
  Pending p = m_pending;
  // Cleared before acting, because Disconnect ends with runPending itself and would otherwise find
  // the same request again.
  m_pending = Pending::None;
  switch (p) {
    case Pending::None:
      return false;
    case Pending::Disconnect:
      Disconnect();
      break;
    case Pending::HangUp:
      hangUpDUN();
      break;
    case Pending::Close:
      Close();
      break;
    case Pending::Abandon:
      // Completes a closeRequested that was answered with false during the call; the window is now
      // closed from here.
      abandon();
      m_closed = true;
      m_view.closeWindow();
      break;
  }
  // True tells the caller to return at once: the connection, and perhaps the client or the window,
  // is gone.
  return true;
}

void TPreviewSession::schedule(void (TPreviewSession::*step)(int), int arg) {
  // The fetch's number travels with the step. If fetch 3 is ended and another one started,
  // m_fetching is true again, but a step still queued with 3 no longer matches and does nothing.
  // The zero delay returns to the event loop between steps.
  const int id = m_fetchId;
  m_timers.startTimer(0, [this, step, arg, id] {
    // A step of a fetch that has ended (by Disconnect or Close) does nothing.
    if (id != m_fetchId || !m_fetching) return;
    (this->*step)(arg);
  });
}

void TPreviewSession::fetchHeaders(const std::string& account) {
  if (m_busy || m_fetching || connected() || m_closed) return;
  m_stop = false;
  // Comes before the clearing below, so a failed load leaves the rows shown. The expunged numbers
  // go with the old rows, as the new connection numbers messages afresh.
  if (!LoadPreviewAccount(account)) return;
  m_rows.clear();
  m_erased.clear();
  m_expunged.clear();
  m_view.clearRows();
  setStatus("Connecting...");
  PreviewControls c = m_controls;
  c.fetchHeaders = false;
  setControls(c);
  m_fetching = true;
  ++m_fetchId;
  call([this] { m_pop->Connect(); });
  if (!fetchMayGoOn()) return;
  schedule(&TPreviewSession::loginStep, 0);
}

bool TPreviewSession::fetchMayGoOn() {
  // Must come first: a held request may destroy the client, and the test below would then look at
  // a stale state.
  if (runPending()) return false;
  // connected() is false without a client, so m_pop is not dereferenced when null.
  if (m_callFailed || !connected() || m_pop->ReplyError || m_stop) {
    endFetch();
    return false;
  }
  return true;
}

void TPreviewSession::endFetch() {
  m_fetching = false;
  ++m_fetchId;
  // A fetch that was stopped or refused leaves politely with QUIT while the connection is still
  // up.
  if (connected()) {
    Disconnect();
    return;
  }
  // A connection that never opened fires no OnQuit: the controls come back here.
  notConnectedControls();
  setStatus("Not connected.");
}

void TPreviewSession::loginStep(int) {
  setStatus("Connected, authorizing...");
  call([this] { m_pop->Login(); });
  if (!fetchMayGoOn()) return;
  schedule(&TPreviewSession::statStep, 0);
}

void TPreviewSession::statStep(int) {
  setStatus("Retrieving message count");
  call([this] { m_pop->Stat(); });
  if (!fetchMayGoOn()) return;
  // The bound keeps message numbers within the uint16_t that headerStep and the rows use. An empty
  // mailbox goes straight to finishFetch.
  m_total = std::clamp(m_pop->MessageCount, int32_t{0}, kMaxMessages);
  if (m_total == 0) {
    finishFetch();
    return;
  }
  schedule(&TPreviewSession::headerStep, 1);
}

void TPreviewSession::headerStep(int n) {
  setStatus("Fetching header #" + std::to_string(n) + " out of " + std::to_string(m_total));
  std::unique_ptr<mime::TWybMsg> msg;
  const auto number = static_cast<uint16_t>(n);
  call([this, number, &msg] { msg = m_pop->RetrieveHeader(number); });
  // Added before fetchMayGoOn is asked, so a header that arrived while Stop was pressed is still
  // listed. If the call threw, msg is null and no row appears.
  if (msg) {
    PreviewRow row;
    row.number = number;
    row.Subject = msg->Subject;
    row.From = msg->From;
    row.SendTo = msg->SendTo;
    row.date = mime::ParseInternetDate(msg->Date);
    row.size = msg->Size;
    m_rows.push_back(row);
    m_view.addRow(row);
  }
  if (!fetchMayGoOn()) return;
  if (n < m_total) {
    schedule(&TPreviewSession::headerStep, n + 1);
    return;
  }
  finishFetch();
}

void TPreviewSession::finishFetch() {
  m_fetching = false;
  ++m_fetchId;
  // The connection stays open, since erasing needs it.
  setStatus("All headers retrieved.");
  PreviewControls c = m_controls;
  c.stop = false;
  c.download = c.erase = true;
  setControls(c);
}

void TPreviewSession::Stop() {
  // Does not interrupt the call in progress; fetchMayGoOn sees the flag after it. The next
  // fetchHeaders clears it.
  m_stop = true;
  PreviewControls c = m_controls;
  c.stop = false;
  setControls(c);
}

// The pointer is into m_rows and is good until rows are added or removed.
PreviewRow* TPreviewSession::findRow(uint16_t number) {
  auto it = std::find_if(m_rows.begin(), m_rows.end(),
                         [number](const PreviewRow& r) { return r.number == number; });
  return it == m_rows.end() ? nullptr : &*it;
}

void TPreviewSession::toggleFlag(uint16_t number) {
  PreviewRow* row = findRow(number);
  if (!row) return;
  row->flagged = !row->flagged;
  m_view.updateRow(*row);
}

void TPreviewSession::flagAll() {
  for (PreviewRow& row : m_rows) {
    if (row.flagged) continue;
    row.flagged = true;
    m_view.updateRow(row);
  }
}

void TPreviewSession::eraseSelected() {
  if (m_busy || m_fetching || !connected()) return;
  if (!m_view.confirmErase()) return;
  // Numbers are collected first, because the loop below removes elements from m_rows.
  std::vector<uint16_t> flagged;
  for (const PreviewRow& r : m_rows)
    if (r.flagged) flagged.push_back(r.number);
  for (uint16_t n : flagged) {
    setStatus("Erasing email #" + std::to_string(n));
    call([this, n] { m_pop->DeleteMessage(n); });
    if (m_callFailed || m_pop->ReplyError || !connected()) {
      // The connection is gone without QUIT: nothing was erased after all.
      restoreErased();
      setStatus("Not connected.");
      runPending();
      return;
    }
    auto it = std::find_if(m_rows.begin(), m_rows.end(), [n](const PreviewRow& r) { return r.number == n; });
    // The row is kept so that it can be restored and its number expunged at QUIT. Remaining rows
    // keep their numbers, as a POP3 server does not renumber within a connection.
    m_erased.push_back(*it);
    m_rows.erase(it);
    m_view.removeRow(n);
    // Runs after the bookkeeping, so a held Disconnect already counts this message among the
    // erased.
    if (runPending()) return;
  }
  setStatus("Done erasing flagged emails.");
}

// The rows return at the end of the list, not at their former places.
void TPreviewSession::restoreErased() {
  for (const PreviewRow& r : m_erased) {
    m_rows.push_back(r);
    m_view.addRow(r);
  }
  m_erased.clear();
}

void TPreviewSession::downloadSelected(const std::vector<uint16_t>& listOrder) {
  if (m_busy || m_fetching) return;
  std::vector<uint16_t> numbers;
  for (uint16_t n : listOrder) {
    // Erased messages have no row any more and drop out here, as numberAfterExpunge requires. The
    // list's order is kept.
    const PreviewRow* row = findRow(n);
    if (row && row->flagged) numbers.push_back(n);
  }
  if (numbers.empty()) {
    m_ctx.errors->ShowError("No messages selected for download!");
    return;
  }
  const std::string account = m_account;
  // Must precede the renumbering, because its QUIT fills m_expunged. It also ends the connection,
  // whose lock on the mailbox would keep the retrieval out.
  Close();
  // The erased messages went at QUIT and the server numbers the rest anew.
  std::vector<std::string> texts;
  // With 1 and 4 erased, the selected messages 3 and 6 are requested as 2 and 4.
  for (uint16_t n : numbers) texts.push_back(std::to_string(numberAfterExpunge(n, m_expunged)));
  m_view.startRetrieval(account, texts);
}

void TPreviewSession::Disconnect() {
  if (m_busy) {
    hold(Pending::Disconnect);
    return;
  }
  m_fetching = false;
  ++m_fetchId;
  // Returns without touching m_expunged, so the numbers of an earlier QUIT still serve a later
  // downloadSelected.
  if (!connected()) return;
  setStatus("Disconnecting...");
  call([this] { m_pop->Quit(); });
  // The erasures count as done only if QUIT was accepted and the connection has closed.
  if (!m_callFailed && !m_pop->ReplyError && !connected()) {
    m_expunged.clear();
    for (const PreviewRow& r : m_erased) m_expunged.push_back(r.number);
    m_erased.clear();
  } else {
    // A refused QUIT removes nothing.
    m_expunged.clear();
    // Must come before abandon, which clears m_erased. As abandon also removes OnQuit, the
    // controls are reset by hand afterwards.
    restoreErased();
    if (connected()) {
      abandon();
      notConnectedControls();
    }
  }
  setStatus("Disconnected");
  runPending();
}

void TPreviewSession::Close() {
  if (m_busy) {
    hold(Pending::Close);
    return;
  }
  Disconnect();
  // A close request held during QUIT is carried out at the end of Disconnect; without this test
  // the window would be closed twice.
  if (m_closed) return;
  m_closed = true;
  m_view.closeWindow();
}

void TPreviewSession::hangUpDUN() {
  if (m_busy) {
    hold(Pending::HangUp);
    return;
  }
  // QUIT has to go out while the line is still up, or the erasures would be lost.
  if (connected()) Disconnect();
  HangUpNow();
}

// Unlike Close, this gives up pending erasures: the client goes without QUIT. False means the
// window must wait, since the client cannot be destroyed inside its own call; runPending closes it
// later. On true the caller closes the window itself.
bool TPreviewSession::closeRequested() {
  if (m_busy) {
    hold(Pending::Abandon);
    return false;
  }
  abandon();
  m_closed = true;
  return true;
}

void TPreviewSession::abandon() {
  m_fetching = false;
  // Makes steps still queued in the timers do nothing.
  ++m_fetchId;
  if (!m_pop) return;
  // Closing the socket without QUIT: the server keeps every message.
  m_pop->OnQuit = nullptr;
  m_pop->OnError = nullptr;
  m_pop.reset();
  // Dropped without being shown again; callers that want the rows back call restoreErased first.
  m_erased.clear();
}

}  // namespace parlivo::mailops
