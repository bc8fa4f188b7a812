// Killing the retrieval (SIGKILL) at random moments never loses a message:
// afterwards each one is in a mailbox or still on the server, and with
// leave-on-server none is stored twice. PARLIVO_KILL_ROUNDS and
// PARLIVO_KILL_MESSAGES make the run longer (scripts/reliability.sh).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <stdexcept>
#include <thread>

#include "core/settings/ini_file.h"
#include "core/settings/protected_value.h"
#include "core/shell/locations.h"
#include "core/store/data_main.h"
#include "core/store/pv3_message.h"
#include "core/store/qdb_engine.h"
#include "tests/integration/servers_env.h"

// Starts the real program as a child process, kills it with SIGKILL during a mail check, runs it
// again to the end and compares the inbox with the server's maildir. One test kills after random
// delays over several rounds, the other at named points that the child is told through its
// environment. A shared profile helper writes the settings, fills the maildir, spawns the child
// and reads the inbox back. Each message has a unique subject, by which it is counted in both
// places. A child must be reaped before the next one starts or the mailbox is read.
extern char** environ;
namespace fs = std::filesystem;
using namespace parlivo;
using parlivo::testing::MailServers;

namespace {

// The default applies when the variable is unset; text that does not start with a number gives 0.
int envInt(const char* name, int def) {
  const char* v = std::getenv(name);
  return v ? std::atoi(v) : def;
}

// Counts the messages per subject from the files themselves, without a POP3 session that could
// change the state.
std::map<std::string, int> serverSubjects() {
  std::map<std::string, int> out;
  const std::string md = MailServers::instance->maildir();
  for (const char* sub : {"new", "cur"})
    for (const auto& e : fs::directory_iterator(md + sub)) {
      std::ifstream in(e.path());
      std::string line;
      while (std::getline(in, line))
        if (line.rfind("Subject: ", 0) == 0) {
          std::string s = line.substr(9);
          if (!s.empty() && s.back() == '\r') s.pop_back();
          ++out[s];
          // One subject per file: a body line that looks like a header must not be counted.
          break;
        }
    }
  return out;
}

// A profile with one account on the Dovecot, and the CLI run in it.
class KillProfile {
 public:
  // leave decides whether retrieved mail stays on the server. The files written here are what the
  // child reads, so this has to be complete before the first spawn().
  void setUp(bool leave) {
    ASSERT_TRUE(MailServers::instance->ok);
    fs::create_directories(profile.path() + "Mail");
    settings::TIniFile opts(profile.file("PV35_Options.ini"));
    opts.writeString("Locations", "Mail", profile.path() + "Mail/");
    opts.writeString("Locations", "Attachments", profile.path() + "Attachments/");
    opts.writeBool("Options", "VerifyDefClient", false);
    // The GUI is started without arguments, so this option is what makes it fetch mail at all.
    opts.writeBool("Options", "CheckForMailOnStartup", true);
    ASSERT_TRUE(opts.updateFile());
    // The path lies under the XDG_DATA_HOME that spawn() passes on, so the test and the child can
    // use one key file for the password scrambled below.
    shell::setUserKeyPath(profile.file("xdg/parlivo/user.key"));
    shell::loadPaths(profile.path());
    settings::TIniFile acc(shell::paths().AccountsFile);
    acc.writeString("Work", "POP3Server", "127.0.0.1");
    acc.writeInteger("Work", "POP3Port", MailServers::instance->pop3);
    acc.writeString("Work", "UserID", MailServers::kUser);
    acc.writeString("Work", "Password", shell::ScrambleText(MailServers::kPassword));
    acc.writeBool("Work", "LeaveMailOnServer", leave);
    ASSERT_TRUE(acc.updateFile());
  }
  void tearDown() { shell::setUserKeyPath(""); }

  // withAttachments: every third message carries "doc.pdf".
  void fillServer(int count, bool withAttachments = false) {
    const std::string md = MailServers::instance->maildir();
    for (const char* sub : {"new", "cur"})
      for (const auto& e : fs::directory_iterator(md + sub)) fs::remove(e.path());
    // Fixed seed: the bodies have the same 500 to 20499 bytes in each run, and only the moment of
    // the kill varies.
    std::mt19937 gen(42);
    for (int i = 0; i < count; ++i) {
      std::string body(500 + gen() % 20000, 'x');
      // Overwrites two characters after each 72, at 72, 146 and so on, which gives lines of 72
      // plus CRLF. If only one character is left there, replace() takes that one and the body
      // grows by one.
      for (size_t k = 72; k < body.size(); k += 74) body.replace(k, 2, "\r\n");
      std::string head = "From: sender@example.org\r\nTo: joe@example.org\r\nSubject: msg-" +
                         std::to_string(i) + "\r\nMessage-ID: <k" + std::to_string(i) + "@example.org>\r\n";
      std::string text = head + "\r\n" + body + "\r\n";
      // Picks messages 1, 4, 7, 10 and so on. They share one file name, so the program has to keep
      // their files apart when it stores them.
      if (withAttachments && i % 3 == 1)
        text = head +
               "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"b1\"\r\n\r\n--b1\r\n"
               "Content-Type: text/plain\r\n\r\n" +
               body +
               "\r\n--b1\r\nContent-Type: application/pdf\r\n"
               "Content-Transfer-Encoding: base64\r\nContent-Disposition: attachment; "
               "filename=\"doc.pdf\"\r\n\r\n"
               "JVBERi0xLjQK\r\n--b1--\r\n";
      std::string name = md + "new/" + std::to_string(1300000000 + i) + ".M" + std::to_string(i) +
                         "P1.kill,S=" + std::to_string(text.size());
      std::ofstream(name, std::ios::binary) << text;
      if (::geteuid() == 0) (void)::chown(name.c_str(), 65534, 65534);
    }
  }

  // Starts argv[0] with the profile's environment and returns its pid; the caller must wait for
  // it. With a stopAt the child is told where to stop; without one the variable is absent, even if
  // this process inherited it.
  pid_t spawn(const std::vector<std::string>& argv, const std::string& stopAt = {}) {
    std::vector<std::string> envs = {"PARLIVO_HOME=" + profile.path(),
                                     "XDG_DATA_HOME=" + profile.path() + "xdg", "QT_QPA_PLATFORM=offscreen",
                                     "HOME=" + profile.path()};
    if (!stopAt.empty()) envs.push_back("PARLIVO_STOP_AT=" + stopAt);
    std::vector<char*> env;
    for (char** e = environ; *e; ++e) {
      std::string s = *e;
      // rfind(prefix, 0) gives 0 for a match and npos otherwise, so the condition holds only for
      // variables that are not replaced. Dropping the inherited ones avoids duplicate names in the
      // child's environment.
      if (s.rfind("PARLIVO_HOME=", 0) && s.rfind("XDG_DATA_HOME=", 0) && s.rfind("QT_QPA_PLATFORM=", 0) &&
          s.rfind("HOME=", 0) && s.rfind("PARLIVO_STOP_AT=", 0))
        env.push_back(*e);
    }
    // The pointers refer into the strings of envs, so nothing may be added to envs from here on.
    for (auto& s : envs) env.push_back(s.data());
    env.push_back(nullptr);
    std::vector<char*> args;
    // posix_spawn wants char* but does not change the arguments, and argv outlives the call.
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    // The program is not searched for in PATH, so argv[0] must be a usable path. An error comes
    // back as the return value, not in errno, and strerror() below gets that value.
    const int rc = ::posix_spawn(&pid, args[0], &fa, nullptr, args.data(), env.data());
    posix_spawn_file_actions_destroy(&fa);
    // Without a child, kill(pid) below would hit this test's whole process
    // group (pid 0), ctest included: end the test here instead.
    if (rc != 0 || pid <= 0)
      throw std::runtime_error(std::string("cannot start ") + args[0] + ": " + std::strerror(rc));
    return pid;
  }

  // Inbox subjects with their counts; the mailbox must open. attachments
  // receives the files the records name.
  std::map<std::string, int> inboxSubjects(std::set<std::string>* attachments = nullptr) {
    std::map<std::string, int> out;
    // A new store object per call, so the result comes from the files the child left and not from
    // anything opened earlier.
    store::TDataMain data;
    store::TQDB* db = nullptr;
    EXPECT_TRUE(data.OpenMailbox(shell::paths().MailFolder + "Inbox.pvm", "check", db));
    if (!db) return out;
    std::vector<std::string> keys;
    db->GetKeys(keys);
    for (const auto& k : keys) {
      store::cPV3Message m;
      // An unreadable record is not counted, so the tests see it as a missing message.
      if (!data.FetchMessage(*db, k, -1, attachments != nullptr, m)) continue;
      ++out[m.Subject];
      if (attachments) attachments->insert(m.Attachments.begin(), m.Attachments.end());
    }
    data.ReleaseMailbox(db, true);
    return out;
  }

  parlivo::testing::TempDir profile;
};

class RetrievalKill : public ::testing::TestWithParam<bool>, protected KillProfile {
 protected:
  // A fatal failure inside setUp() is still recorded for this test, and GoogleTest then skips its
  // body.
  void SetUp() override { setUp(GetParam()); }
  void TearDown() override { tearDown(); }
};

TEST_P(RetrievalKill, NoMessageLostOrStoredTwice) {
  const bool leave = GetParam();
  const int messages = envInt("PARLIVO_KILL_MESSAGES", 120);
  const int rounds = envInt("PARLIVO_KILL_ROUNDS", 6);
  // Filled once, before the rounds: each run continues from whatever the killed one before it left
  // behind.
  fillServer(messages);
  // A new seed per run, so that repeated runs hit different moments.
  std::mt19937 gen(static_cast<unsigned>(std::random_device{}()));
  for (int r = 0; r < rounds; ++r) {
    bool gui = false;
#ifdef PARLIVO_GUI_EXE
    // Where the GUI is built in, rounds 2, 5, 8 and so on use it; the others use the command line.
    gui = (r % 3 == 2);
#endif
    pid_t pid = 0;
    if (gui) {
#ifdef PARLIVO_GUI_EXE
      pid = spawn({PARLIVO_GUI_EXE});
#endif
    } else {
      pid = spawn({PARLIVO_CLI_EXE, "check-mail"});
    }
    // The kill comes after 20 to 719 ms for the command line and after 20 to 1519 ms for the GUI.
    std::this_thread::sleep_for(std::chrono::milliseconds(20 + gen() % (gui ? 1500 : 700)));
    ::kill(pid, SIGKILL);
    // Waiting reaps the child, so two runs never overlap. If it had already finished, its pid
    // stays reserved until this wait and the kill could not hit another process.
    int status = 0;
    ::waitpid(pid, &status, 0);
  }
  // A last check to the end (it may need two: a killed GUI leaves the
  // lock to the kernel, which frees it at once).
  pid_t pid = spawn({PARLIVO_CLI_EXE, "check-mail"});
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);

  // Looking up a missing subject with [] adds it with count 0, so the loop tests count() before it
  // uses [].
  auto inbox = inboxSubjects();
  auto server = serverSubjects();
  for (int i = 0; i < messages; ++i) {
    const std::string s = "msg-" + std::to_string(i);
    EXPECT_TRUE(inbox.count(s) || server.count(s)) << s << " was lost";
    if (leave) {
      EXPECT_EQ(inbox[s], 1) << s << " stored " << inbox[s] << " times";
      EXPECT_EQ(server[s], 1) << s;
    } else {
      // At least one, not exactly one: in this mode a message stored just before a kill may still
      // be on the server and be fetched again.
      EXPECT_GE(inbox[s], 1) << s;  // the complete last check leaves nothing on the server
    }
  }
  if (!leave) {
    // In this mode the loop reads server only through count(), so no zero entries have been added
    // and empty() means that the maildir is empty.
    EXPECT_TRUE(server.empty());
  }
}

// Killed at each moment that matters between storing and QUIT: a second
// run stores nothing twice, loses nothing and leaves no attachment file that
// no record names.
struct KillPoint {
  // Handed to the child as PARLIVO_STOP_AT.
  const char* point;
  bool leave;
};

// Test names may hold only letters, digits and underscores, so the dashes are replaced:
// "before-quit" with leave becomes "before_quit_Leave".
std::string killName(const KillPoint& k) {
  std::string s = std::string(k.point) + (k.leave ? "_Leave" : "_Delete");
  for (char& c : s)
    if (c == '-') c = '_';
  return s;
}

class RetrievalKillAtPoint : public ::testing::TestWithParam<KillPoint>, protected KillProfile {
 protected:
  void SetUp() override { setUp(GetParam().leave); }
  void TearDown() override { tearDown(); }
};

TEST_P(RetrievalKillAtPoint, NextCheckStoresEachMessageOnce) {
  const KillPoint& k = GetParam();
  KillProfile& r = *this;
  const int messages = 12;
  r.fillServer(messages, true);
  pid_t pid = r.spawn({PARLIVO_CLI_EXE, "check-mail"}, k.point);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // Death by SIGKILL proves that the child got to the point. If it had ended normally, the checks
  // below would pass without testing a recovery.
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the run never reached " << k.point;
  // The first run recovers from the kill; the second shows that a further check adds nothing more.
  for (int run = 0; run < 2; ++run) {
    pid = r.spawn({PARLIVO_CLI_EXE, "check-mail"});
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);
  }
  std::set<std::string> named;
  auto inbox = r.inboxSubjects(&named);
  auto server = serverSubjects();
  for (int i = 0; i < messages; ++i) {
    const std::string s = "msg-" + std::to_string(i);
    EXPECT_EQ(inbox[s], 1) << s << " stored " << inbox[s] << " times";
    // In leave mode each message must still be on the server, in delete mode none may be.
    EXPECT_EQ(server.count(s), k.leave ? 1u : 0u) << s;
  }
  size_t files = 0;
  for (const auto& e : fs::directory_iterator(r.profile.path() + "Attachments")) {
    ++files;
    // Compared as full path strings, so the records must spell the attachment folder just as the
    // profile does.
    EXPECT_TRUE(named.count(e.path().string())) << "orphaned " << e.path();
  }
  EXPECT_EQ(files, 4u);  // messages 1, 4, 7, 10
  // After two complete runs no entry may be left pending.
  EXPECT_EQ(parlivo::testing::readFile(profile.path() + "popPending.dat"), "");
}

// Each of the four moments runs in both modes, since an interrupted check leaves different work
// behind when mail is to be deleted.
INSTANTIATE_TEST_SUITE_P(Moments, RetrievalKillAtPoint,
                         ::testing::Values(KillPoint{"after-attachments", false},
                                           KillPoint{"after-attachments", true},
                                           KillPoint{"before-commit", false},
                                           KillPoint{"before-commit", true}, KillPoint{"after-commit", false},
                                           KillPoint{"after-commit", true}, KillPoint{"before-quit", false},
                                           KillPoint{"before-quit", true}),
                         [](const auto& info) { return killName(info.param); });

INSTANTIATE_TEST_SUITE_P(LeaveOnServer, RetrievalKill, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Leave" : "Delete"; });

}  // namespace
