#pragma once
// What the commands of parlivo-cli share: exit codes, the parsing of a
// command's options, the help texts, mailbox names, password input and the
// JSON lines of --json.
//
// A command reports a wrong invocation by throwing UsageError (exit 2, the
// command's help on stderr) and a failure by throwing Failure (exit 1, the
// text on stderr); both texts name what they are about.
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/store/data_observer.h"

namespace parlivo::store {
class TDataMain;
class TQDB;
struct cPV3Message;
}  // namespace parlivo::store

namespace parlivo::cli {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitBusy = 3;

struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};
struct Failure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// --- options ------------------------------------------------------------------
struct OptionDef {
  const char* name;  // "--to"
  bool takesValue;
  bool repeatable;
};

struct ParsedArgs {
  std::string sub;  // the subcommand of "account"
  std::vector<std::string> positional;
  std::map<std::string, std::vector<std::string>> options;

  bool has(const std::string& name) const { return options.count(name) != 0; }
  std::string value(const std::string& name, const std::string& def = "") const;
  std::vector<std::string> values(const std::string& name) const;
};

// Splits a command's arguments (without the command word) into positional
// ones and the options allowed. "--" ends the options. Throws UsageError
// for an unknown option, a missing value, a repeated single option, or a
// positional count outside [minPositional, maxPositional].
ParsedArgs parseArgs(const std::vector<std::string>& args, const std::vector<OptionDef>& allowed,
                     size_t minPositional, size_t maxPositional);

// The arguments of a command as its table entry allows them (for
// "account" the first argument is the subcommand, kept in .sub). Throws
// UsageError. knownCommand: the command has an entry.
bool knownCommand(const std::string& command);
ParsedArgs parseCommandArgs(const std::string& command, const std::vector<std::string>& args);

// --- help ---------------------------------------------------------------------
// The program's usage: every command with its synopsis.
const char* usageText();
// The help of one command ("account" covers its subcommands); null for an
// unknown command.
const char* commandHelp(const std::string& command);

// --- mailboxes ----------------------------------------------------------------
// The file of a mailbox named on the command line: an absolute path as it
// is; else a name below the mail folder, "Folder/Box" naming Box inside the
// folder Folder.FLD. The special mailboxes are also found in any letter case.
std::string resolveMailbox(const std::string& name);

// Creates the mail folder and the five special mailboxes where they are
// missing, as the desktop program has them. False after reporting a failure.
bool ensureSpecialMailboxes();

// The record date ("YYYY-MM-DD HH:MM", the stored wall-clock time).
std::string dateText(double dateTime);

// Opens the existing mailbox named by name; throws Failure naming it when
// there is none or it cannot be opened. Released by the destructor.
class OpenedMailbox {
 public:
  OpenedMailbox(store::TDataMain& data, const std::string& name);
  ~OpenedMailbox();
  OpenedMailbox(const OpenedMailbox&) = delete;
  OpenedMailbox& operator=(const OpenedMailbox&) = delete;
  store::TQDB& db() { return *m_db; }
  const std::string& path() const { return m_path; }
  // Releases with a forced write-back; false after the data module reported.
  bool close();

 private:
  store::TDataMain& m_data;
  std::string m_path;
  store::TQDB* m_db = nullptr;
};

// --- passwords ----------------------------------------------------------------
// One secret line: the first line of passwordFile when given; else, when
// allowStdin and standard input is not a terminal, its first line; else
// asked on the terminal without echo. Throws Failure naming what the
// password is for when none of these can be read.
std::string readSecret(const std::string& what, const std::string& passwordFile, bool allowStdin);

// The data module's prompt for protected mailboxes: the --password-file
// content, or a terminal prompt. Never reads standard input.
class MailboxPassword : public store::MailboxPasswordPrompt {
 public:
  explicit MailboxPassword(std::string passwordFile) : m_file(std::move(passwordFile)) {}
  std::string askPassword(const std::string& caption) override;
  // A protected mailbox was opened since the last reset.
  bool asked() const { return m_asked; }
  void reset() { m_asked = false; }
  const std::string& passwordFile() const { return m_file; }

 private:
  std::string m_file;
  bool m_asked = false;
};

// --- output -------------------------------------------------------------------
// One JSON object on one line, fields in the order added.
class JsonLine {
 public:
  JsonLine& add(const char* key, const std::string& value);
  JsonLine& add(const char* key, const char* value) { return add(key, std::string(value)); }
  JsonLine& add(const char* key, long long value);
  JsonLine& add(const char* key, int value) { return add(key, static_cast<long long>(value)); }
  JsonLine& add(const char* key, bool value);
  JsonLine& addNull(const char* key);
  JsonLine& add(const char* key, const std::vector<std::string>& values);
  // Prints the object and a newline on stdout.
  void print() const;
  std::string text() const { return "{" + m_body + "}"; }

 private:
  void key(const char* k);
  std::string m_body;
};
std::string jsonString(const std::string& value);

// A progress line on stderr, only when stderr is a terminal.
bool progressShown();
void progress(const std::string& text);
void progressDone();

// --- commands -----------------------------------------------------------------
// Each returns the exit code or throws UsageError / Failure. args excludes
// the command word.
struct Context {
  store::TDataMain& data;
  MailboxPassword& mailboxPassword;
};

int cmdInit(const std::vector<std::string>& args, const std::string& profileFolder);
int cmdAccount(const std::vector<std::string>& args);
int cmdAuthorize(const std::vector<std::string>& args);
// add-account ADDRESS: the servers found from the address; verbose lists every step.
int cmdAddAccount(const std::vector<std::string>& args, bool verbose);
int cmdList(Context& c, const std::vector<std::string>& args);
int cmdShow(Context& c, const std::vector<std::string>& args);
int cmdMailboxes(Context& c, const std::vector<std::string>& args);
int cmdMark(Context& c, const std::vector<std::string>& args);
int cmdMove(Context& c, const std::vector<std::string>& args);
int cmdDelete(Context& c, const std::vector<std::string>& args);
int cmdSearch(Context& c, const std::vector<std::string>& args);
int cmdCompose(Context& c, const std::vector<std::string>& args);
int cmdImportMbox(Context& c, const std::vector<std::string>& args);
int cmdProtect(Context& c, const std::vector<std::string>& args, bool protect);

}  // namespace parlivo::cli
