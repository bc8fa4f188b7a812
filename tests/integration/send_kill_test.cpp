// Killing send-unsent (SIGKILL) at random moments while it sends to the
// real SMTP server, then running it again until it finishes: no message is
// lost, Sent Items and Unsent hold each message exactly once, and a message
// reaches the server twice only when a kill came between the server taking
// it and the client recording the server's reply (the one moment SMTP
// itself leaves open): then it is the message in flight at that kill, and
// it arrives twice, never more.
// PARLIVO_SEND_KILL_ROUNDS and PARLIVO_SEND_KILL_MESSAGES make the run
// longer (e.g. 20 and 300).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <stdexcept>
#include <thread>

#include "core/settings/ini_file.h"
#include "core/shell/locations.h"
#include "core/store/data_main.h"
#include "core/store/pv3_message.h"
#include "core/store/qdb_engine.h"
#include "tests/integration/servers_env.h"

extern char** environ;
namespace fs = std::filesystem;
using namespace parlivo;
using parlivo::testing::MailServers;

namespace {

int envInt(const char* name, int def) {
  const char* v = std::getenv(name);
  return v ? std::atoi(v) : def;
}

class SendKill : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(MailServers::instance && MailServers::instance->ok);
    fs::create_directories(MailServers::instance->mailOut());
    for (const auto& e : fs::directory_iterator(MailServers::instance->mailOut())) fs::remove(e.path());
    fs::create_directories(profile.path() + "Mail");
    settings::TIniFile opts(profile.file("PV35_Options.ini"));
    opts.writeString("Locations", "Mail", profile.path() + "Mail/");
    opts.writeString("Locations", "Attachments", profile.path() + "Attachments/");
    opts.writeBool("Options", "VerifyDefClient", false);
    ASSERT_TRUE(opts.updateFile());
    shell::loadPaths(profile.path());
    settings::TIniFile acc(shell::paths().AccountsFile);
    acc.writeString("Work", "Email", "me@example.org");
    acc.writeString("Work", "SMTPServer", "127.0.0.1");
    acc.writeInteger("Work", "SMTPPort", MailServers::instance->smtpPlain);
    ASSERT_TRUE(acc.updateFile());
  }

  void fillUnsent(int count) {
    store::TDataMain data;
    store::TQDB* db = nullptr;
    ASSERT_TRUE(data.OpenMailbox(unsentPath(), "fill", db));
    std::mt19937 gen(7);
    for (int i = 0; i < count; ++i) {
      store::cPV3Message m;
      m.AccountName = "Work";
      m.Subject = "send-" + std::to_string(i);
      m.From = "Me <me@example.org>";
      m.To = "r" + std::to_string(i) + "@example.org";
      m.DateTime = 45000.0 + i;
      for (unsigned k = 0, n = 5 + gen() % 200; k < n; ++k)
        m.BodyLines.push_back("line " + std::to_string(k) + " of " + m.Subject);
      ASSERT_TRUE(data.AddMessage(*db, m, "", nullptr));
    }
    ASSERT_TRUE(data.checkpointMailbox(*db));
    data.ReleaseMailbox(db, true);
  }

  std::string unsentPath() const { return profile.path() + "Mail/Unsent.pvm"; }
  std::string sentPath() const { return profile.path() + "Mail/Sent Items.pvm"; }

  pid_t spawn() {
    std::vector<std::string> envs = {"PARLIVO_HOME=" + profile.path(),
                                     "XDG_DATA_HOME=" + profile.path() + "xdg", "HOME=" + profile.path()};
    std::vector<char*> env;
    for (char** e = environ; *e; ++e) {
      std::string s = *e;
      if (s.rfind("PARLIVO_HOME=", 0) && s.rfind("XDG_DATA_HOME=", 0) && s.rfind("HOME=", 0))
        env.push_back(*e);
    }
    for (auto& s : envs) env.push_back(s.data());
    env.push_back(nullptr);
    std::string exe = PARLIVO_CLI_EXE, cmd = "send-unsent";
    char* args[] = {exe.data(), cmd.data(), nullptr};
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int rc = ::posix_spawn(&pid, args[0], &fa, nullptr, args, env.data());
    posix_spawn_file_actions_destroy(&fa);
    // Without a child, kill(pid) below would hit this test's whole process
    // group (pid 0), ctest included: end the test here instead.
    if (rc != 0 || pid <= 0)
      throw std::runtime_error(std::string("cannot start ") + args[0] + ": " + std::strerror(rc));
    return pid;
  }

  // Subjects with their counts in a mailbox file, as a fresh engine reads it.
  std::map<std::string, int> subjects(const std::string& path) {
    std::map<std::string, int> out;
    if (!fs::exists(path)) return out;
    store::TDataMain data;
    store::TQDB* db = nullptr;
    EXPECT_TRUE(data.OpenMailbox(path, "check", db));
    if (!db) return out;
    std::vector<std::string> keys;
    db->GetKeys(keys);
    for (const auto& k : keys) {
      store::cPV3Message m;
      if (data.FetchMessage(*db, k, -1, false, m)) ++out[m.Subject];
    }
    data.ReleaseMailbox(db, true);
    return out;
  }

  // Subjects of the messages the server stored, with their counts; newest:
  // the subject of the last one stored.
  static std::map<std::string, int> arrived(std::string* newest = nullptr,
                                            std::map<std::string, std::string>* subjectOfId = nullptr) {
    std::map<std::string, int> out;
    std::string last;
    for (const auto& e : fs::directory_iterator(MailServers::instance->mailOut())) {
      if (e.path().extension() != ".eml") continue;
      const bool isLast = e.path().string() > last;
      if (isLast) last = e.path().string();
      std::ifstream in(e.path());
      std::string line, id;
      while (std::getline(in, line) && !line.empty() && line != "\r") {
        if (line.rfind("Message-Id: ", 0) == 0) {
          id = line.substr(12);
          if (!id.empty() && id.back() == '\r') id.pop_back();
        }
        if (line.rfind("Subject: ", 0) == 0) {
          std::string s = line.substr(9);
          if (!s.empty() && s.back() == '\r') s.pop_back();
          ++out[s];
          if (isLast && newest) *newest = s;
          if (subjectOfId && !id.empty()) (*subjectOfId)[id] = s;
          break;
        }
      }
    }
    return out;
  }

  parlivo::testing::TempDir profile;
};

TEST_F(SendKill, NoMessageLostNoneFiledTwiceAtMostOneSentTwice) {
  const int messages = envInt("PARLIVO_SEND_KILL_MESSAGES", 150);
  const int rounds = envInt("PARLIVO_SEND_KILL_ROUNDS", 10);
  fillUnsent(messages);
  std::mt19937 gen(static_cast<unsigned>(std::random_device{}()));
  int killedRunning = 0;
  std::set<std::string> inFlight;  // the newest arrival at each kill
  // Every other kill comes the moment a new acceptance line is written:
  // the message is accepted and recorded, its record may not be flushed
  // yet and it is not filed (that waits for the flush, while the next
  // message goes out). The next run must file it without sending it again.
  const std::string record = profile.path() + "sendAccepted.dat";
  std::set<std::string> seenLines;      // trimming rewrites lines, it never makes new ones
  std::vector<std::string> freshLines;  // seen, not yet noted below
  auto newRecordLine = [&] {
    std::ifstream in(record);
    bool found = false;
    for (std::string line; std::getline(in, line);)
      if (line.size() > 2 && line.compare(line.size() - 2, 2, "\t.") == 0 && seenLines.insert(line).second) {
        freshLines.push_back(line);
        found = true;
      }
    return found;
  };
  // A message whose acceptance line was seen was accepted and recorded: it
  // must not reach the server again after that (before it, a kill in the
  // moment SMTP leaves open may have sent it twice). Arrivals of each
  // recorded message, by subject, when its line was first seen:
  std::map<std::string, int> arrivalsWhenRecorded;
  auto noteRecorded = [&] {
    newRecordLine();
    if (freshLines.empty()) return;
    std::map<std::string, std::string> subjectOfId;
    const auto now = arrived(nullptr, &subjectOfId);
    for (const auto& line : freshLines) {
      std::vector<std::string> fields;
      for (size_t at = 0, tab; at <= line.size(); at = tab + 1) {
        tab = line.find('\t', at);
        if (tab == std::string::npos) tab = line.size();
        fields.push_back(line.substr(at, tab - at));
      }
      ASSERT_GT(fields.size(), 4u) << line;
      const auto subject = subjectOfId.find(fields[3]);
      ASSERT_NE(subject, subjectOfId.end()) << "recorded, but not on the server: " << line;
      arrivalsWhenRecorded.emplace(subject->second, now.at(subject->second));
    }
    freshLines.clear();
  };
  int killedAfterRecord = 0;
  for (int r = 0; r < rounds; ++r) {
    noteRecorded();
    pid_t pid = spawn();
    if (r % 2) {
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
      bool recorded = false;
      while (!(recorded = newRecordLine()) && std::chrono::steady_clock::now() < until) {
      }
      if (recorded) ++killedAfterRecord;
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(30 + gen() % 400));
    }
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (WIFSIGNALED(status)) ++killedRunning;
    // What the dead client had sent is still reaching the server.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    noteRecorded();
    std::string newest;
    arrived(&newest);
    if (!newest.empty()) inFlight.insert(newest);
  }
  // Runs to the end (a run killed after its last message has nothing left).
  int status = 0;
  for (int tries = 0; tries < 3; ++tries) {
    pid_t pid = spawn();
    ::waitpid(pid, &status, 0);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0 && subjects(unsentPath()).empty()) break;
  }
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);
  EXPECT_GT(killedRunning, 0) << "no run was killed while it was sending: the test proved nothing";
  EXPECT_GT(killedAfterRecord, 0) << "no kill came right after an acceptance was recorded";

  const auto server = arrived();
  for (const auto& [subject, count] : arrivalsWhenRecorded)
    EXPECT_EQ(server.at(subject), count) << subject << " was recorded as accepted, then sent again";
  EXPECT_FALSE(arrivalsWhenRecorded.empty());
  const auto sent = subjects(sentPath());
  const auto unsent = subjects(unsentPath());
  int twice = 0;
  for (int i = 0; i < messages; ++i) {
    const std::string s = "send-" + std::to_string(i);
    const auto at = server.find(s);
    EXPECT_NE(at, server.end()) << s << " never reached the server";
    if (at != server.end() && at->second > 1) {
      twice += at->second - 1;
      EXPECT_EQ(at->second, 2) << s;
      EXPECT_TRUE(inFlight.count(s)) << s << " arrived twice, but no kill came while it was in flight";
    }
    EXPECT_EQ(sent.count(s) ? sent.at(s) : 0, 1) << s << " in Sent Items";
  }
  EXPECT_TRUE(unsent.empty()) << unsent.size() << " message(s) still in Unsent";
  EXPECT_EQ(sent.size(), static_cast<size_t>(messages));
  // Each kill can cut at most one message in flight. That moment (the
  // server reading and storing the message, then replying) takes about a
  // fifth of a message's time against this server; the bound leaves room
  // for chance but not for a second window of our own.
  EXPECT_LE(twice, 1 + killedRunning / 2)
      << "messages sent twice over " << killedRunning << " kills while sending";
  std::printf("send kill: %d kill(s) while sending, %d message(s) arrived twice\n", killedRunning, twice);
  EXPECT_EQ(parlivo::testing::readFile(profile.path() + "sendAccepted.dat"), "");
}

}  // namespace
