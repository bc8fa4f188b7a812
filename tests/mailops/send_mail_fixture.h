/*
 * Runs real sending sessions inside one test process and keeps what they showed, sent and filed. A
 * test writes accounts, stores messages, makes a request and then calls runLoop; the request
 * reaches the context that SendFixture installed, whose factory makes a window with its session.
 * Session timers run on the test's thread, while the sink answers on threads of its own, which is
 * why its results sit behind a mutex and atomics. The context, the main window link and the rule
 * prompts are process-wide pointers into the fixture, so two fixtures must not be alive at the
 * same time.
 */
#pragma once
// Fixture of the sending tests: a profile with a mail folder and accounts,
// the data module behind a DataMainMailStore, a recording sending window
// (view + timers) made by the installed factory, and a small SMTP sink on a
// loopback port that serves several connections at once and refuses the
// recipient "refused@example.org".
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/mailops/send_mail_session.h"
#include "core/mailops/send_mail_session_headless.h"
#include "core/rules/rule_prompts.h"
#include "core/settings/ini_file.h"
#include "core/shell/locations.h"
#include "core/shell/logs.h"
#include "core/store/data_main.h"
#include "core/store/pv3_message.h"
#include "core/store/qdb_engine.h"
#include "tests/support/loopback_listener.h"
#include "tests/support/recorded_errors.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_context.h"

namespace parlivo::testing {

// Lets rules run without a user interface: boxes are dropped, and only sound paths are kept for a
// test to read.
class SilentPrompts : public rules::RulePrompts {
 public:
  std::vector<std::string> sounds;
  void warningBox(const std::string&, const std::string&) override {}
  void messageBox(const std::string&) override {}
  void informationBox(const std::string&, const std::string&) override {}
  void playSound(const std::string& p) override { sounds.push_back(p); }
};

// What the main window was told.
class RecordingMainWindow : public mailops::MainWindowLink {
 public:
  std::vector<std::pair<int, std::string>> tray, status;
  bool offline = false;
  bool answerGoOnline = true;
  int goOnlineAsked = 0;
  void SetTrayState(int picture, const std::string& hint) override { tray.emplace_back(picture, hint); }
  void setStatusText(int panel, const std::string& text) override { status.emplace_back(panel, text); }
  bool offlineMode() const override { return offline; }
  // A yes also clears offline, so later calls of offlineMode() return false; a no leaves it set.
  bool ConfirmGoOnline() override {
    ++goOnlineAsked;
    if (answerGoOnline) offline = false;
    return answerGoOnline;
  }
};

// One SMTP transaction the sink accepted.
struct SinkMail {
  // Counts from 1 in the order of accepting; mails with the same number shared one connection.
  int connection;
  std::string from;
  // As written on the wire, angle brackets included, without the refused ones.
  std::vector<std::string> rcpts;
  // Lines joined again with CRLF, without the ending dot; a doubled leading dot stays as sent.
  std::string data;
};

// One thread accepts, and each connection is served by its own thread, so a session that holds its
// connection open does not block another.
class SmtpSink {
 public:
  SmtpSink() {
    m_fd = parlivo::testing::listenOnLoopback(&m_port, 16);
    // Started in the body because the thread uses members declared after m_acceptor, which are
    // constructed by now. The socket already listens, so a client may connect before the loop
    // first runs.
    m_acceptor = std::thread([this] { acceptLoop(); });
  }
  // The acceptor is joined first because it alone adds to m_sessions; after that the vector can be
  // walked without a lock. The listening socket is closed last, when nobody polls it.
  ~SmtpSink() {
    m_stop = true;
    m_acceptor.join();
    for (auto& t : m_sessions) t.join();
    ::close(m_fd);
  }
  SmtpSink(const SmtpSink&) = delete;
  SmtpSink& operator=(const SmtpSink&) = delete;

  int port() const { return m_port; }
  std::vector<SinkMail> mails() {
    std::lock_guard<std::mutex> g(m_mutex);
    return m_mails;
  }
  int connections() const { return m_connections; }
  int quits() const { return m_quits; }
  // DATA commands answered with 354, ended or not.
  int dataStarts() const { return m_dataStarts; }

 private:
  void acceptLoop() {
    while (!m_stop) {
      pollfd p{m_fd, POLLIN, 0};
      // The short wait brings the loop back to m_stop; a blocking accept would keep the
      // destructor's join waiting for a client that never comes.
      if (::poll(&p, 1, 20) <= 0) continue;
      int c = ::accept(m_fd, nullptr, nullptr);
      if (c < 0) continue;
      const int n = ++m_connections;
      m_sessions.emplace_back([this, c, n] { serve(c, n); });
    }
  }
  // Takes one line, without its CRLF, from buf and receives more only when no whole line is there.
  // With "DATA\r\nHel" in buf it returns "DATA" and leaves "Hel" for the next call, so buf must be
  // the same string for the whole connection. False means stopped, closed by the client or failed.
  bool readLine(int c, std::string& buf, std::string& line) {
    for (;;) {
      size_t p = buf.find("\r\n");
      if (p != std::string::npos) {
        line = buf.substr(0, p);
        buf.erase(0, p + 2);
        return true;
      }
      pollfd pf{c, POLLIN, 0};
      // Checked only when no whole line is buffered, so lines already received are still handed
      // out.
      if (m_stop) return false;
      if (::poll(&pf, 1, 20) <= 0) continue;
      char tmp[8192];
      ssize_t n = ::recv(c, tmp, sizeof tmp, 0);
      if (n <= 0) return false;
      buf.append(tmp, static_cast<size_t>(n));
    }
  }
  // MSG_NOSIGNAL keeps a client that has hung up from raising SIGPIPE, which would end the whole
  // test process.
  static void say(int c, const std::string& s) { ::send(c, s.data(), s.size(), MSG_NOSIGNAL); }
  void serve(int c, int n) {
    std::string buf, line;
    SinkMail mail{n, {}, {}, {}};
    say(c, "220 sink ready\r\n");
    while (readLine(c, buf, line)) {
      const std::string verb = line.substr(0, 4);
      if (verb == "EHLO" || verb == "HELO") {
        say(c, "250 sink\r\n");
      } else if (verb == "MAIL") {
        mail = SinkMail{n, line.substr(10), {}, {}};
        say(c, "250 OK\r\n");
      } else if (verb == "RCPT") {
        // "RCPT TO:" is 8 characters; the rest is the address in its brackets.
        const std::string rcpt = line.substr(8);
        // Only this recipient is refused. The connection and the transaction stay open, so what
        // happens next is up to the client.
        if (rcpt == "<refused@example.org>") {
          say(c, "550 5.1.1 <refused@example.org>: Recipient address rejected\r\n");
        } else {
          mail.rcpts.push_back(rcpt);
          say(c, "250 OK\r\n");
        }
      } else if (verb == "DATA") {
        // Counted before the reply, so a client that has seen the 354 is already in the count.
        ++m_dataStarts;
        say(c, "354 go ahead\r\n");
        bool ended = false;
        while (!ended && readLine(c, buf, line)) {
          ended = line == ".";
          if (!ended) mail.data += line + "\r\n";
        }
        // A transaction whose data the client never ended is dropped, as
        // a real server drops it.
        if (!ended) break;
        {
          // Stored before "250 accepted" goes out: once the session knows of the acceptance,
          // mails() has the message.
          std::lock_guard<std::mutex> g(m_mutex);
          m_mails.push_back(mail);
        }
        say(c, "250 accepted\r\n");
      } else if (verb == "QUIT") {
        ++m_quits;
        say(c, "221 bye\r\n");
        break;
      } else if (verb == "RSET" || verb == "NOOP") {
        // Nothing is reset here; the next MAIL replaces the transaction.
        say(c, "250 OK\r\n");
      } else {
        say(c, "502 unknown\r\n");
      }
    }
    ::close(c);
  }

  int m_fd = -1;
  int m_port = 0;
  std::atomic<bool> m_stop{false};
  std::atomic<int> m_connections{0};
  std::atomic<int> m_quits{0};
  std::atomic<int> m_dataStarts{0};
  std::thread m_acceptor;
  std::vector<std::thread> m_sessions;
  // Guards m_mails only, which the connection threads fill while the test may be reading.
  std::mutex m_mutex;
  std::vector<SinkMail> m_mails;
};

// Timers the test runs by hand, in due order.
class ManualTimers : public mailops::SessionTimers {
 public:
  explicit ManualTimers(mailops::HeadlessTimerLoop& loop) : m_inner(loop.makeTimers()) {}
  // The delay is noted and the timer handed on to the loop, which runs it.
  void startTimer(int ms, std::function<void()> fn) override {
    started.push_back(ms);
    m_inner->startTimer(ms, std::move(fn));
  }
  // Only noted, never waited for, so a session's pauses cost the tests no time.
  void pause(int ms) override { paused.push_back(ms); }
  std::vector<int> started, paused;

 private:
  std::unique_ptr<mailops::SessionTimers> m_inner;
};

// A sending window that records what it was shown.
class RecordingSendWindow : public mailops::SendMailView {
 public:
  RecordingSendWindow(mailops::HeadlessTimerLoop& loop, mailops::MailStore& store, rules::MessageFiler& filer,
                      const mailops::SessionContext& context)
      : timers(loop), session(*this, timers, store, filer, context) {}

  void setAccountName(const std::string& n) override { accountShown = n; }
  void setConnectionState(const std::string& t) override { connection.push_back(t); }
  void setMessageLine(const std::string& t) override { messageLine = t; }
  void setOperation(const std::string& t) override { operations.push_back(t); }
  // The hook runs inside the session's own call, which lets a test act in the middle of a
  // transmission.
  void setProgress(int p) override {
    progress.push_back(p);
    if (onProgress) onProgress(p);
  }
  void setOverallProgress(const mailops::OverallProgress& p) override { overall.push_back(p); }
  std::vector<mailops::OverallProgress> overall;
  // rows and pictures grow together, so a row number is an index into both; setQueuePicture throws
  // for a row that was never added.
  void addQueueRow(const std::string& t) override {
    rows.push_back(t);
    pictures.push_back(0);
  }
  void setQueuePicture(int row, int picture) override { pictures.at(static_cast<size_t>(row)) = picture; }
  bool appendLog(const std::string& t, mailops::LogColour c) override {
    // Plays a log control that can take no more text; nothing is stored.
    if (failAppend) return false;
    log.emplace_back(t, c);
    return true;
  }
  void clearLog() override {
    log.clear();
    ++logCleared;
  }
  std::vector<std::string> logLines() const override {
    std::vector<std::string> out;
    for (auto& [t, c] : log) out.push_back(t);
    return out;
  }
  void addErrorRow(const std::string& t) override { errorRows.push_back(t); }
  int errorRowCount() const override { return static_cast<int>(errorRows.size()); }
  void showWindow() override { ++shown; }
  void showErrorsPage() override { ++errorsPageShown; }
  // Only counted. The window object stays in the fixture's list, so a test can still inspect it
  // after closing.
  void closeWindow() override { ++closedCount; }
  void playSound(const std::string& p) override { sounds.push_back(p); }
  void pumpEvents() override {}

  std::string accountShown, messageLine;
  std::vector<std::string> connection, operations, rows, errorRows, sounds;
  std::vector<int> pictures, progress;
  std::vector<std::pair<std::string, mailops::LogColour>> log;
  std::function<void(int)> onProgress;
  bool failAppend = false;
  int logCleared = 0, shown = 0, errorsPageShown = 0, closedCount = 0;
  ManualTimers timers;
  // Declared after timers because it is built with a reference to them and must be destroyed
  // before them.
  mailops::TSendMailSession session;
};

class SendFixture {
 public:
  SendFixture() : store(data) {
    // The folder and the options file naming it are on disk before the paths are loaded below.
    std::filesystem::create_directories(mailFolder());
    {
      settings::TIniFile opt(dir.file("PV35_Options.ini"));
      opt.writeString("Locations", "Mail", mailFolder());
      opt.updateFile();
    }
    // The outgoing rules and the mailbox paths of the store still come from
    // the process's profile; the sessions and requests use the context.
    shell::loadPaths(dir.path());
    context.paths = shell::profilePaths(dir.path());
    rules::setRulePrompts(&prompts);
    mailops::setMainWindowLink(&main);
    mailops::SendMailContext c;
    c.store = &store;
    c.filer = &store;
    c.session = context.context;
    // The fixture owns the window and hands out a bare pointer to its session, valid until windows
    // is cleared. The lambda holds this, one reason the fixture cannot be copied.
    c.makeWindow = [this](const std::string& account) -> mailops::TSendMailSession* {
      windows.push_back(std::make_unique<RecordingSendWindow>(loop, store, store, context.context));
      windowAccounts.push_back(account);
      return &windows.back()->session;
    };
    mailops::setSendMailContext(c);
  }
  ~SendFixture() {
    // Windows go first, as their sessions refer to the store and the loop. Then the process-wide
    // pointers are cleared before the members they point to are destroyed.
    windows.clear();
    mailops::setSendMailContext({});
    mailops::setMainWindowLink(nullptr);
    rules::setRulePrompts(nullptr);
    data.CloseAllMailboxes();
  }
  SendFixture(const SendFixture&) = delete;
  SendFixture& operator=(const SendFixture&) = delete;

  std::string mailFolder() const { return dir.path() + "Mail/"; }
  std::string unsent() { return store.unsentMailboxPath(); }
  std::string sentItems() { return store.sentItemsMailboxPath(); }

  void addAccount(const std::string& name, int port, const std::string& server = "127.0.0.1") {
    settings::TIniFile ini(dir.file("PV35_Accounts.ini"));
    ini.writeString(name, "Email", "me@example.org");
    ini.writeString(name, "SMTPServer", server);
    ini.writeString(name, "SMTPPort", std::to_string(port));
    ini.updateFile();
  }
  void setOption(const std::string& section, const std::string& key, const std::string& value) {
    settings::TIniFile ini(dir.file("PV35_Options.ini"));
    ini.writeString(section, key, value);
    ini.updateFile();
  }

  // The body names the subject ("this is h1." for "h1"), so a test can search for the text of one
  // particular message.
  static store::cPV3Message message(const std::string& account, const std::string& subject,
                                    const std::string& to = "you@example.org") {
    store::cPV3Message m;
    m.AccountName = account;
    m.Subject = subject;
    m.From = "Me <me@example.org>";
    m.To = to;
    m.BodyLines = {"Hello,", "this is " + subject + "."};
    return m;
  }
  // Stores a message in the mailbox at path; returns its key.
  std::string put(const std::string& path, const store::cPV3Message& m) {
    store::TQDB* e = store.OpenMailbox(path, "test");
    std::string key;
    store.AddMessage(*e, m, key);
    // Written out here, so that storing does not depend on this release being the last one.
    store.checkpointMailbox(*e);
    store.ReleaseMailbox(e);
    return key;
  }
  // The subjects in a mailbox file as a fresh engine reads it from disk.
  static std::vector<std::string> subjectsOnDisk(const std::string& path) {
    std::vector<std::string> out;
    // A mailbox that was never created counts as empty, so an empty result does not prove that the
    // file exists.
    if (!std::filesystem::exists(path)) return out;
    store::TQDB db;
    db.setFileName(path);
    std::vector<std::string> keys;
    db.GetKeys(keys);
    for (const auto& k : keys) {
      db.FindKey(k);
      store::cPV3Message m;
      store::ReadMessageItem(db, false, m);
      out.push_back(m.Subject);
    }
    // Sorted so that tests need not know the key order. Duplicates stay: a message filed twice
    // shows up twice.
    std::sort(out.begin(), out.end());
    return out;
  }
  void runLoop() { loop.run(nullptr); }
  // Windows in the order they were made; i must be below windows.size(), which is not checked
  // here.
  RecordingSendWindow& window(size_t i) { return *std::next(windows.begin(), static_cast<long>(i))->get(); }

  // The order of these members matters: each is built from ones above it and destroyed before
  // them. The directory outlives everything that has files in it.
  TempDir dir;
  RecordedErrors errors{RecordedErrors::Path::ThroughErrorsLog};
  TestContext context{dir.path(), errors};
  SilentPrompts prompts;
  RecordingMainWindow main;
  store::TDataMain data{&errors};
  mailops::DataMainMailStore store;
  mailops::HeadlessTimerLoop loop;
  std::list<std::unique_ptr<RecordingSendWindow>> windows;
  std::vector<std::string> windowAccounts;
};

}  // namespace parlivo::testing
