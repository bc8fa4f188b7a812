// The help texts of parlivo-cli, in one place so that the usage, each
// command's --help and the manual page say the same.
#include <cstring>
#include <vector>

#include "app/cli_common.h"

namespace parlivo::cli {

namespace {

// Pairs a command word with the complete text of its help. Both members point to string literals,
// which live as long as the program, so an entry owns nothing and commandHelp can hand out the
// text pointer without copying.
struct Help {
  // The word alone, compared in full by commandHelp. The forms of account share the one entry
  // "account", whereas the argument table further down has a separate entry for each subcommand.
  const char* command;
  // Adjacent literals join into one string, so each line carries its own \n and its own
  // indentation. commandHelp returns the text unchanged; nothing is wrapped or filled in on the
  // way.
  const char* text;
};

// Nothing ties these texts to the parser: the options and counts that are really accepted stand in
// commandArgTable, and the short list in usageText. A new command or option therefore has to be
// entered in each of them by hand, or the help and the parser drift apart. The order of the
// entries has no effect on the lookup, but with a duplicate command the first entry would win.
constexpr Help kHelp[] = {
    {"init",
     "usage: parlivo-cli init [--data DIR]\n"
     "Sets up the profile without a window, as the first-run wizard does: the data\n"
     "folders Mail, Attachments, Signatures and Contacts are created in DIR (default\n"
     "$XDG_DATA_HOME/parlivo, that is ~/.local/share/parlivo) and written to the\n"
     "options file, and the special mailboxes are created. On a profile that is\n"
     "already set up it only creates what is missing.\n"},
    {"account",
     "usage: parlivo-cli account add NAME --address ADDRESS --pop3 HOST[:PORT] --smtp HOST[:PORT]\n"
     "                               [--security starttls|tls|none] [--pop3-security MODE]\n"
     "                               [--smtp-security MODE] [--user USER] [--smtp-auth]\n"
     "                               [--full-name TEXT] [--leave-on-server] [--default]\n"
     "       parlivo-cli account list [--json]\n"
     "       parlivo-cli account show NAME [--json]\n"
     "       parlivo-cli account password NAME\n"
     "       parlivo-cli account oauth2 NAME [--provider NAME] [--auth-url URL] [--token-url URL]\n"
     "                                  [--client-id ID] [--scope SCOPE] [--client-secret] [--off]\n"
     "       parlivo-cli account remove NAME\n"
     "       parlivo-cli account default NAME\n"
     "add:     creates the account NAME. The POP3 password is read from standard input\n"
     "         (its first line) or, on a terminal, asked without echo; it is never an\n"
     "         argument. --security applies to both servers (default starttls),\n"
     "         --pop3-security and --smtp-security to one; a port left out is the\n"
     "         usual one (110/587 starttls, 995/465 tls, 110/25 none). --user\n"
     "         defaults to ADDRESS. --smtp-auth signs in to the SMTP server with the\n"
     "         POP3 user and password. The first account, or one added with\n"
     "         --default, becomes the default account. With --oauth2 no password is\n"
     "         asked: the account signs in with its provider (see oauth2).\n"
     "list:    one line per account: name, address, \"default\" or \"-\", \"checked\" or\n"
     "         \"not-checked\" (left out of checks of all accounts).\n"
     "show:    the settings of one account; passwords are never shown.\n"
     "password: stores a new POP3 password, read as for add.\n"
     "oauth2:  makes the account sign in with OAuth2 instead of a password, with a\n"
     "         provider preset (--provider) or, for --provider Custom (the default),\n"
     "         the provider's https addresses, client ID and scope. --client-secret\n"
     "         reads the client's secret as a password is read. --off goes back to\n"
     "         the password. Then run 'parlivo-cli authorize NAME'.\n"
     "remove:  deletes the account.\n"
     "default: makes NAME the account new mail is sent with.\n"},
    {"add-account",
     "usage: parlivo-cli add-account ADDRESS [--name NAME] [--full-name TEXT] [--yes]\n"
     "                               [--pop3 HOST[:PORT]] [--smtp HOST[:PORT]]\n"
     "                               [--pop3-security MODE] [--smtp-security MODE]\n"
     "                               [--user USER] [--leave-on-server] [--default]\n"
     "Finds the servers of ADDRESS and adds an account for it (named NAME, default\n"
     "ADDRESS): the provider table, the provider's configuration document over\n"
     "HTTPS (then HTTP), DNS SRV records, and last servers that answer under the\n"
     "usual names. It prints what it found and how sure that is, and asks on the\n"
     "terminal before it uses them. --yes accepts settings from a protected source\n"
     "(the table or HTTPS) without asking; the others always need a yes on the\n"
     "terminal, unless --pop3 and --smtp give the servers. The options change what\n"
     "was found. The password is read as for 'account add', after the\n"
     "confirmation; nothing is sent to a server. -v lists every step.\n"},
    {"check-mail",
     "usage: parlivo-cli check-mail [--account NAME]\n"
     "Fetches new mail from every account that is checked, or from the one named,\n"
     "and files it by the incoming rules.\n"},
    {"send-unsent",
     "usage: parlivo-cli send-unsent\n"
     "Sends every message waiting in Unsent through its account's SMTP server and\n"
     "files the sent copies by the outgoing rules (Sent Items by default).\n"},
    {"list",
     "usage: parlivo-cli list MAILBOX [--json]\n"
     "One line per message, oldest first: KEY, date (empty when the message has\n"
     "none), \"read\" or \"unread\", sender and subject, separated by tabs. --json:\n"
     "one object per line with the fields key, date, read, from, subject,\n"
     "attachments (true or false).\n"},
    {"show",
     "usage: parlivo-cli show MAILBOX KEY [--json]\n"
     "Prints one message: its header fields, its attachments and its text.\n"
     "--json: one object with key, date, read, from, to, cc, bcc, subject, account,\n"
     "attachments (a list of files) and body (the text).\n"},
    {"mailboxes",
     "usage: parlivo-cli mailboxes [--json]\n"
     "The folder tree: one line per mailbox and folder, indented by depth, with the\n"
     "number of messages and of unread ones. A protected mailbox is counted only\n"
     "when its password is given (--password-file, or typed on a terminal).\n"
     "--json: one object per line with name (as the other commands take it), path,\n"
     "kind (\"mailbox\" or \"folder\"), depth, messages, unread, protected.\n"},
    {"mark",
     "usage: parlivo-cli mark MAILBOX KEY read|unread\n"
     "Marks a message as read or unread.\n"},
    {"move",
     "usage: parlivo-cli move MAILBOX KEY TARGET\n"
     "Moves a message into the mailbox TARGET.\n"},
    {"delete",
     "usage: parlivo-cli delete MAILBOX KEY\n"
     "Moves a message to Trash; a message in Trash is deleted for good.\n"},
    {"search",
     "usage: parlivo-cli search TEXT [--mailbox MAILBOX] [--in subject,from,body] [--case] [--json]\n"
     "Finds the messages that contain TEXT, as the Find window does: in every\n"
     "mailbox of the tree, or the one named; in the subject unless --in names other\n"
     "fields; letters A to Z compared without regard to case unless --case.\n"
     "One line per message: mailbox, KEY, date, sender, subject. --json: one object\n"
     "per line with mailbox, key, date, from, subject, matches (fields matched).\n"},
    {"compose",
     "usage: parlivo-cli compose --to ADDRESSES --subject TEXT [--cc ADDRESSES] [--bcc ADDRESSES]\n"
     "                           [--attach FILE]... [--account NAME]\n"
     "Puts a new message into Unsent, with its text read from standard input, for\n"
     "the account named or else the default account. As in the composition window,\n"
     "the default BCC applies and the account's (or the default) signature goes\n"
     "below the text. send-unsent sends it. Prints the message's KEY.\n"},
    {"import-mbox",
     "usage: parlivo-cli import-mbox FILE MAILBOX [--account NAME]\n"
     "Imports the messages of an mbox file into a mailbox. --account gives the\n"
     "imported messages that account; messages imported into Unsent without one get\n"
     "the default account, so that send-unsent can send them.\n"},
    {"export-mbox",
     "usage: parlivo-cli export-mbox MAILBOX FILE\n"
     "Writes the messages of a mailbox to an mbox file.\n"},
    {"import-vcard",
     "usage: parlivo-cli import-vcard FILE [GROUP]\n"
     "Imports the cards of a vCard (3.0 or 4.0) file into a contact group (default:\n"
     "the Contacts group). Fields a contact has no place for go into its notes.\n"},
    {"export-vcard",
     "usage: parlivo-cli export-vcard GROUP FILE\n"
     "Writes the contacts of a group to a vCard 4.0 file.\n"},
    {"authorize",
     "usage: parlivo-cli authorize ACCOUNT [--no-browser] [--timeout SECONDS]\n"
     "Signs an OAuth2 account in with its provider: prints the address to open,\n"
     "opens it in the browser when there is a display (not with --no-browser),\n"
     "and waits (default 300 seconds) for the provider to send the browser back\n"
     "to Parlivo on 127.0.0.1. The refresh token is stored protected like a\n"
     "password; check-mail and send-unsent then renew access by themselves and\n"
     "say when a new authorize is needed.\n"},
    {"trust-certificate",
     "usage: parlivo-cli trust-certificate ACCOUNT FINGERPRINT\n"
     "Trusts a server certificate for an account's TLS connections. FINGERPRINT is\n"
     "the SHA-256 fingerprint that check-mail or send-unsent printed when they\n"
     "refused the certificate; check it before you trust it.\n"},
    {"protect",
     "usage: parlivo-cli protect MAILBOX [--password-file FILE]\n"
     "Protects a mailbox with a password, read from FILE (its first line) or typed\n"
     "twice on a terminal.\n"},
    {"unprotect",
     "usage: parlivo-cli unprotect MAILBOX [--password-file FILE]\n"
     "Removes the password of a protected mailbox; its current password is read\n"
     "from FILE or typed on a terminal.\n"},
    {"paths",
     "usage: parlivo-cli paths\n"
     "Prints the profile folder and the data folders in use.\n"},
};

}  // namespace

namespace {

// What parseCommandArgs needs to check one command line: the options it may contain and how many
// other arguments. Rules that go beyond this, such as compose requiring --to and --subject, are
// left to the command functions.
struct CommandArgs {
  const char* command;  // "account add" for a subcommand
  // In the entries below, the first flag is true for options that the help shows with a value,
  // such as --data DIR, and false for bare switches such as --json. The second is true only for
  // --attach, the one option the help shows as repeatable.
  std::vector<OptionDef> options;
  // Lowest and highest number of arguments that are not options, handed to parseArgs. For
  // import-vcard they are 1 and 2, FILE with an optional GROUP. A subcommand is not counted:
  // "account show NAME" has 1 and 1. The command functions index positional without checking its
  // size, so lowering a minimum here means changing them too.
  size_t minPositional, maxPositional;
};

// Builds the table on the first call and keeps it until the program ends. It is never changed
// afterwards, so the reference returned here and the pointers findCommandArgs takes into it stay
// valid for its callers.
const std::vector<CommandArgs>& commandArgTable() {
  // One definition shared by the commands that offer --json, so they cannot differ in its spelling
  // or flags. It has to come before the table, whose initializer copies it.
  static const OptionDef json{"--json", false, false};
  // Each entry reads command, options, minimum, maximum. {"mark", {}, 3, 3}, for example, accepts
  // no options of its own and wants exactly MAILBOX, KEY and the state. The lookup goes by name,
  // so the order of the entries is free.
  static const std::vector<CommandArgs> table = {
      {"init", {{"--data", true, false}}, 0, 0},
      {"account add",
       {{"--address", true, false},
        {"--pop3", true, false},
        {"--smtp", true, false},
        {"--security", true, false},
        {"--pop3-security", true, false},
        {"--smtp-security", true, false},
        {"--user", true, false},
        {"--smtp-auth", false, false},
        {"--full-name", true, false},
        {"--leave-on-server", false, false},
        {"--default", false, false},
        {"--oauth2", false, false}},
       1,
       1},
      {"account oauth2",
       {{"--provider", true, false},
        {"--auth-url", true, false},
        {"--token-url", true, false},
        {"--client-id", true, false},
        {"--scope", true, false},
        {"--client-secret", false, false},
        {"--off", false, false}},
       1,
       1},
      {"authorize", {{"--no-browser", false, false}, {"--timeout", true, false}}, 1, 1},
      {"add-account",
       {{"--name", true, false},
        {"--full-name", true, false},
        {"--yes", false, false},
        {"--pop3", true, false},
        {"--smtp", true, false},
        {"--pop3-security", true, false},
        {"--smtp-security", true, false},
        {"--user", true, false},
        {"--leave-on-server", false, false},
        {"--default", false, false}},
       1,
       1},
      {"account list", {json}, 0, 0},
      {"account show", {json}, 1, 1},
      {"account password", {}, 1, 1},
      {"account remove", {}, 1, 1},
      {"account default", {}, 1, 1},
      {"check-mail", {{"--account", true, false}}, 0, 0},
      {"send-unsent", {}, 0, 0},
      {"list", {json}, 1, 1},
      {"show", {json}, 2, 2},
      {"mailboxes", {json}, 0, 0},
      {"mark", {}, 3, 3},
      {"move", {}, 3, 3},
      {"delete", {}, 2, 2},
      {"search", {{"--mailbox", true, false}, {"--in", true, false}, {"--case", false, false}, json}, 1, 1},
      {"compose",
       {{"--to", true, false},
        {"--cc", true, false},
        {"--bcc", true, false},
        {"--subject", true, false},
        {"--attach", true, true},
        {"--account", true, false}},
       0,
       0},
      {"import-mbox", {{"--account", true, false}}, 2, 2},
      {"export-mbox", {}, 2, 2},
      {"import-vcard", {}, 1, 2},
      {"export-vcard", {}, 2, 2},
      {"trust-certificate", {}, 2, 2},
      {"protect", {}, 1, 1},
      {"unprotect", {}, 1, 1},
      {"paths", {}, 0, 0},
  };
  return table;
}

// Searches the table from the front for an exact, case-sensitive match; with so few entries a
// linear search is enough. The result points into the static table and must not be freed. It is
// null for an unknown name, which callers have to test before they use it.
const CommandArgs* findCommandArgs(const std::string& name) {
  // The loop variable must stay a reference: with a copy, the address returned would be that of a
  // local that is gone after the return.
  for (const auto& s : commandArgTable())
    if (name == s.command) return &s;
  return nullptr;
}

}  // namespace

// The word "account" needs its own test because the table holds it only together with a
// subcommand, as in "account add". This says nothing about whether a valid subcommand follows;
// parseCommandArgs finds that out.
bool knownCommand(const std::string& command) { return command == "account" || findCommandArgs(command); }

// Looks up the command's entry and lets parseArgs do the actual parsing against it. args holds
// what follows the command word. A missing or unknown subcommand and an unknown command end in a
// UsageError, so a caller that gets a result knows the entry existed.
ParsedArgs parseCommandArgs(const std::string& command, const std::vector<std::string>& args) {
  if (command == "account") {
    // Has to come before args[0] is read below, which would be undefined on an empty vector. The
    // names in the message are written out by hand and need updating with the table.
    if (args.empty())
      throw UsageError("missing subcommand (add, list, show, password, oauth2, remove or default)");
    // The key is both words joined by one blank, as the table spells them. For the arguments add,
    // Work, --default it is "account add", and Work and --default remain for parseArgs.
    const CommandArgs* entry = findCommandArgs("account " + args[0]);
    if (!entry) throw UsageError("unknown subcommand '" + args[0] + "'");
    // Only the part after the subcommand is passed on, so that positional[0] is the account's name
    // and the limits in the table count from there.
    ParsedArgs p = parseArgs(std::vector<std::string>(args.begin() + 1, args.end()), entry->options,
                             entry->minPositional, entry->maxPositional);
    // Records which subcommand was parsed, so that the caller need not look at args again. Only
    // this branch sets it; for other commands it stays as parseArgs left it.
    p.sub = args[0];
    return p;
  }
  const CommandArgs* entry = findCommandArgs(command);
  // The command functions pass their own fixed names, such as "list", so for them this is reached
  // only when a command lacks its table entry.
  if (!entry) throw UsageError("unknown command");
  return parseArgs(args, entry->options, entry->minPositional, entry->maxPositional);
}

// Returns a single string literal, joined from the pieces below; the caller must not free it. The
// columns are aligned with blanks by hand, and the exit statuses at the end are plain text that
// has to be kept in step with the codes the program returns.
const char* usageText() {
  return "usage: parlivo-cli [-v] [--password-file FILE] COMMAND [ARGS]\n"
         "  init [--data DIR]                 set up a new profile without a window\n"
         "  account add|list|show|password|remove|default ...   manage the mail accounts\n"
         "  authorize ACCOUNT                 sign an OAuth2 account in with its provider\n"
         "  add-account ADDRESS [--yes]       add an account, its servers found from the address\n"
         "  check-mail [--account NAME]       fetch new mail (all checked accounts, or one)\n"
         "  send-unsent                       send every message waiting in Unsent\n"
         "  compose --to A --subject S ...    put a new message (text on stdin) into Unsent\n"
         "  mailboxes [--json]                the folder tree with message and unread counts\n"
         "  list MAILBOX [--json]             list the messages of a mailbox (e.g. Inbox, \"Sent Items\")\n"
         "  show MAILBOX KEY [--json]         print one message\n"
         "  search TEXT [--mailbox M] [--in subject,from,body] [--json]   find messages\n"
         "  mark MAILBOX KEY read|unread      mark a message\n"
         "  move MAILBOX KEY TARGET           move a message to another mailbox\n"
         "  delete MAILBOX KEY                move a message to Trash (from Trash: delete it)\n"
         "  import-mbox FILE MAILBOX [--account NAME]   import an mbox file into a mailbox\n"
         "  export-mbox MAILBOX FILE          write the messages of a mailbox to an mbox file\n"
         "  import-vcard FILE [GROUP]         import the cards of a vCard file into a contact group\n"
         "  export-vcard GROUP FILE           write a contact group to a vCard (4.0) file\n"
         "  trust-certificate ACCOUNT FINGERPRINT   trust a server certificate for an account (SHA-256)\n"
         "  protect MAILBOX                   protect a mailbox with a password\n"
         "  unprotect MAILBOX                 remove a mailbox's password\n"
         "  paths                             print the profile folder and the data folders in use\n"
         "Options: -v prints the communications log; --password-file FILE gives the password\n"
         "of protected mailboxes (else it is asked on the terminal).\n"
         "'parlivo-cli COMMAND --help' describes a command.\n"
         "Exit status: 0 success, 1 failure, 2 wrong usage, 3 profile in use by Parlivo.\n";
}

// Finds the help by the command word alone: "account" has a text, while "account add" gives null,
// as does any name that is not in kHelp. The caller must test for null before printing.
const char* commandHelp(const std::string& command) {
  // The comparison is by content, since command is a std::string; two plain char pointers would be
  // compared by address.
  for (const auto& h : kHelp)
    if (command == h.command) return h.text;
  return nullptr;
}

}  // namespace parlivo::cli
