/*
 * Turns command-line text into what the commands work with, and their results into text. parseArgs
 * fills a ParsedArgs that value() and values() read; resolveMailbox maps a typed name to a file,
 * which OpenedMailbox opens through the data module and releases again. readSecret is the common
 * source of passwords, also for the MailboxPassword prompt. JsonLine collects its fields in one
 * string through key(), and the progress functions share a single stderr line that progressDone()
 * must clear before other output.
 */
#include "app/cli_common.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <sstream>

#include "core/settings/ini_file.h"
#include "core/settings/text_utils.h"
#include "core/shell/locations.h"
#include "core/shell/logs.h"
#include "core/store/data_main.h"
#include "core/store/folder_tree.h"
#include "core/util/file_io.h"

namespace parlivo::cli {

namespace fs = std::filesystem;

// --- options ------------------------------------------------------------------

std::string ParsedArgs::value(const std::string& name, const std::string& def) const {
  // The last value wins when an option was repeated. An option that takes no value has an entry
  // with an empty list, so it yields def here and is recognised by has().
  auto it = options.find(name);
  return it == options.end() || it->second.empty() ? def : it->second.back();
}

std::vector<std::string> ParsedArgs::values(const std::string& name) const {
  auto it = options.find(name);
  return it == options.end() ? std::vector<std::string>{} : it->second;
}

ParsedArgs parseArgs(const std::vector<std::string>& args, const std::vector<OptionDef>& allowed,
                     size_t minPositional, size_t maxPositional) {
  ParsedArgs out;
  bool optionsEnded = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // A lone "-" and an empty argument are shorter than two characters and therefore positional,
    // as is everything after "--".
    if (optionsEnded || a.size() < 2 || a[0] != '-') {
      out.positional.push_back(a);
      continue;
    }
    if (a == "--") {
      optionsEnded = true;
      continue;
    }
    std::string name = a;
    std::optional<std::string> inlineValue;
    // Just the long form may carry its value inline, and the first "=" splits it: "--to=a=b" gives
    // the name "--to" and the value "a=b".
    if (size_t eq = a.find('='); a.rfind("--", 0) == 0 && eq != std::string::npos) {
      name = a.substr(0, eq);
      inlineValue = a.substr(eq + 1);
    }
    const OptionDef* s = nullptr;
    for (const auto& o : allowed)
      if (name == o.name) s = &o;
    if (!s) throw UsageError("unknown option '" + name + "'");
    if (!s->repeatable && out.has(name)) throw UsageError("option '" + name + "' given twice");
    // Creates the entry even for an option without a value; has() depends on that. It must follow
    // the test for repetition, which would otherwise find the new entry.
    auto& slot = out.options[name];
    if (!s->takesValue) {
      if (inlineValue) throw UsageError("option '" + name + "' takes no value");
      continue;
    }
    if (inlineValue) {
      slot.push_back(*inlineValue);
    } else if (i + 1 < args.size()) {
      // The next argument is taken as the value whatever it looks like, even with a leading "-",
      // and the increment keeps the loop from reading it again.
      slot.push_back(args[++i]);
    } else {
      throw UsageError("option '" + name + "' needs a value");
    }
  }
  if (out.positional.size() < minPositional) throw UsageError("missing argument");
  if (out.positional.size() > maxPositional)
    throw UsageError("unexpected argument '" + out.positional[maxPositional] + "'");
  return out;
}

// --- mailboxes ----------------------------------------------------------------

std::string resolveMailbox(const std::string& name) {
  if (!name.empty() && name[0] == '/') return name;
  // Names are appended without a separator, so this path has to end in "/".
  const std::string& mail = shell::paths().MailFolder;
  for (int i = 0; i < store::kSpecialMailboxCount; ++i) {
    const std::string caption = store::specialMailboxCaption(static_cast<store::SpecialMailbox>(i));
    if (settings::sameText(name, caption) || settings::sameText(name, caption + store::kMailboxExtension))
      return mail + caption + store::kMailboxExtension;
  }
  std::string rel = name;
  if (!store::hasExtension(rel, store::kMailboxExtension)) rel += store::kMailboxExtension;
  // A path that exists as typed comes before the folder mapping below.
  if (fs::exists(mail + rel)) return mail + rel;
  // "Folder/Box" names the mailbox Box inside the folder Folder.FLD.
  std::string mapped;
  // Each part before a slash gets the folder extension: "Work/Box" becomes Work.FLD/ followed by
  // Box with the mailbox extension. The result need not exist; OpenedMailbox checks that.
  size_t pos = 0;
  for (;;) {
    size_t slash = rel.find('/', pos);
    if (slash == std::string::npos) {
      mapped += rel.substr(pos);
      break;
    }
    mapped += rel.substr(pos, slash - pos) + store::kFolderExtension + "/";
    pos = slash + 1;
  }
  return mail + mapped;
}

bool ensureSpecialMailboxes() {
  const std::string& mail = shell::paths().MailFolder;
  std::error_code ec;
  if (!fs::is_directory(mail, ec)) {
    fs::create_directories(mail, ec);
    if (ec) {
      std::fprintf(stderr, "parlivo-cli: cannot create the mail folder %s: %s\n", mail.c_str(),
                   ec.message().c_str());
      return false;
    }
  }
  bool ok = true;
  for (int i = 0; i < store::kSpecialMailboxCount; ++i) {
    const std::string path =
        mail + store::specialMailboxCaption(static_cast<store::SpecialMailbox>(i)) + store::kMailboxExtension;
    // Existing mailboxes are left alone, and a failure does not stop the loop, so the remaining
    // ones are still created.
    if (!fs::exists(path, ec) && !store::CreateEmptyMailbox(path, &shell::errorReporter())) ok = false;
  }
  return ok;
}

std::string dateText(double dt) {
  // A message without a readable date carries 0: shown as no date, not as
  // the first day of the calendar.
  if (dt == 0) return "";
  // Local wall-clock days since 1899-12-30, shown as they are.
  long long secs = std::llround((dt - 25569.0) * 86400.0);
  // 25569 is the number of days from 1899-12-30 to 1970-01-01. For 45292.5 the difference is
  // 19723.5 days, or 1704110400 seconds, shown as 2024-01-01 12:00. gmtime_r adds no zone offset,
  // which would shift a time that is local already.
  std::time_t t = static_cast<std::time_t>(secs);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M", &tm);
  return buf;
}

OpenedMailbox::OpenedMailbox(store::TDataMain& data, const std::string& name)
    : m_data(data), m_path(resolveMailbox(name)) {
  std::error_code ec;
  // If the constructor throws here or below, the destructor does not run, so there is nothing to
  // release at that point.
  if (!fs::is_regular_file(m_path, ec)) throw Failure("no mailbox '" + name + "' (" + m_path + ")");
  if (!data.OpenMailbox(m_path, "parlivo-cli", m_db)) throw Failure("cannot open the mailbox '" + name + "'");
}

OpenedMailbox::~OpenedMailbox() {
  // The result is dropped here; a command that must know whether the write-back worked calls
  // close().
  if (m_db) m_data.ReleaseMailbox(m_db, false);
}

bool OpenedMailbox::close() { return !m_db || m_data.ReleaseMailbox(m_db, true); }

// --- passwords ----------------------------------------------------------------

namespace {

// Removes the "\r" of a CRLF line end, which would otherwise become part of the password. Empty
// input gives an empty string, left to the callers to judge.
std::string firstLine(std::istream& in) {
  std::string line;
  std::getline(in, line);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

std::optional<std::string> askOnTerminal(const std::string& prompt) {
  int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  termios old{};
  // If the terminal settings cannot be read, they are neither changed nor restored, and the prompt
  // goes on with echo as it was.
  bool echoOff = ::tcgetattr(fd, &old) == 0;
  if (echoOff) {
    termios quiet = old;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    ::tcsetattr(fd, TCSAFLUSH, &quiet);
  }
  ssize_t w = ::write(fd, prompt.data(), prompt.size());
  (void)w;
  std::string line;
  char ch;
  while (::read(fd, &ch, 1) == 1 && ch != '\n') line += ch;
  if (echoOff) ::tcsetattr(fd, TCSAFLUSH, &old);
  // The user's Enter was not echoed, so the line break is written here.
  w = ::write(fd, "\n", 1);
  ::close(fd);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

}  // namespace

std::string readSecret(const std::string& what, const std::string& passwordFile, bool allowStdin) {
  if (!passwordFile.empty()) {
    // Read whole, so a folder given by mistake is an error, not an empty
    // password that the server then refuses.
    std::string content;
    if (!util::readWholeFile(passwordFile, content))
      throw Failure("cannot read the password file " + passwordFile + ": " + util::errnoText(errno));
    std::istringstream in(content);
    return firstLine(in);
  }
  // Without allowStdin a redirected standard input is left untouched and the terminal is asked.
  if (allowStdin && !::isatty(STDIN_FILENO)) return firstLine(std::cin);
  if (auto typed = askOnTerminal("Password for " + what + ": ")) return *typed;
  throw Failure("no terminal to ask for the password of " + what +
                (allowStdin ? "; give it on standard input" : "; use --password-file FILE"));
}

std::string MailboxPassword::askPassword(const std::string& caption) {
  // Set before reading, so asked() is true even when readSecret throws.
  m_asked = true;
  // caption: "<mailbox> - password"
  std::string name = caption;
  // rfind cuts at the last occurrence, so a mailbox whose own name contains this text keeps it.
  if (size_t dash = name.rfind(" - password"); dash != std::string::npos) name.erase(dash);
  return readSecret("the mailbox '" + name + "'", m_file, false);
}

// --- output -------------------------------------------------------------------

std::string jsonString(const std::string& raw) {
  const std::string value = store::displayUtf8(raw);
  std::string out = "\"";
  for (unsigned char c : value) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20 || c == 0x7f) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

// m_body holds the fields without braces, which text() adds, so an empty body means that this is
// the first field and needs no comma.
void JsonLine::key(const char* k) {
  if (!m_body.empty()) m_body += ',';
  m_body += jsonString(k) + ":";
}

JsonLine& JsonLine::add(const char* k, const std::string& value) {
  key(k);
  m_body += jsonString(value);
  return *this;
}

JsonLine& JsonLine::add(const char* k, long long value) {
  key(k);
  m_body += std::to_string(value);
  return *this;
}

JsonLine& JsonLine::add(const char* k, bool value) {
  key(k);
  m_body += value ? "true" : "false";
  return *this;
}

JsonLine& JsonLine::addNull(const char* k) {
  key(k);
  m_body += "null";
  return *this;
}

JsonLine& JsonLine::add(const char* k, const std::vector<std::string>& values) {
  key(k);
  m_body += '[';
  for (size_t i = 0; i < values.size(); ++i) m_body += (i ? "," : "") + jsonString(values[i]);
  m_body += ']';
  return *this;
}

void JsonLine::print() const { std::printf("%s\n", text().c_str()); }

bool progressShown() { return ::isatty(STDERR_FILENO) != 0; }

void progress(const std::string& text) {
  // Returns to the line start and erases to its end, so a shorter text leaves no remains of a
  // longer one. There is no newline, and the next call overwrites the line.
  if (progressShown()) std::fprintf(stderr, "\r\033[K  %s", text.c_str());
}

void progressDone() {
  if (progressShown()) std::fprintf(stderr, "\r\033[K");
}

}  // namespace parlivo::cli
