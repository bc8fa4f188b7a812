#pragma once
// Runs parlivo-cli as a user would, on a profile of its own: a fresh
// process in a new session (so it has no terminal to prompt on), the given
// text on standard input, standard output and error kept apart.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include "tests/support/temp_dir.h"

namespace parlivo::testing {

struct CliResult {
  int exitCode = -1;
  std::string out;
  std::string err;
};

class CliProfile {
 public:
  // The profile folder and the user's data folder, both fresh.
  std::string home() const { return m_dir.path() + "profile/"; }
  std::string dataHome() const { return m_dir.path() + "xdg/"; }
  std::string file(const std::string& name) const { return m_dir.file(name); }
  // What init proposes on a profile of its own (PARLIVO_HOME): a folder
  // inside it, so two profiles never share mail.
  std::string dataFolder() const { return home() + "Data/"; }
  std::string mailFolder() const { return dataFolder() + "Mail/"; }

  // Runs on a terminal of its own (a pseudo-terminal), answering each
  // prompt when its text appears; out holds everything the terminal showed.
  CliResult runOnTerminal(const std::vector<std::string>& args,
                          const std::vector<std::pair<std::string, std::string>>& answers) const {
    int master = -1;
    pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
    if (pid == 0) {
      exec(args);
    }
    CliResult r;
    size_t next = 0, answeredUpTo = 0;
    char buf[4096];
    for (;;) {
      pollfd pfd{master, POLLIN, 0};
      if (::poll(&pfd, 1, 20000) <= 0) break;  // a program that hangs fails the test below
      ssize_t n = ::read(master, buf, sizeof buf);
      if (n <= 0) break;
      r.out.append(buf, static_cast<size_t>(n));
      if (next < answers.size()) {
        size_t at = r.out.find(answers[next].first, answeredUpTo);
        if (at != std::string::npos) {
          answeredUpTo = at + answers[next].first.size();
          const std::string line = answers[next].second + "\n";
          (void)!::write(master, line.data(), line.size());
          ++next;
        }
      }
    }
    ::close(master);
    int status = 0;
    ::waitpid(pid, &status, 0);
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
  }

  CliResult run(const std::vector<std::string>& args, const std::string& input = "") const {
    const std::string in = m_dir.file("stdin"), out = m_dir.file("stdout"), err = m_dir.file("stderr");
    writeFile(in, input);
    pid_t pid = ::fork();
    if (pid == 0) {
      ::setsid();
      int fi = ::open(in.c_str(), O_RDONLY);
      int fo = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      int fe = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      ::dup2(fi, 0);
      ::dup2(fo, 1);
      ::dup2(fe, 2);
      exec(args);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    CliResult r;
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = readFile(out);
    r.err = readFile(err);
    return r;
  }

 private:
  [[noreturn]] void exec(const std::vector<std::string>& args) const {
    ::setenv("PARLIVO_HOME", home().c_str(), 1);
    ::setenv("XDG_DATA_HOME", dataHome().c_str(), 1);
    ::setenv("HOME", m_dir.path().c_str(), 1);
    std::vector<char*> argv{const_cast<char*>(PARLIVO_CLI_EXE)};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(PARLIVO_CLI_EXE, argv.data());
    ::_exit(127);
  }

  TempDir m_dir;
};

// The lines of a text, without their line ends.
inline std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(pos, end - pos));
    pos = end + 1;
  }
  return lines;
}

// The value of "key":"..." in a JSON line (no unescaping).
inline std::string jsonField(const std::string& line, const std::string& key) {
  const std::string marker = "\"" + key + "\":";
  size_t p = line.find(marker);
  if (p == std::string::npos) return "<missing " + key + ">";
  p += marker.size();
  if (line[p] != '"') return line.substr(p, line.find_first_of(",}", p) - p);
  size_t end = p + 1;
  while (end < line.size() && line[end] != '"') end += line[end] == '\\' ? 2 : 1;
  return line.substr(p + 1, end - p - 1);
}

}  // namespace parlivo::testing
