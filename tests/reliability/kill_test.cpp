// SIGKILL against the data module's writes: a checkpoint that has returned
// survives the kill, and a kill in the middle of a checkpoint or a close
// leaves the old or the new container, never a damaged one. The same for
// the engine's appending commits and packs, plain and protected.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "core/store/qdb_engine.h"
#include "tests/reliability/mailbox_writer.h"
#include "tests/support/temp_dir.h"

extern char** environ;

namespace parlivo::store {
namespace {

using parlivo::testing::ItemModel;
constexpr int kChurnStepsForTest = parlivo::testing::kChurnSteps;

// The writer as a child process with its stdout on a pipe.
class Writer {
 public:
  explicit Writer(std::vector<std::string> args) {
    int fds[2];
    if (::pipe(fds) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    std::vector<char*> argv;
    std::string exe = PARLIVO_MAILBOX_WRITER;
    argv.push_back(exe.data());
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawn(&m_pid, exe.c_str(), &actions, nullptr, argv.data(), environ) != 0) m_pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    m_fd = fds[0];
  }
  ~Writer() {
    kill();
    if (m_fd >= 0) ::close(m_fd);
  }
  bool started() const { return m_pid > 0; }

  // Reads what arrived within timeoutMs; returns the last count told.
  int readFor(int timeoutMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now())
              .count();
      if (left <= 0) break;
      pollfd p{m_fd, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left)) <= 0) break;
      if (!drainOnce()) break;
    }
    return m_last;
  }
  // Waits for the first "C n" line (up to timeoutMs).
  int waitForCount(int timeoutMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (m_last < 0 && std::chrono::steady_clock::now() < end) {
      pollfd p{m_fd, POLLIN, 0};
      if (::poll(&p, 1, 100) > 0 && !drainOnce()) break;
    }
    return m_last;
  }
  // SIGKILL, reap, then take in whatever the child had already written.
  int kill() {
    if (m_pid > 0) {
      ::kill(m_pid, SIGKILL);
      int status = 0;
      ::waitpid(m_pid, &status, 0);
      m_pid = -1;
      ::fcntl(m_fd, F_SETFL, O_NONBLOCK);
      while (drainOnce()) {
      }
    }
    return m_last;
  }

 private:
  bool drainOnce() {
    char buf[4096];
    const ssize_t n = ::read(m_fd, buf, sizeof buf);
    if (n <= 0) return false;
    m_buffer.append(buf, static_cast<size_t>(n));
    for (size_t nl = m_buffer.find('\n'); nl != std::string::npos; nl = m_buffer.find('\n')) {
      const std::string line = m_buffer.substr(0, nl);
      m_buffer.erase(0, nl + 1);
      if (line.rfind("C ", 0) == 0) m_last = std::atoi(line.c_str() + 2);
    }
    return true;
  }

  pid_t m_pid = -1;
  int m_fd = -1;
  int m_last = -1;
  std::string m_buffer;
};

// Opens the file with an engine of its own and checks that it holds
// exactly the writer's messages 0..n-1, each whole. Returns n, or -1 (with
// a test failure) when the file is not a valid container.
int verifiedMessageCount(const std::string& path) {
  TQDB db;
  db.setSaveOnClose(false);
  try {
    db.setFileName(path);
  } catch (const std::exception& e) {
    ADD_FAILURE() << "the mailbox does not open: " << e.what();
    return -1;
  }
  const int n = db.Count();
  std::vector<bool> seen(static_cast<size_t>(n), false);
  for (int i = 0; i < n; ++i) {
    db.setItemIndex(i);
    cPV3Message m;
    if (!ReadMessageItem(db, true, m)) {
      ADD_FAILURE() << "item " << i << " does not read";
      return -1;
    }
    const int id = m.Subject.rfind("message ", 0) == 0 ? std::atoi(m.Subject.c_str() + 8) : -1;
    if (id < 0 || id >= n || seen[static_cast<size_t>(id)]) {
      ADD_FAILURE() << "unexpected item " << m.Subject;
      return -1;
    }
    seen[static_cast<size_t>(id)] = true;
    const cPV3Message want = parlivo::testing::writerMessage(id);
    if (m.BodyLines != want.BodyLines || m.IsRead != want.IsRead) {
      ADD_FAILURE() << "message " << id << " is damaged";
      return -1;
    }
  }
  return n;
}

TEST(KillTest, EveryCheckpointedMessageSurvivesAKillRightAfterTheCheckpoint) {
  for (int n : {1, 25}) {
    parlivo::testing::TempDir dir;
    const std::string path = dir.file("Inbox.pvm");
    Writer w({"checkpoint", path, std::to_string(n)});
    ASSERT_TRUE(w.started());
    ASSERT_EQ(w.waitForCount(30000), n);
    w.kill();
    EXPECT_EQ(verifiedMessageCount(path), n);
  }
}

TEST(KillTest, AKillWhileWritingLeavesTheOldOrTheNewContainer) {
  const char* env = std::getenv("PARLIVO_KILL_ROUNDS");
  const int rounds = env ? std::max(1, std::atoi(env)) : 10;
  std::mt19937 random(std::random_device{}());
  for (int round = 0; round < rounds; ++round) {
    parlivo::testing::TempDir dir;
    const std::string path = dir.file("Inbox.pvm");
    Writer w({"churn", path});
    ASSERT_TRUE(w.started());
    // Let the mailbox grow first, so write-backs take a while, then kill at
    // a random moment.
    const int told = w.readFor(std::uniform_int_distribution<int>(100, 400)(random));
    const int last = w.kill();
    SCOPED_TRACE("round " + std::to_string(round) + ", told " + std::to_string(told) + ", last " +
                 std::to_string(last));
    const int onDisk = verifiedMessageCount(path);
    ASSERT_GE(onDisk, 0);
    // Everything told durable is there; at most the step in flight is more.
    EXPECT_GE(onDisk, std::max(last, 0));
    EXPECT_LE(onDisk, std::max(last, 0) + 1);
  }
}

// The engine's own commits, appending and packing, of a plain and a
// protected mailbox: after a kill at a random moment the file opens and
// holds exactly the state of the last commit told or of the one after it,
// every item byte for byte.
TEST(KillTest, AKillDuringAppendingCommitsAndPacksLeavesTheLastOrTheNextState) {
  const char* env = std::getenv("PARLIVO_KILL_ROUNDS");
  const int rounds = env ? std::max(1, std::atoi(env)) : 3;
  std::mt19937 random(std::random_device{}());
  std::vector<ItemModel> states{ItemModel{}};
  for (int k = 1; k <= kChurnStepsForTest; ++k) states.push_back(parlivo::testing::churnModel(k));
  for (const std::string password : {"", "secret"}) {
    for (int round = 0; round < rounds; ++round) {
      parlivo::testing::TempDir dir;
      const std::string path = dir.file("Box.pvm");
      Writer w({"engine", path, password});
      ASSERT_TRUE(w.started());
      const int told = w.readFor(std::uniform_int_distribution<int>(30, 400)(random));
      const int last = std::max(w.kill(), 0);
      SCOPED_TRACE("password '" + password + "', round " + std::to_string(round) + ", told " +
                   std::to_string(told) + ", last " + std::to_string(last));
      TQDB db;
      db.setSaveOnClose(false);
      db.setPassword(password);
      try {
        db.setFileName(path);
      } catch (const std::exception& e) {
        FAIL() << "the mailbox does not open: " << e.what();
      }
      ItemModel seen;
      std::string bytes;
      for (int i = 0; i < db.Count(); ++i) {
        db.setItemIndex(i);
        db.Get(bytes);
        seen[db.Key()] = bytes;
      }
      const bool isLast = seen == states[static_cast<size_t>(last)];
      const bool isNext =
          last + 1 < static_cast<int>(states.size()) && seen == states[static_cast<size_t>(last) + 1];
      EXPECT_TRUE(isLast || isNext) << seen.size() << " items";
      size_t others = 0;
      for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path())) ++others;
      EXPECT_EQ(others, 1u) << "nothing beside the mailbox after the next open";
    }
  }
}

}  // namespace
}  // namespace parlivo::store
