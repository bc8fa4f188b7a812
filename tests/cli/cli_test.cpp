// parlivo-cli on fresh profiles, without a window and without servers:
// set-up, accounts, the mailbox and message commands, protected mailboxes,
// and the conventions every command keeps (help, usage errors, --json).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "core/settings/ini_file.h"
#include "core/shell/profile_lock.h"
#include "core/store/data_main.h"
#include "core/store/pv3_message.h"
#include "tests/cli/cli_run.h"

namespace parlivo::testing {
namespace {

namespace fs = std::filesystem;

// The word report stands in the subject of the first message and only in the body of the second,
// so a search shows which fields it looked at. The dates lie an hour apart. In mbox format a line
// starting with "From " opens each message.
const char* const kTwoMessages =
    "From ann@example.org Tue Dec 22 10:00:00 2026\n"
    "From: Ann Example <ann@example.org>\n"
    "To: joe@example.org\n"
    "Subject: Quarterly report\n"
    "Date: Tue, 22 Dec 2026 10:00:00 +0000\n"
    "\n"
    "The numbers are in.\n"
    "\n"
    "From bob@example.org Tue Dec 22 11:00:00 2026\n"
    "From: Bob <bob@example.org>\n"
    "To: joe@example.org\n"
    "Subject: Lunch\n"
    "Date: Tue, 22 Dec 2026 11:00:00 +0000\n"
    "\n"
    "Pizza with the report team?\n";

// A plain, case-sensitive substring test. An empty part matches any text, so the expected text
// must not be empty.
bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// gtest makes a new fixture for each test, so each one has its own profile folder and no test sees
// another's mail. State lives on disk between the commands, because each run is a separate
// process.
class CliTest : public ::testing::Test {
 protected:
  // init, and optionally one account "Work" (password on standard input).
  void setUpProfile(bool withAccount) {
    // Harmless on a profile that is set up already, which lets a test call this again later to add
    // the account.
    CliResult r = p.run({"init"});
    // An ASSERT in a helper ends the helper, not the calling test. The test goes on and fails at
    // its next check.
    ASSERT_EQ(r.exitCode, 0) << r.err;
    if (!withAccount) return;
    // The address is never contacted by the tests that use this account: they compose and import,
    // but do not fetch or send.
    r = p.run({"account", "add", "Work", "--address", "joe@example.org", "--pop3", "127.0.0.1", "--smtp",
               "127.0.0.1", "--security", "none"},
              "pw\n");
    ASSERT_EQ(r.exitCode, 0) << r.err;
  }
  // Leaves two.mbox behind in the test's folder, and some tests import that file again.
  void importTwo(const std::string& mailbox) {
    writeFile(p.file("two.mbox"), kTwoMessages);
    CliResult r = p.run({"import-mbox", p.file("two.mbox"), mailbox});
    ASSERT_EQ(r.exitCode, 0) << r.err;
  }
  // key -> subject of each message listed.
  std::vector<std::pair<std::string, std::string>> listed(const std::string& mailbox,
                                                          const std::vector<std::string>& extra = {}) {
    // The extra arguments go behind --json, which is how a test passes --password-file for a
    // protected mailbox.
    std::vector<std::string> args{"list", mailbox, "--json"};
    args.insert(args.end(), extra.begin(), extra.end());
    CliResult r = p.run(args);
    // EXPECT rather than ASSERT, since ASSERT needs a function that returns void. A failed list is
    // recorded and the result is taken from whatever was printed.
    EXPECT_EQ(r.exitCode, 0) << r.err;
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& line : linesOf(r.out))
      out.emplace_back(jsonField(line, "key"), jsonField(line, "subject"));
    // The pairs keep the order in which list printed them, which the sorting test depends on.
    // Subjects stay in their JSON-escaped form, because jsonField does not unescape.
    return out;
  }
  // Takes the first message with that subject, so subjects have to be unique within the mailbox
  // for a reliable key.
  std::string keyOf(const std::string& mailbox, const std::string& subject) {
    for (const auto& [key, s] : listed(mailbox))
      if (s == subject) return key;
    // Not a valid key, but a text that tells what was looked for. The command that gets it fails
    // and its error then explains itself.
    return "<no " + subject + " in " + mailbox + ">";
  }

  // Its folder names are paths only: the profile folder does not exist until init or the test
  // makes it.
  CliProfile p;
};

// Follows one profile from before init, through a first and a repeated init, to the repair of
// missing mailboxes.
TEST_F(CliTest, InitSetsUpAFreshProfileAsTheWizardDoes) {
  // Before init a command must fail with advice, not set the profile up by itself.
  CliResult r = p.run({"list", "Inbox"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_TRUE(contains(r.err, "not set up yet; run 'parlivo-cli init' first")) << r.err;

  r = p.run({"init"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // Ends with a slash, so folder and file names can be appended to it directly.
  const std::string base = p.dataFolder();
  settings::TIniFile ini(p.home() + "PV35_Options.ini");
  EXPECT_EQ(ini.readString("Locations", "Mail", ""), base + "Mail/");
  EXPECT_EQ(ini.readString("Locations", "Attachments", ""), base + "Attachments/");
  EXPECT_EQ(ini.readString("Locations", "Signatures", ""), base + "Signatures/");
  EXPECT_EQ(ini.readString("Locations", "Contacts", ""), base + "Contacts/");
  // The empty name checks the data folder itself.
  for (const char* folder : {"", "Mail", "Attachments", "Signatures", "Contacts"}) {
    struct stat st {};
    ASSERT_EQ(::stat((base + folder).c_str(), &st), 0) << folder;
    // The mask leaves the permission bits only. Mail folders are for their owner alone: 0700 gives
    // no access to group or others.
    EXPECT_EQ(st.st_mode & 0777, 0700u) << folder;
  }
  for (const char* box : {"Inbox", "Unsent", "Sent Items", "Unfinished", "Trash"})
    EXPECT_TRUE(fs::is_regular_file(base + "Mail/" + box + ".pvm")) << box;

  // Again: nothing to do; another data folder is refused, naming the one in use.
  EXPECT_EQ(p.run({"init"}).exitCode, 0);
  // The profile stays bound to its first data folder. Accepting another one here would leave the
  // existing mail out of sight.
  r = p.run({"init", "--data", p.file("elsewhere")});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_TRUE(contains(r.err, "already keeps its mail in " + base + "Mail/")) << r.err;

  // A special mailbox that went missing is back with the next command.
  fs::remove(base + "Mail/Trash.pvm");
  // Two are removed, one from the middle of the order and one from its end, so the list below also
  // shows that restored mailboxes return to their usual places.
  fs::remove(base + "Mail/Sent Items.pvm");
  r = p.run({"mailboxes"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // The whole output is compared, which fixes the order of the special mailboxes and the
  // tab-separated columns of name, message count and unread count.
  EXPECT_EQ(r.out,
            "Inbox\t0\t0 unread\nUnsent\t0\t0 unread\nSent Items\t0\t0 unread\nUnfinished\t0\t0 unread\n"
            "Trash\t0\t0 unread\n");
  EXPECT_TRUE(fs::is_regular_file(base + "Mail/Trash.pvm"));
  EXPECT_TRUE(fs::is_regular_file(base + "Mail/Sent Items.pvm"));
}

// The test process holds the profile's lock itself and so plays the running program, while the
// commands run as child processes and find it taken.
TEST_F(CliTest, AProfileOpenInParlivoIsLeftAlone) {
  // No command has run yet, so the folder that the lock is taken in has to be made first.
  fs::create_directories(p.home());
  shell::ProfileLock lock;
  ASSERT_TRUE(lock.tryLock(p.home()));
  // One command that sets up, one that only reads and one that queues mail: the lock stops all
  // three alike.
  for (const std::vector<std::string>& args : {std::vector<std::string>{"init"},
                                               {"account", "list"},
                                               {"compose", "--to", "a@example.org", "--subject", "s"}}) {
    SCOPED_TRACE(args[0]);
    CliResult r = p.run(args, "text\n");
    // A busy profile has its own exit code, 3, so a script can tell it from a failure, 1, and from
    // wrong usage, 2.
    EXPECT_EQ(r.exitCode, 3);
    EXPECT_TRUE(contains(r.err, "Parlivo is running on this profile (" + p.home() + ")")) << r.err;
  }
  // The refused init must have stopped before writing anything.
  EXPECT_FALSE(fs::exists(p.home() + "PV35_Options.ini"));
  lock.unlock();
  // With the lock released the same command works, so it was the lock that held it back.
  EXPECT_EQ(p.run({"init"}).exitCode, 0);
}

// Collects the JSON output of several commands and lets Python's parser judge it, since jsonField
// is too lenient to prove that the escaping is right.
TEST_F(CliTest, JsonLinesAreJsonWhateverTheMessageHolds) {
  setUpProfile(false);
  // A subject with a tab, quotes, a backslash and a byte that is not UTF-8;
  // a control character in the body.
  writeFile(p.file("odd.mbox"),
            "From x@example.org Tue Dec 22 10:00:00 2026\n"
            "From: \"Odd \\\"One\\\"\" <x@example.org>\n"
            "Subject: tab\there \"q\" back\\slash \xff end\n"
            "Date: Tue, 22 Dec 2026 10:00:00 +0000\n"
            "\n"
            "line \x01 one\n");
  ASSERT_EQ(p.run({"import-mbox", p.file("odd.mbox"), "Inbox"}).exitCode, 0);
  // Taking the key this way works because the mailbox holds a single message, so the first key
  // found is the right one.
  const std::string key = jsonField(p.run({"list", "Inbox", "--json"}).out, "key");
  std::string all;
  // These give eight lines in all: one each from list, show and search, and five from mailboxes,
  // one for each special mailbox. The script below insists on that number.
  for (const std::vector<std::string>& args : {std::vector<std::string>{"list", "Inbox", "--json"},
                                               {"show", "Inbox", key, "--json"},
                                               {"search", "end", "--json"},
                                               {"mailboxes", "--json"}}) {
    CliResult r = p.run(args);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    all += r.out;
  }
  // Handed over as a file, so that the odd bytes do not have to pass through the shell's quoting.
  writeFile(p.file("all.json"), all);
  // Every line is one JSON object; the subject decodes to the text (the
  // stray byte read as Windows-1252, as mail without a charset is).
  const std::string check =
      "python3 -c 'import json,sys\n"
      "objs=[json.loads(l) for l in open(sys.argv[1], encoding=\"utf-8\")]\n"
      "subs={o[\"subject\"] for o in objs if \"subject\" in o}\n"
      "assert subs=={\"tab\\there \\\"q\\\" back\\\\slash \\u00ff end\"}, subs\n"
      "assert all(isinstance(o, dict) for o in objs) and len(objs)==8, len(objs)\n"
      "assert [o[\"body\"] for o in objs if \"body\" in o]==[\"line \\x01 one\\n\"]\n"
      "' " +
      p.file("all.json");
  // A failed assert in the script ends Python with a non-zero status, which system passes on. The
  // script stands in single quotes for the shell, so it must not contain a single quote itself.
  EXPECT_EQ(std::system(check.c_str()), 0) << all;
}

// Covers --data with a folder that can be made and with one that cannot.
TEST_F(CliTest, InitWithAChosenDataFolder) {
  // As the wizard does, missing parent folders are made.
  CliResult r = p.run({"init", "--data", p.file("no/such/parent")});
  // None of the three levels existed before, so init had to create the whole chain.
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(fs::is_regular_file(p.file("no/such/parent/Mail/Inbox.pvm")));
  EXPECT_TRUE(contains(p.run({"paths"}).out, "Mail:        " + p.file("no/such/parent/Mail/")))
      << p.run({"paths"}).out;

  // A path through a file is refused, naming it.
  CliProfile other;
  // A regular file in the middle of the path makes it impossible to create a folder below it,
  // whatever the user's rights are.
  writeFile(other.file("plain"), "x");
  r = other.run({"init", "--data", other.file("plain/mine")});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_TRUE(contains(r.err, other.file("plain/mine"))) << r.err;
}

// A file that exists but cannot be read as settings must be reported as damaged. Treating it as
// missing would invite the user to run init over it.
TEST_F(CliTest, ADamagedOptionsFileIsNamedAsSuch) {
  const struct {
    const char* what;
    // A std::string, not a C string, because the binary content holds zero bytes, which would end
    // a C string early. That content also has a section line, so a section alone does not make a
    // file acceptable.
    std::string content;
  } cases[] = {
      {"binary", std::string("\x7f"
                             "ELF") +
                     std::string(2, '\0') + "\x01\x02\n[Locations]\n"},
      {"text without sections", "this is not\na settings file\n"},
  };
  // The options file is written by hand before any init, so its folder has to exist.
  fs::create_directories(p.home());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    writeFile(p.home() + "PV35_Options.ini", c.content);
    // Even init refuses, since it would otherwise replace a file that may still hold something
    // worth saving.
    for (const std::vector<std::string>& args : {std::vector<std::string>{"list", "Inbox"}, {"init"}}) {
      CliResult r = p.run(args);
      EXPECT_EQ(r.exitCode, 1);
      EXPECT_TRUE(contains(r.err, "the options file " + p.home() + "PV35_Options.ini is damaged")) << r.err;
      // This is the tail of the message for a profile that is not set up. Such advice would be of
      // no use here, as init refuses too.
      EXPECT_FALSE(contains(r.err, "init' first")) << r.err;
    }
  }
  // Comments and a section: a settings file like any other.
  writeFile(p.home() + "PV35_Options.ini", "; kept by hand\n\n[Options]\nLogErrors=1\n");
  // The file names no mail locations yet, so init still has work to do and must not mistake this
  // for damage.
  EXPECT_EQ(p.run({"init"}).exitCode, 0);
}

// Help is asked for on a profile that was never set up, so it has to work before any settings are
// read.
TEST_F(CliTest, EveryCommandHasHelp) {
  // A new command belongs in this list, as nothing here notices one that is left out.
  for (const char* cmd : {"init",         "account",           "check-mail",  "send-unsent", "list",
                          "show",         "mailboxes",         "mark",        "move",        "delete",
                          "search",       "compose",           "import-mbox", "export-mbox", "import-vcard",
                          "export-vcard", "trust-certificate", "protect",     "unprotect",   "paths"}) {
    SCOPED_TRACE(cmd);
    CliResult r = p.run({cmd, "--help"});
    EXPECT_EQ(r.exitCode, 0);
    // Searching backwards from position 0 can match only at 0, so this tests that the output
    // starts with the usage line.
    EXPECT_EQ(r.out.rfind(std::string("usage: parlivo-cli ") + cmd, 0), 0u) << r.out;
    EXPECT_TRUE(contains(p.run({"--help"}).out, std::string("  ") + cmd)) << "missing from the usage";
  }
  // Checked after all the help calls: none of them may have created the options file.
  EXPECT_FALSE(fs::exists(p.home() + "PV35_Options.ini")) << "help touched the profile";
}

// Each row is a wrong call with the error and the help it must produce. Commands that come with
// subcommands show the help of the whole group, as the account rows expect.
TEST_F(CliTest, UsageErrorsExitTwoWithTheCommandsHelp) {
  // Set up without an account, so the rows fail for their arguments and not for want of a profile,
  // and an account added by mistake would show in the last check.
  setUpProfile(false);
  const struct {
    std::vector<std::string> args;
    // Only a part of the message is compared, which lets most rows leave out the leading program
    // and command name.
    const char* error;
    const char* help;  // first line of the help shown
  } cases[] = {
      {{"list"}, "parlivo-cli list: missing argument", "usage: parlivo-cli list MAILBOX"},
      {{"list", "Inbox", "extra"}, "unexpected argument 'extra'", "usage: parlivo-cli list MAILBOX"},
      {{"list", "--bogus", "Inbox"}, "unknown option '--bogus'", "usage: parlivo-cli list MAILBOX"},
      {{"show", "Inbox"}, "missing argument", "usage: parlivo-cli show MAILBOX KEY"},
      {{"mark", "Inbox", "K", "maybe"}, "'maybe' is neither read nor unread", "usage: parlivo-cli mark"},
      {{"move", "Inbox", "K"}, "missing argument", "usage: parlivo-cli move"},
      {{"delete"}, "missing argument", "usage: parlivo-cli delete"},
      {{"search", "x", "--in", "subject,size"},
       "--in: 'size' is not one of subject, from, body",
       "usage: parlivo-cli search"},
      {{"search", "", "--in", "body"}, "empty search text", "usage: parlivo-cli search"},
      {{"compose", "--subject", "s"}, "missing --to", "usage: parlivo-cli compose"},
      {{"compose", "--to", "a@example.org"}, "missing --subject", "usage: parlivo-cli compose"},
      {{"compose", "--to"}, "option '--to' needs a value", "usage: parlivo-cli compose"},
      {{"compose", "--to", "a", "--to", "b", "--subject", "s"},
       "option '--to' given twice",
       "usage: parlivo-cli compose"},
      {{"import-mbox", "f.mbox"}, "missing argument", "usage: parlivo-cli import-mbox"},
      {{"export-mbox", "Inbox"}, "missing argument", "usage: parlivo-cli export-mbox"},
      {{"protect"}, "missing argument", "usage: parlivo-cli protect"},
      {{"unprotect", "a", "b"}, "unexpected argument 'b'", "usage: parlivo-cli unprotect"},
      {{"init", "extra"}, "unexpected argument 'extra'", "usage: parlivo-cli init"},
      {{"init", "--data"}, "option '--data' needs a value", "usage: parlivo-cli init"},
      {{"check-mail", "--account"}, "option '--account' needs a value", "usage: parlivo-cli check-mail"},
      {{"send-unsent", "now"}, "unexpected argument 'now'", "usage: parlivo-cli send-unsent"},
      {{"paths", "-x"}, "unknown option '-x'", "usage: parlivo-cli paths"},
      {{"mailboxes", "--json=yes"}, "option '--json' takes no value", "usage: parlivo-cli mailboxes"},
      {{"account"}, "missing subcommand", "usage: parlivo-cli account add"},
      {{"account", "frob"}, "unknown subcommand 'frob'", "usage: parlivo-cli account add"},
      {{"account", "show"}, "missing argument", "usage: parlivo-cli account add"},
      {{"account", "add", "W", "--pop3", "h", "--smtp", "h"},
       "missing --address",
       "usage: parlivo-cli account add"},
      {{"account", "add", "W", "--address", "a@b", "--pop3", "h:99999", "--smtp", "h"},
       "--pop3: '99999' is not a port number",
       "usage: parlivo-cli account add"},
      {{"account", "add", "W", "--address", "a@b", "--pop3", "h", "--smtp", ":25"},
       "--smtp: no host name in ':25'",
       "usage: parlivo-cli account add"},
      {{"account", "add", "W", "--address", "a@b", "--pop3", "h", "--smtp", "h", "--security", "ssl"},
       "--security: 'ssl' is not one of starttls, tls, none",
       "usage: parlivo-cli account add"},
      {{"account", "add", "W", "--address", "a@b", "--pop3", "h", "--smtp", "h", "--smtp-security", "ssl"},
       "--smtp-security: 'ssl' is not one of starttls, tls, none",
       "usage: parlivo-cli account add"},
      {{"account", "add", "W", "--address", "a@b", "--pop3", "h", "--smtp", "h", "--password", "x"},
       "unknown option '--password'",
       "usage: parlivo-cli account add"},
      {{"frobnicate"}, "unknown command 'frobnicate'", "usage: parlivo-cli [-v]"},
      {{"list", "Inbox", "--password-file"}, "--password-file needs a file", "usage: parlivo-cli list"},
  };
  for (const auto& c : cases) {
    // Shows the full command line in a failure, as many rows share the same command.
    std::string joined;
    for (const auto& a : c.args) joined += a + " ";
    SCOPED_TRACE(joined);
    // A password waits on standard input, so an account row that got past its arguments by mistake
    // would not be stopped by a missing password.
    CliResult r = p.run(c.args, "pw\n");
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_TRUE(contains(r.err, c.error)) << r.err;
    // The line end in front requires the help to start on a line of its own below the error.
    EXPECT_TRUE(contains(r.err, std::string("\n") + c.help)) << r.err;
    // Errors and their help go to standard error, so a script that reads standard output gets
    // nothing it could take for data.
    EXPECT_EQ(r.out, "");
  }
  // Wrong usage is told first, also on a profile that is not set up.
  CliProfile fresh;
  // The key is missing and so is the set-up. Exit code 2 instead of 1 shows that the arguments are
  // checked first.
  CliResult r = fresh.run({"show", "Inbox"});
  EXPECT_EQ(r.exitCode, 2) << r.err;
  EXPECT_EQ(p.run({"account", "list"}).out, "") << "a usage error added an account";
}

// Takes accounts through their whole life: adding, showing, a new password, another default and
// removal. Later checks build on the accounts left by earlier ones, so the order of the steps
// matters.
TEST_F(CliTest, AccountsAreManagedWithoutAWindow) {
  setUpProfile(false);
  // Gives no --security and no POP3 port, so the table below can check the defaults: starttls on
  // port 110. The SMTP port is given and must be kept.
  CliResult r = p.run({"account", "add", "Work", "--address", "joe@example.org", "--pop3", "pop.example.org",
                       "--smtp", "smtp.example.org:2525", "--smtp-auth", "--full-name", "Joe Bloggs"},
                      "s3cret pass\n");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // The brackets separate an IPv6 address from its port. The first server has a port of its own,
  // while the second takes 465 from the choice of tls.
  r = p.run({"account", "add", "Home", "--address", "joe@home.example", "--pop3", "[::1]:1100", "--smtp",
             "[::1]", "--security", "tls", "--user", "joe", "--leave-on-server"},
            "other\n");
  ASSERT_EQ(r.exitCode, 0) << r.err;

  r = p.run({"account", "list"});
  // The first account added becomes the default, and the second does not take that over.
  EXPECT_EQ(r.out, "Work\tjoe@example.org\tdefault\tchecked\nHome\tjoe@home.example\t-\tchecked\n");
  r = p.run({"account", "show", "Work", "--json"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // Kept for the search for passwords further down, as r is used again before that.
  const std::string work = r.out;
  // The values are all texts, because jsonField returns a bare number or true as the characters in
  // the line.
  const struct {
    const char* key;
    const char* value;
  } expected[] = {
      {"full_name", "Joe Bloggs"}, {"pop3_server", "pop.example.org"},
      {"pop3_port", "110"},        {"pop3_security", "starttls"},
      {"smtp_port", "2525"},       {"smtp_auth", "true"},
      {"user", "joe@example.org"}, {"password_stored", "true"},
      {"default", "true"},
  };
  for (const auto& e : expected) EXPECT_EQ(jsonField(work, e.key), e.value) << e.key;
  r = p.run({"account", "show", "home"});  // names compare without regard to case
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // The address is printed without its brackets, so the port is what follows the last colon.
  EXPECT_TRUE(contains(r.out, "POP3 server:    ::1:1100 (tls)\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "SMTP server:    ::1:465 (tls)\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "Leave on server: yes\n")) << r.out;
  // Passwords are shown nowhere and are not kept in clear.
  const std::string file = readFile(p.home() + "PV35_Accounts.ini");
  // Searches the JSON output, the plain output and the file on disk for both passwords. For the
  // first a fragment is enough, which also catches a copy that was cut short.
  for (const std::string& text : {work, r.out, file}) {
    EXPECT_FALSE(contains(text, "s3cret")) << text;
    EXPECT_FALSE(contains(text, "other")) << text;
  }

  // POP3S with submission over STARTTLS, as many providers have it.
  r = p.run({"account", "add", "Mixed", "--address", "m@example.org", "--pop3", "pop.example.org", "--smtp",
             "smtp.example.org", "--pop3-security", "tls", "--smtp-security", "starttls"},
            "pw\n");
  // The two security options are independent, and each sets its own default port: 995 for POP3
  // with tls and 587 for SMTP with starttls.
  ASSERT_EQ(r.exitCode, 0) << r.err;
  r = p.run({"account", "show", "Mixed"});
  // Including the start of the next line proves that nothing follows the security name on this
  // one.
  EXPECT_TRUE(contains(r.out, "POP3 server:    pop.example.org:995 (tls)\nUser:")) << r.out;
  EXPECT_TRUE(contains(r.out, "SMTP server:    smtp.example.org:587 (starttls)\n")) << r.out;
  // Removed again so that the lists below hold just the two accounts, and in lower case to show
  // that remove also ignores case.
  ASSERT_EQ(p.run({"account", "remove", "mixed"}).exitCode, 0);

  // Differs from Work only in case. As names are looked up without regard to case, a second
  // account of this name could not be told from the first.
  r = p.run({"account", "add", "WORK", "--address", "a@b", "--pop3", "h", "--smtp", "h"}, "pw\n");
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_TRUE(contains(r.err, "an account named 'WORK' exists already")) << r.err;
  // Empty input is no password. The account is refused, not stored without one.
  r = p.run({"account", "add", "Empty", "--address", "a@b", "--pop3", "h", "--smtp", "h"}, "");
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_TRUE(contains(r.err, "no password given for the account 'Empty'")) << r.err;

  const std::string before = readFile(p.home() + "PV35_Accounts.ini");
  r = p.run({"account", "password", "work"}, "n3w secret\n");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::string after = readFile(p.home() + "PV35_Accounts.ini");
  // The stored value must change, or the command would have reported success without storing the
  // new password.
  EXPECT_NE(after, before);
  // The whole phrase: a part of it as short as "n3w" turns up by chance in
  // the sealed value's letters now and then.
  EXPECT_FALSE(contains(after, "n3w secret")) << after;
  // A new password must leave the other settings alone. The port is a good witness, because it is
  // not a default value.
  EXPECT_EQ(jsonField(p.run({"account", "show", "Work", "--json"}).out, "smtp_port"), "2525");

  // Done before Work is removed, so the removal below does not take away the default account.
  EXPECT_EQ(p.run({"account", "default", "Home"}).exitCode, 0);
  EXPECT_EQ(jsonField(p.run({"account", "show", "Home", "--json"}).out, "default"), "true");
  EXPECT_EQ(p.run({"account", "remove", "Work"}).exitCode, 0);
  EXPECT_EQ(p.run({"account", "list"}).out, "Home\tjoe@home.example\tdefault\tchecked\n");
  // Each subcommand that looks up an account must fail in the same way and repeat the name as it
  // was given.
  for (const std::vector<std::string>& args : {std::vector<std::string>{"account", "remove", "Nope"},
                                               {"account", "show", "Nope"},
                                               {"account", "password", "Nope"},
                                               {"account", "default", "Nope"}}) {
    r = p.run(args);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(contains(r.err, "no account 'Nope'")) << r.err;
  }
}

// Follows two messages through the commands that change them. The keys are read once, and each
// later step relies on where the earlier ones left the messages.
TEST_F(CliTest, MessagesAreListedMarkedMovedDeletedAndFound) {
  setUpProfile(false);
  importTwo("Inbox");
  CliResult r = p.run({"list", "Inbox", "--json"});
  ASSERT_EQ(linesOf(r.out).size(), 2u) << r.out;
  for (const auto& line : linesOf(r.out)) {
    // With --json each message is one complete object on its own line, so a script can read the
    // output line by line.
    EXPECT_EQ(line.front(), '{');
    EXPECT_EQ(line.back(), '}');
    EXPECT_EQ(jsonField(line, "read"), "true");  // imported mail comes in read
  }
  const std::string report = keyOf("Inbox", "Quarterly report");
  const std::string lunch = keyOf("Inbox", "Lunch");

  // Gives the two messages different states, which the list and the unread count below can tell
  // apart.
  ASSERT_EQ(p.run({"mark", "Inbox", report, "unread"}).exitCode, 0);
  r = p.run({"list", "Inbox"});
  EXPECT_TRUE(contains(
      r.out, report + "\t2026-12-22 10:00\tunread\tAnn Example <ann@example.org>\tQuarterly report\n"))
      << r.out;
  // The other message keeps its state, so mark touched just the one it was given.
  EXPECT_TRUE(contains(r.out, lunch + "\t2026-12-22 11:00\tread\tBob <bob@example.org>\tLunch\n")) << r.out;
  r = p.run({"show", "Inbox", report});
  EXPECT_TRUE(contains(r.out, "Subject: Quarterly report\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "\nThe numbers are in.\n")) << r.out;
  // The first 21 characters are the 17 of the Inbox line with its line end and the first four of
  // the next name. This checks the whole line and that nothing follows it.
  EXPECT_EQ(p.run({"mailboxes"}).out.substr(0, 21), "Inbox\t2\t1 unread\nUnse");

  // Search: the subject by default, other fields when asked, one mailbox when named.
  r = p.run({"search", "REPORT"});
  // The capitals find the lower-case word, so case is ignored by default. Lunch has the word only
  // in its body and must not appear.
  EXPECT_EQ(r.out,
            "Inbox\t" + report + "\t2026-12-22 10:00\tAnn Example <ann@example.org>\tQuarterly report\n");
  // One hit comes from a subject and the other from a body, so the fields add to each other.
  EXPECT_EQ(linesOf(p.run({"search", "report", "--in", "subject,body"}).out).size(), 2u);
  // With --case the capitals match nothing, as both messages have the word in lower case.
  EXPECT_EQ(p.run({"search", "REPORT", "--case"}).out, "");
  EXPECT_EQ(jsonField(p.run({"search", "bob", "--in", "from", "--json"}).out, "key"), lunch);
  // The word exists in the Inbox only, so an empty result shows that the search kept to the
  // mailbox named.
  EXPECT_EQ(p.run({"search", "report", "--mailbox", "Trash"}).out, "");

  ASSERT_EQ(p.run({"move", "Inbox", lunch, "Sent Items"}).exitCode, 0);
  EXPECT_EQ(listed("Sent Items").size(), 1u);
  // Deleting outside Trash moves the message there, and deleting within Trash, as done next,
  // removes it for good.
  ASSERT_EQ(p.run({"delete", "Inbox", report}).exitCode, 0);
  EXPECT_TRUE(listed("Inbox").empty());
  // Mailbox names ignore case as well, here for one of the special mailboxes.
  ASSERT_EQ(listed("trash").size(), 1u);
  // The key is read anew from Trash, so the test does not depend on a message keeping its key when
  // it moves.
  ASSERT_EQ(p.run({"delete", "Trash", listed("Trash")[0].first}).exitCode, 0);
  EXPECT_TRUE(listed("Trash").empty());

  // Every error names what it is about.
  const struct {
    std::vector<std::string> args;
    // These calls are well formed but name something that does not exist, so they end with 1 and
    // not with the 2 of wrong usage.
    const char* error;
  } errors[] = {
      {{"show", "Inbox", "PV35Msg_nope"}, "no message 'PV35Msg_nope' in the mailbox 'Inbox'"},
      {{"mark", "Inbox", "PV35Msg_nope", "read"}, "no message 'PV35Msg_nope' in the mailbox 'Inbox'"},
      {{"delete", "Trash", "PV35Msg_nope"}, "no message 'PV35Msg_nope' in the mailbox 'Trash'"},
      {{"list", "Archive/2025"}, "no mailbox 'Archive/2025' ("},
      {{"move", "Sent Items", lunch, "Nowhere"}, "no mailbox 'Nowhere'"},
      {{"search", "x", "--mailbox", "Nowhere"}, "no mailbox 'Nowhere'"},
      {{"import-mbox", "missing.mbox", "Inbox"}, "no mbox file 'missing.mbox'"},
  };
  for (const auto& e : errors) {
    SCOPED_TRACE(e.args[0]);
    r = p.run(e.args);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(contains(r.err, e.error)) << r.err;
  }
}

// The messages are imported as third, first, second, so neither the order of the file nor its
// reverse could pass for sorting by date.
TEST_F(CliTest, ListingIsOldestFirstAndAMissingDateIsShownAsNone) {
  setUpProfile(false);
  // Imported newest first.
  writeFile(p.file("order.mbox"),
            "From c@example.org Thu Dec 24 09:00:00 2026\n"
            "From: c@example.org\nSubject: third\nDate: Thu, 24 Dec 2026 09:00:00 +0000\n\nc\n\n"
            "From a@example.org Mon Dec 21 09:00:00 2026\n"
            "From: a@example.org\nSubject: first\nDate: Mon, 21 Dec 2026 09:00:00 +0000\n\na\n\n"
            "From b@example.org Wed Dec 23 09:00:00 2026\n"
            "From: b@example.org\nSubject: second\nDate: Wed, 23 Dec 2026 09:00:00 +0000\n\nb\n");
  ASSERT_EQ(p.run({"import-mbox", p.file("order.mbox"), "Inbox"}).exitCode, 0);
  {
    // Fetched mail whose Date could not be read is stored with the date 0.
    store::TDataMain data;
    // The mailbox is opened in the test process itself, because import is not the way such a
    // message comes about. The enclosing block ends that use before the next command opens the
    // file.
    store::TQDB* inbox = nullptr;
    ASSERT_TRUE(data.OpenMailbox(p.dataFolder() + "Mail/Inbox.pvm", "test", inbox));
    store::cPV3Message m;
    m.Subject = "undated";
    m.From = "n@example.org";
    m.IsRead = true;
    // Zero stands for no date here, not for a moment in time, so it must not be printed as one.
    m.DateTime = 0;
    ASSERT_TRUE(data.AddMessage(*inbox, m, "", nullptr));
    // The mailbox has to be given back before parlivo-cli reads it, or the new message might not
    // be there yet.
    data.ReleaseMailbox(inbox, true);
  }
  std::vector<std::string> subjects;
  for (const auto& [key, subject] : listed("Inbox")) subjects.push_back(subject);
  // The undated message comes first because its 0 is lower than any real date.
  EXPECT_EQ(subjects, (std::vector<std::string>{"undated", "first", "second", "third"}));
  const std::string undated = keyOf("Inbox", "undated");
  CliResult r = p.run({"list", "Inbox"});
  // Two tabs in a row: the date column is empty but still there, so the later columns keep their
  // places for a script.
  EXPECT_TRUE(contains(r.out, undated + "\t\tread\tn@example.org\tundated\n")) << r.out;
  r = p.run({"show", "Inbox", undated});
  EXPECT_TRUE(contains(r.out, "Subject: undated\nDate: \n")) << r.out;
}

// A message must not be able to send control codes to the reader's terminal, be it through its
// subject or its body.
TEST_F(CliTest, ShowPrintsHtmlAsTextAndNoControlCodes) {
  setUpProfile(false);
  // The subject hides its control characters in an encoded word: =1B and =07 become escape and
  // bell only when decoded. Filtering the raw header would miss them. The body has a raw escape.
  writeFile(p.file("html.mbox"),
            "From news@shop.example Thu Dec 24 10:00:00 2026\n"
            "From: news@shop.example\nSubject: =?utf-8?q?Sale=1B]0;owned=07now?=\n"
            "Date: Thu, 24 Dec 2026 10:00:00 +0000\nMIME-Version: 1.0\n"
            "Content-Type: text/html; charset=utf-8\n\n"
            "<html><head><style>p{color:red}</style></head><body><p>Big &amp; bold\x1b[2J</p>"
            "<script>alert(1)</script><p>second</p></body></html>\n");
  ASSERT_EQ(p.run({"import-mbox", p.file("html.mbox"), "Inbox"}).exitCode, 0);
  const std::string key = jsonField(p.run({"list", "Inbox", "--json"}).out, "key");
  // U+FFFD, the replacement character, in UTF-8. The expected text has one for each control
  // character removed.
  const std::string r = "\xEF\xBF\xBD";
  CliResult shown = p.run({"show", "Inbox", key});
  ASSERT_EQ(shown.exitCode, 0) << shown.err;
  EXPECT_TRUE(contains(shown.out, "Subject: Sale" + r + "]0;owned" + r + "now\n")) << shown.out;
  // The entity is decoded, the paragraphs are set apart by an empty line, and the script between
  // them leaves no trace. What followed the escape character stays as harmless text.
  EXPECT_TRUE(contains(shown.out, "\n\nBig & bold" + r + "[2J\n\nsecond\n")) << shown.out;
  EXPECT_FALSE(contains(shown.out, "\x1b")) << shown.out;
  // No tag may be left over. The sender has a bare address, so the headers contribute no angle
  // bracket either.
  EXPECT_FALSE(contains(shown.out, "<")) << shown.out;
  // The list's columns show a control character as a blank.
  EXPECT_TRUE(contains(p.run({"list", "Inbox"}).out, "\tSale ]0;owned now\n"));
}

// A folder is a directory ending in .FLD and a mailbox a file ending in .pvm. Users see neither
// ending, only names joined by slashes.
TEST_F(CliTest, MailboxesInFoldersAreNamedByTheirPath) {
  setUpProfile(false);
  const std::string mail = p.mailFolder();
  fs::create_directories(mail + "Work.FLD/Old.FLD");
  // A copy of the still empty Trash serves as a valid, empty mailbox file, so this has to happen
  // before anything is put into Trash.
  fs::copy_file(mail + "Trash.pvm", mail + "Work.FLD/Projects.pvm");
  // Has the same name as the special Inbox at the top, so a command that looked only at the last
  // part of the path would use the wrong one.
  fs::copy_file(mail + "Trash.pvm", mail + "Work.FLD/Old.FLD/Inbox.pvm");
  writeFile(p.file("two.mbox"), kTwoMessages);
  CliResult r = p.run({"import-mbox", p.file("two.mbox"), "Work/Old/Inbox"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // Marks one message in the nested Inbox. The listing must count it there and leave the top Inbox
  // at zero.
  ASSERT_EQ(p.run({"mark", "Work/Old/Inbox", keyOf("Work/Old/Inbox", "Lunch"), "unread"}).exitCode, 0);

  r = p.run({"mailboxes"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // The special mailboxes come first, then the folders. Each level is indented by two blanks, and
  // a folder has a slash and no counts.
  EXPECT_EQ(r.out,
            "Inbox\t0\t0 unread\nUnsent\t0\t0 unread\nSent Items\t0\t0 unread\nUnfinished\t0\t0 unread\n"
            "Trash\t0\t0 unread\nWork/\n  Projects\t0\t0 unread\n  Old/\n    Inbox\t2\t1 unread\n");
  r = p.run({"mailboxes", "--json"});
  const auto lines = linesOf(r.out);
  // Five special mailboxes and the four entries Work, Projects, Old and its Inbox. Folders get
  // lines of their own, so Work is at index 5.
  ASSERT_EQ(lines.size(), 9u) << r.out;
  EXPECT_EQ(jsonField(lines[5], "name"), "Work");
  EXPECT_EQ(jsonField(lines[5], "kind"), "folder");
  EXPECT_EQ(jsonField(lines[8], "name"), "Work/Old/Inbox");
  // Counts the folders above the entry, here Work and Old. In JSON the full path is in the name,
  // so the depth is only needed for drawing a tree.
  EXPECT_EQ(jsonField(lines[8], "depth"), "2");
  EXPECT_EQ(jsonField(lines[8], "path"), mail + "Work.FLD/Old.FLD/Inbox.pvm");

  // The names mailboxes prints are the names every command takes.
  const std::string lunch = keyOf("Work/Old/Inbox", "Lunch");
  ASSERT_EQ(p.run({"move", "Work/Old/Inbox", lunch, "Work/Projects"}).exitCode, 0);
  EXPECT_EQ(listed("Work/Projects").size(), 1u);
  r = p.run({"search", "lunch"});
  // Takes the first column, up to the first tab. Lunch was moved just before, so the search must
  // report its new mailbox.
  EXPECT_EQ(r.out.substr(0, r.out.find('\t')), "Work/Projects") << r.out;
  EXPECT_EQ(listed(mail + "Work.FLD/Projects.pvm").size(), 1u);  // an absolute path as it is
}

// Mail in Unsent needs an account to be sent with. The test first shows the refusal without one,
// then which account each way of queuing picks.
TEST_F(CliTest, ComposeAndImportQueueMailForAnAccount) {
  setUpProfile(false);
  writeFile(p.file("two.mbox"), kTwoMessages);
  CliResult r = p.run({"import-mbox", p.file("two.mbox"), "Unsent"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_TRUE(contains(r.err, "no account to send with; add one with 'parlivo-cli account add'")) << r.err;
  r = p.run({"compose", "--to", "ann@example.org", "--subject", "s"}, "text\n");
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_TRUE(contains(r.err, "no account to send with")) << r.err;
  // Both refused commands must leave nothing behind, or the mail would wait without an account to
  // send it.
  EXPECT_TRUE(listed("Unsent").empty());

  setUpProfile(true);
  {
    // The composition window's defaults: a BCC and a signature below the text.
    settings::TIniFile opts(p.home() + "PV35_Options.ini");
    // Written straight into the options file, as a user's choices in the window would be found
    // there.
    opts.writeString("Message", "DefBCC", "archive@example.org");
    opts.writeString("Signatures", "DefaultSig", "Plain");
    ASSERT_TRUE(opts.updateFile());
    settings::TIniFile sigs(p.home() + "PV35_Signatures.ini");
    // The signature is given by its file name alone. The file itself goes into the Signatures
    // folder of the data folder, as written below.
    sigs.writeString("Plain", "FileName", "plain.sig");
    ASSERT_TRUE(sigs.updateFile());
    writeFile(p.dataFolder() + "Signatures/plain.sig", "-- \nJoe\n");
  }
  writeFile(p.file("notes.txt"), "attached notes\n");
  // The input mixes CRLF and LF line ends, and the subject has quotes and a tab, to show what
  // happens to each on the way into the mailbox.
  r = p.run({"compose", "--to", "ann@example.org", "--cc", "bob@example.org", "--subject", "Say \"hi\"\tnow",
             "--attach", p.file("notes.txt")},
            "First line\r\nSecond line\n\nLast\n");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // The first line that compose prints is the key of the new message. If it printed nothing, at()
  // throws and the test fails here.
  const std::string key = linesOf(r.out).at(0);
  r = p.run({"show", "Unsent", key, "--json"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  ASSERT_EQ(linesOf(r.out).size(), 1u) << r.out;
  // Compared in escaped form, because jsonField returns the characters between the quotes as they
  // stand.
  EXPECT_EQ(jsonField(r.out, "subject"), "Say \\\"hi\\\"\\tnow");
  // CRLF has become a plain line end. After the text come an empty line, the two lines of the
  // signature and one more empty line.
  EXPECT_EQ(jsonField(r.out, "body"), "First line\\nSecond line\\n\\nLast\\n\\n-- \\nJoe\\n\\n");
  EXPECT_EQ(jsonField(r.out, "bcc"), "archive@example.org");
  EXPECT_EQ(jsonField(r.out, "account"), "Work");
  EXPECT_EQ(jsonField(r.out, "cc"), "bob@example.org");
  EXPECT_EQ(jsonField(r.out, "from"), "joe@example.org");
  // Searched for in the raw line, since jsonField reads single values and would cut a list at its
  // first comma or brace. The attachment is recorded by its path.
  EXPECT_TRUE(contains(r.out, "\"attachments\":[\"" + p.file("notes.txt") + "\"]")) << r.out;

  r = p.run({"compose", "--to", "a@example.org", "--subject", "s", "--attach", p.file("gone.pdf")}, "x\n");
  // A file that cannot be attached stops the whole command. The count of messages at the end
  // confirms that nothing was queued.
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_TRUE(contains(r.err, "no readable file '" + p.file("gone.pdf") + "' to attach")) << r.err;
  r = p.run({"compose", "--to", "a@example.org", "--subject", "s", "--account", "Play"}, "x\n");
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_TRUE(contains(r.err, "no account 'Play'")) << r.err;

  // Imported into Unsent: the default account; elsewhere only when named.
  ASSERT_EQ(p.run({"import-mbox", p.file("two.mbox"), "Unsent"}).exitCode, 0);
  ASSERT_EQ(p.run({"import-mbox", p.file("two.mbox"), "Inbox"}).exitCode, 0);
  // Added second, so Work remains the default and the imports can show which of the two accounts
  // they took.
  r = p.run({"account", "add", "Home", "--address", "j@home.example", "--pop3", "h", "--smtp", "h"}, "pw\n");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // Given in lower case, while the table below expects Home: the message records the name as the
  // account has it.
  ASSERT_EQ(p.run({"import-mbox", p.file("two.mbox"), "Trash", "--account", "home"}).exitCode, 0);
  for (const auto& [box, account] : std::vector<std::pair<std::string, std::string>>{
           {"Unsent", "Work"}, {"Inbox", ""}, {"Trash", "Home"}}) {
    for (const auto& [k, subject] : listed(box)) {
      // Leaves out the message composed above, so this loop judges the imported ones only.
      if (k == key) continue;
      EXPECT_EQ(jsonField(p.run({"show", box, k, "--json"}).out, "account"), account)
          << box << " " << subject;
    }
  }
  // The composed message and the two imported ones. Any leftover of the refused commands would
  // raise the number.
  EXPECT_EQ(listed("Unsent").size(), 3u);
}

// Uses a pseudo-terminal, where the program can prompt. What it shows arrives as one stream, so
// errors are looked for in out and not in err.
TEST_F(CliTest, OnATerminalPasswordsAreAskedWithoutEchoAndProgressIsShown) {
  setUpProfile(false);
  CliResult r = p.runOnTerminal({"account", "add", "Work", "--address", "joe@example.org", "--pop3", "h",
                                 "--smtp", "h", "--security", "none"},
                                {{"Password for the account 'Work': ", "typed secret"}});
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "typed secret")) << "the password was echoed: " << r.out;
  // The missing echo alone would not prove that the typed text was taken, so the stored account is
  // asked.
  EXPECT_EQ(jsonField(p.run({"account", "show", "Work", "--json"}).out, "password_stored"), "true");

  // The two entries of a new mailbox password must agree.
  importTwo("Inbox");
  // The prompts have to match exactly, as an answer is typed only once its prompt has appeared.
  r = p.runOnTerminal({"protect", "Inbox"}, {{"Password for the mailbox 'Inbox': ", "one"},
                                             {"Password for the mailbox 'Inbox' (again): ", "other"}});
  EXPECT_EQ(r.exitCode, 1) << r.out;
  EXPECT_TRUE(contains(r.out, "the two passwords for the mailbox 'Inbox' differ; nothing changed")) << r.out;
  // Works as if for the first time, which confirms that the failed attempt left the mailbox
  // unprotected.
  r = p.runOnTerminal({"protect", "Inbox"}, {{"Password for the mailbox 'Inbox': ", "same"},
                                             {"Password for the mailbox 'Inbox' (again): ", "same"}});
  EXPECT_EQ(r.exitCode, 0) << r.out;
  r = p.runOnTerminal({"list", "Inbox"}, {{"Password for the mailbox 'Inbox': ", "same"}});
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_TRUE(contains(r.out, "\tLunch")) << r.out;
  // A terminal shows a line end as CR and LF, so an echoed password would appear in just this
  // form.
  EXPECT_FALSE(contains(r.out, "same\r\n")) << r.out;

  // The progress line is for terminals: it is rewritten in place.
  r = p.runOnTerminal({"import-mbox", p.file("two.mbox"), "Trash"}, {});
  EXPECT_EQ(r.exitCode, 0) << r.out;
  // CR returns to the start of the line and the escape sequence clears the rest of it, so each
  // state overwrites the one before.
  EXPECT_TRUE(contains(r.out, "\r\033[K  Importing: ")) << r.out;
  EXPECT_TRUE(contains(r.out, "2 message(s) imported")) << r.out;
}

// run() starts the command in a new session without a terminal, so the password can come only from
// the file named by --password-file.
TEST_F(CliTest, ProtectedMailboxesOpenWithThePasswordFile) {
  setUpProfile(false);
  importTwo("Inbox");
  writeFile(p.file("pw"), "open sesame\n");
  // Differs from the right one by a single blank and would pass only if the comparison were lax.
  writeFile(p.file("wrong"), "open says me\n");
  CliResult r = p.run({"protect", "Inbox", "--password-file", p.file("pw")});
  ASSERT_EQ(r.exitCode, 0) << r.err;

  // Without a terminal the command must fail at once and name the option, not wait for input that
  // cannot come.
  r = p.run({"list", "Inbox"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_TRUE(
      contains(r.err, "no terminal to ask for the password of the mailbox 'Inbox'; use --password-file"))
      << r.err;
  // Here the option stands before the command and elsewhere behind it. Both places have to work.
  r = p.run({"--password-file", p.file("wrong"), "list", "Inbox"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_TRUE(contains(r.err, "cannot open the mailbox 'Inbox'")) << r.err;
  // A wrong password must not let even a part of the list through.
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(listed("Inbox", {"--password-file", p.file("pw")}).size(), 2u);
  // A missing file and a folder given by mistake are named with the reason,
  // not tried as an empty password.
  for (const auto& [given, reason] :
       {std::pair{p.file("missing"), "No such file or directory"}, std::pair{p.file(""), "Is a directory"}}) {
    // An empty name makes file() return the test's own folder, which serves as the folder given by
    // mistake.
    r = p.run({"list", "Inbox", "--password-file", given});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(contains(r.err, "cannot read the password file " + given + ": " + reason)) << r.err;
  }

  // Listing and searching every mailbox leave a locked one out and say so.
  r = p.run({"mailboxes", "--json"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(jsonField(linesOf(r.out).at(0), "protected"), "true");
  // The count is null and not 0, so a script can tell a locked mailbox from an empty one.
  EXPECT_EQ(jsonField(linesOf(r.out).at(0), "messages"), "null");
  r = p.run({"--password-file", p.file("pw"), "mailboxes", "--json"});
  EXPECT_EQ(jsonField(linesOf(r.out).at(0), "messages"), "2");
  r = p.run({"search", "report"});
  // Leaving out a locked mailbox is no failure. The hint goes to standard error, and standard
  // output keeps to real hits.
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(contains(r.err, "the mailbox 'Inbox' is protected and was not searched")) << r.err;
  EXPECT_EQ(linesOf(p.run({"search", "report", "--password-file", p.file("pw")}).out).size(), 1u);

  // Protecting twice is refused even with the right password, so it cannot serve to change the
  // password unnoticed.
  r = p.run({"protect", "Inbox", "--password-file", p.file("pw")});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_TRUE(contains(r.err, "the mailbox 'Inbox' is protected already")) << r.err;
  r = p.run({"unprotect", "Unsent"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_TRUE(contains(r.err, "the mailbox 'Unsent' is not protected")) << r.err;
  // The wrong password must leave the protection in place. The next line then removes it with the
  // right one.
  EXPECT_EQ(p.run({"unprotect", "Inbox", "--password-file", p.file("wrong")}).exitCode, 1);
  ASSERT_EQ(p.run({"unprotect", "Inbox", "--password-file", p.file("pw")}).exitCode, 0);
  // Listed without a password file this time, so both messages came through the round trip and the
  // mailbox is open again.
  EXPECT_EQ(listed("Inbox").size(), 2u);
}

}  // namespace
}  // namespace parlivo::testing
