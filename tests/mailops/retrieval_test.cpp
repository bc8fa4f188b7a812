// The retrieval session against a scripted POP3 server, for what a real
// server will not do: refusals, drops, lies about counts, foreign replies,
// malformed identifiers, failing disks. Each case checks the whole outcome
// of one check (records stored, popUIDL.dat, the commands sent, the error
// texts, what is left on the server) and then that a second and a third
// check fetch exactly the messages the first one left, once.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <deque>
#include <filesystem>
#include <functional>

#include "core/mailops/data_main_store.h"
#include "core/mailops/get_mail_session.h"
#include "core/rules/incoming_rules.h"
#include "core/settings/ini_file.h"
#include "core/settings/protected_value.h"
#include "core/shell/locations.h"
#include "core/shell/logs.h"
#include "core/store/data_main.h"
#include "core/store/pv3_message.h"
#include "core/store/qdb_engine.h"
#include "core/store/qdb_file.h"
#include "core/util/write_fault.h"
#include "tests/support/recorded_errors.h"
#include "tests/support/recording_get_mail_view.h"
#include "tests/support/scripted_pop3.h"
#include "tests/support/session_fakes.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_context.h"

namespace fs = std::filesystem;
using namespace parlivo;
using parlivo::testing::Pop3Faults;
using parlivo::testing::Pop3Message;
using parlivo::testing::QueueTimers;
using parlivo::testing::RecordedErrors;
using parlivo::testing::ScriptedPop3;

namespace {

using View = parlivo::testing::RecordingGetMailView;

std::string text(int i, const std::string& extraHeaders = "", const std::string& body = "") {
  return "From: ann@example.org\r\nTo: joe@example.org\r\nSubject: s" + std::to_string(i) +
         "\r\nMessage-ID: <" + std::to_string(i) + "@example.org>\r\n" + extraHeaders + "\r\n" +
         (body.empty() ? "body " + std::to_string(i) + "\r\n" : body);
}

std::string withAttachment(int i, const std::string& name) {
  return text(i, "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"b1\"\r\n",
              "--b1\r\nContent-Type: text/plain\r\n\r\nSee attached.\r\n--b1\r\nContent-Type: "
              "application/octet-stream; "
              "name=\"" +
                  name +
                  "\"\r\nContent-Transfer-Encoding: base64\r\nContent-Disposition: attachment; "
                  "filename=\"" +
                  name + "\"\r\n\r\nJVBERi0xLjQK\r\n--b1--\r\n");
}

std::vector<Pop3Message> five() {
  std::vector<Pop3Message> out;
  for (int i = 1; i <= 5; ++i) out.push_back({"U" + std::to_string(i), text(i)});
  return out;
}

class Fixture;

struct Case {
  const char* name;
  bool leave;
  std::function<std::vector<Pop3Message>()> messages;
  Pop3Faults faults;
  // Expected after the first check ("{P}" stands for the profile folder).
  std::vector<std::string> stored;  // Inbox subjects, sorted, duplicates kept
  std::string uidlFile;
  std::string dialogue;  // the connection's commands, " | " between them
  std::vector<std::string> errors;
  std::vector<std::string> dialogs;
  std::vector<std::string> left;  // identifiers on the server afterwards
  // Optional: set-up before the first check (its faults stay for that check
  // only) and assertions of its own.
  std::function<void(Fixture&)> before = {};
  std::function<void(Fixture&)> after = {};
  bool faultsStay = false;  // the server keeps them for the later checks
};

class Fixture {
 public:
  Fixture() {
    fs::create_directories(profile.path() + "Mail");
    fs::create_directories(profile.path() + "Attachments");
    settings::TIniFile opts(profile.file("PV35_Options.ini"));
    opts.writeString("Locations", "Mail", profile.path() + "Mail/");
    opts.writeString("Locations", "Attachments", profile.path() + "Attachments/");
    opts.writeInteger("Options", "Advanced_NetTimeout", 5);
    opts.updateFile();
    shell::setUserKeyPath(profile.file("xdg/parlivo/user.key"));
    shell::loadPaths(profile.path());
    context.paths = shell::profilePaths(profile.path());
  }
  ~Fixture() {
    data.CloseAllMailboxes();
    shell::setUserKeyPath("");
  }
  void account(int port, bool leave) {
    settings::TIniFile acc(shell::paths().AccountsFile);
    acc.writeString("Work", "POP3Server", "127.0.0.1");
    acc.writeInteger("Work", "POP3Port", port);
    acc.writeString("Work", "UserID", "joe");
    acc.writeString("Work", "Password", shell::ScrambleText("pw"));
    acc.writeBool("Work", "LeaveMailOnServer", leave);
    acc.updateFile();
  }
  int check(const std::vector<std::string>& numbers = {}, const std::string& account = "") {
    view = View();
    dialogs.shown.clear();
    mailops::DataMainStore store(data);
    mailops::TGetMailSession session(view, timers, store, nullptr, context.context);
    if (stopAtMessage > 0) {
      const std::string at = "Retrieving message #" + std::to_string(stopAtMessage);
      view.onLog = [&session, at](const std::string& t) {
        if (t == at) session.Stop();
      };
    }
    session.BeginMailCheck(account, numbers);
    timers.runAll();
    EXPECT_TRUE(session.finished());
    EXPECT_TRUE(session.closeRequested());
    stopAtMessage = 0;
    return session.newMessageCount();
  }
  std::vector<store::cPV3Message> inbox() {
    std::vector<store::cPV3Message> out;
    store::TQDB* db = nullptr;
    if (!fs::exists(shell::paths().MailFolder + "Inbox.pvm")) return out;
    if (!data.OpenMailbox(shell::paths().MailFolder + "Inbox.pvm", "test", db)) return out;
    std::vector<std::string> keys;
    db->GetKeys(keys);
    for (const auto& k : keys) {
      store::cPV3Message m;
      if (data.FetchMessage(*db, k, -1, true, m)) out.push_back(m);
    }
    data.ReleaseMailbox(db, false);
    return out;
  }
  std::vector<std::string> subjects() {
    std::vector<std::string> out;
    for (const auto& m : inbox()) out.push_back(m.Subject);
    std::sort(out.begin(), out.end());
    return out;
  }
  std::string uidlFile() {
    const std::string& path = shell::paths().PopUidlFile;
    return fs::is_regular_file(path) ? parlivo::testing::readFile(path) : "";
  }
  std::string attachments() const { return profile.path() + "Attachments/"; }

  parlivo::testing::TempDir profile;
  RecordedErrors dialogs{RecordedErrors::Path::ThroughErrorsLog};
  parlivo::testing::TestContext context{profile.path(), dialogs};
  store::TDataMain data{&dialogs};
  View view;
  QueueTimers timers;
  int stopAtMessage = 0;
};

std::string fill(std::string s, const std::string& profile) {
  for (size_t p; (p = s.find("{P}")) != std::string::npos;) s.replace(p, 3, profile);
  return s;
}

std::string dialogueOf(const std::vector<int>& retrieved, const std::vector<int>& deleted, int listed,
                       bool quit, bool uidl = true) {
  std::string out = "USER joe | PASS | CAPA | STAT";
  for (int n = 1; n <= listed; ++n) {
    out += " | LIST " + std::to_string(n);
    if (uidl) out += " | UIDL " + std::to_string(n);
    if (std::count(retrieved.begin(), retrieved.end(), n)) out += " | RETR " + std::to_string(n);
    if (std::count(deleted.begin(), deleted.end(), n)) out += " | DELE " + std::to_string(n);
  }
  return out + (quit ? " | QUIT" : "");
}

const std::string kPipelining = "+OK\r\nUIDL\r\nPIPELINING\r\n.\r\n";

std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

const std::vector<std::string> kAll = {"s1", "s2", "s3", "s4", "s5"};
const std::vector<std::string> kAllIds = {"U1", "U2", "U3", "U4", "U5"};

class Retrieval : public ::testing::TestWithParam<Case> {};

TEST_P(Retrieval, WholeOutcomeThenTheNextChecksFetchWhatWasLeftOnce) {
  const Case& c = GetParam();
  Fixture f;
  ScriptedPop3 server(c.messages(), c.faults);
  f.account(server.port(), c.leave);
  if (c.before) c.before(f);
  f.check();
  util::setWriteFaultHook({});
  store::setFaultHook({});
  server.idle();
  EXPECT_EQ(f.subjects(), c.stored);
  EXPECT_EQ(f.uidlFile(), c.uidlFile);
  EXPECT_EQ(server.lastDialogue(), c.dialogue);
  EXPECT_EQ(f.view.errors, c.errors);
  std::vector<std::string> dialogs;
  for (const auto& d : c.dialogs) dialogs.push_back(fill(d, f.profile.path()));
  EXPECT_EQ(f.dialogs.shown, dialogs);
  EXPECT_EQ(server.remaining(), c.left);
  if (c.after) c.after(f);

  // The server behaves from now on: two more checks store each message
  // exactly once, and the last one finds nothing new.
  if (!c.faultsStay) server.setFaults({});
  f.check();
  EXPECT_TRUE(f.view.errors.empty()) << f.view.errors.front();
  EXPECT_EQ(f.check(), 0);
  EXPECT_TRUE(f.view.errors.empty()) << f.view.errors.front();
  server.idle();
  std::vector<std::string> all;
  for (const auto& m : c.messages()) all.push_back(fs::path(m.uid).string());
  std::vector<std::string> subjects = f.subjects();
  std::vector<std::string> distinct = subjects;
  distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
  EXPECT_EQ(subjects, distinct) << "a message was stored twice";
  EXPECT_EQ(subjects.size(), c.messages().size());
  EXPECT_EQ(server.remaining(), c.leave ? all : std::vector<std::string>{});
  // Nothing stays pending, and no attachment file is left that no record names.
  EXPECT_EQ(parlivo::testing::readFile(mailops::TGetMailSession::journalPath()), "");
  std::set<std::string> named;
  for (const auto& m : f.inbox())
    for (const auto& a : m.Attachments) named.insert(a);
  for (const auto& e : fs::directory_iterator(f.attachments()))
    EXPECT_TRUE(named.count(e.path().string())) << "orphan " << e.path();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Retrieval,
    ::testing::Values(
        // A refused RETR skips that message; the walk goes on to QUIT.
        Case{"RetrRefusedOnce",
             false,
             five,
             {.refuseRetr = {{"U3", 1}}},
             {"s1", "s2", "s4", "s5"},
             "",
             dialogueOf({1, 2, 3, 4, 5}, {1, 2, 4, 5}, 5, true),
             {"(Work) Error #2004: cannot read that one now"},
             {},
             {"U3"}},
        Case{"RetrRefusedOnceLeavingMail",
             true,
             five,
             {.refuseRetr = {{"U3", 1}}},
             {"s1", "s2", "s4", "s5"},
             "U1\r\nU2\r\nU4\r\nU5\r\n",
             dialogueOf({1, 2, 3, 4, 5}, {}, 5, true),
             {"(Work) Error #2004: cannot read that one now"},
             {},
             kAllIds},
        // No QUIT: what was stored is kept as "stored, deletion pending"; the
        // next check deletes it on the server without storing it again.
        Case{"DropMidRetr",
             false,
             five,
             {.dropInRetr = {{"U3", 1}}},
             {"s1", "s2"},
             "",
             dialogueOf({1, 2, 3}, {1, 2}, 3, false),
             {"(Work) Error #2004: The server closed the connection"},
             {},
             kAllIds,
             {},
             [](Fixture&) {
               EXPECT_EQ(parlivo::testing::readFile(mailops::TGetMailSession::journalPath()),
                         "P\tWork\tU1\nP\tWork\tU2\n");
             }},
        Case{"DropMidRetrLeavingMail",
             true,
             five,
             {.dropInRetr = {{"U3", 1}}},
             {"s1", "s2"},
             "U1\r\nU2\r\n",
             dialogueOf({1, 2, 3}, {}, 3, false),
             {"(Work) Error #2004: The server closed the connection"},
             {},
             kAllIds},
        // LIST and UIDL as one group (PIPELINING offered): the same walk;
        // a close inside the third group leaves message 3 unknown and the
        // two stored ones pending, as a drop in a RETR does.
        Case{"PipelinedGroups",
             false,
             five,
             {.rawReply = {{"CAPA", kPipelining}}},
             kAll,
             "",
             dialogueOf({1, 2, 3, 4, 5}, {1, 2, 3, 4, 5}, 5, true),
             {},
             {},
             {}},
        Case{"PipelinedGroupDropped",
             false,
             five,
             {.rawReply = {{"CAPA", kPipelining}}, .closeAt = {"UIDL 3"}},
             {"s1", "s2"},
             "",
             dialogueOf({1, 2}, {1, 2}, 2, false) + " | LIST 3 | UIDL 3",
             {"(Work) Error #10060: The server closed the connection"},
             {},
             kAllIds,
             {},
             [](Fixture&) {
               EXPECT_EQ(parlivo::testing::readFile(mailops::TGetMailSession::journalPath()),
                         "P\tWork\tU1\nP\tWork\tU2\n");
             }},
        // Stop after UIDL 3, before its RETR: message 3 stays unknown.
        Case{"StopBetweenUidlAndRetr",
             true,
             five,
             {},
             {"s1", "s2"},
             "U1\r\nU2\r\n",
             "USER joe | PASS | CAPA | STAT | LIST 1 | UIDL 1 | RETR 1 | LIST 2 | UIDL 2 | RETR 2 | LIST 3 | "
             "UIDL 3 | QUIT",
             {},
             {},
             kAllIds,
             [](Fixture& f) { f.stopAtMessage = 3; }},
        // A failed attachment save: that message is neither stored nor
        // deleted nor known; the others are.
        Case{"AttachmentSaveFails",
             false,
             [] {
               auto m = five();
               m[1].text = withAttachment(2, "report.pdf");
               return m;
             },
             {},
             {"s1", "s3", "s4", "s5"},
             "",
             dialogueOf({1, 2, 3, 4, 5}, {1, 3, 4, 5}, 5, true),
             {},
             {"'Cannot create file \"{P}Attachments/report.pdf\". No space left on device' has occured while "
              "saving "
              "an attachment to {P}Attachments/report.pdf"},
             {"U2"},
             [](Fixture& f) {
               const std::string folder = f.attachments();
               util::setWriteFaultHook([folder](util::WriteStep step, const std::string& path) {
                 return step == util::WriteStep::Write && path.rfind(folder, 0) == 0 ? ENOSPC : 0;
               });
             },
             [](Fixture& f) { EXPECT_TRUE(fs::is_empty(f.attachments())); }},
        // The attachment files cannot be made durable before the commit:
        // the whole batch is given up, no QUIT.
        Case{"AttachmentSyncFails",
             false,
             [] {
               auto m = five();
               m[1].text = withAttachment(2, "report.pdf");
               return m;
             },
             {},
             {},
             "",
             dialogueOf({1, 2, 3, 4, 5}, {1, 2, 3, 4, 5}, 5, false),
             {"(Work) The attachment files could not be written to disk: Input/output error",
              "(Work) The fetched messages could not be saved; they were left on the server."},
             {},
             kAllIds,
             [](Fixture& f) {
               const std::string folder = f.attachments();
               util::setWriteFaultHook([folder](util::WriteStep step, const std::string& path) {
                 return step == util::WriteStep::Sync && path.rfind(folder, 0) == 0 ? EIO : 0;
               });
             },
             [](Fixture& f) { EXPECT_TRUE(fs::is_empty(f.attachments())); }},
        // The mailbox cannot be committed before QUIT: no QUIT, the mail
        // stays on the server, nothing is known or kept.
        Case{"MailboxCheckpointFails",
             true,
             five,
             {},
             {},
             "",
             dialogueOf({1, 2, 3, 4, 5}, {}, 5, false),
             {"(Work) The fetched messages could not be saved; they were left on the server."},
             {"'The drive you are trying to access is not ready' has occured while saving the mailbox "
              "{P}Mail/Inbox.pvm.",
              "Error finalizing QDB\rThe drive you are trying to access is not ready"},
             kAllIds,
             [](Fixture& f) {
               store::TQDB* db = nullptr;  // the mailbox exists; its commits fail
               ASSERT_TRUE(f.data.OpenMailbox(shell::paths().MailFolder + "Inbox.pvm", "test", db));
               f.data.ReleaseMailbox(db, true);
               store::setFaultHook([](store::QdbFileOp op, const std::string& path) {
                 return op == store::QdbFileOp::Sync && path.find("Inbox.pvm") != std::string::npos ? EIO : 0;
               });
             }},
        // The retrieval journal cannot be written: as with the mailbox.
        Case{"JournalWriteFails",
             false,
             [] {
               auto m = five();
               return std::vector<Pop3Message>(m.begin(), m.begin() + 2);
             },
             {},
             {},
             "",
             dialogueOf({1, 2}, {1, 2}, 2, false),
             {"(Work) The fetched messages could not be saved; they were left on the server."},
             {"'cannot replace {P}popPending.dat: Is a directory' has occured while saving the retrieval "
              "journal "
              "{P}popPending.dat"},
             {"U1", "U2"},
             [](Fixture& f) { fs::create_directories(f.profile.path() + "popPending.dat/in-the-way"); },
             [](Fixture& f) { fs::remove_all(f.profile.path() + "popPending.dat"); }},
        // popUIDL.dat cannot be put in place after the mailbox commit: no
        // QUIT; the stored messages are pending, so the next check stores
        // nothing twice.
        Case{"UidlFileWriteFails",
             true,
             [] {
               auto m = five();
               return std::vector<Pop3Message>(m.begin(), m.begin() + 2);
             },
             {},
             {"s1", "s2"},
             "",
             dialogueOf({1, 2}, {}, 2, false),
             {"(Work) The fetched messages could not be saved; they were left on the server."},
             // (tried again when the window closes)
             {"'cannot replace {P}popUIDL.dat: Is a directory' has occured while saving the UIDL to file "
              "{P}popUIDL.dat",
              "'cannot replace {P}popUIDL.dat: Is a directory' has occured while saving the UIDL to file "
              "{P}popUIDL.dat"},
             {"U1", "U2"},
             [](Fixture& f) {
               const std::string in = f.profile.path() + "popUIDL.dat/in-the-way";
               mailops::setRetrievalStopHook([in](const char* point) {
                 if (std::string(point) == "before-commit") fs::create_directories(in);
               });
             },
             [](Fixture& f) {
               mailops::setRetrievalStopHook({});
               fs::remove_all(f.profile.path() + "popUIDL.dat");
               EXPECT_EQ(parlivo::testing::readFile(mailops::TGetMailSession::journalPath()),
                         "P\tWork\tU1\nP\tWork\tU2\n");
             }},
        // A server without UIDL is asked once; the messages are fetched
        // and deleted as before.
        Case{"ServerWithoutUidl",
             false,
             five,
             {.noUidl = true},
             kAll,
             "",
             "USER joe | PASS | CAPA | STAT | LIST 1 | UIDL 1 | RETR 1 | DELE 1 | LIST 2 | RETR 2 | DELE 2 | "
             "LIST 3 | RETR 3 | "
             "DELE 3 | LIST 4 | RETR 4 | DELE 4 | LIST 5 | RETR 5 | DELE 5 | QUIT",
             {},
             {},
             {}},
        // A message the parser cannot read is stored as it came.
        Case{"UnreadableMessageIsStoredAsItCame",
             false,
             [] {
               auto m = five();
               m[2].text = "From: ann@example.org\r\n\r\nbegin 644 x.txt\r\n#0V%T\r\n~~~~\r\nend\r\n";
               return m;
             },
             {},
             {"(message could not be read)", "s1", "s2", "s4", "s5"},
             "",
             dialogueOf({1, 2, 3, 4, 5}, {1, 2, 3, 4, 5}, 5, true),
             {},
             {},
             {}},
        // A line over the 1 MB limit is split, not refused.
        Case{"LineOver1MB",
             false,
             [] {
               auto m = five();
               m[1].text = text(2, "", std::string(1500000, 'z') + "\r\n");
               return m;
             },
             {},
             kAll,
             "",
             dialogueOf({1, 2, 3, 4, 5}, {1, 2, 3, 4, 5}, 5, true),
             {},
             {},
             {},
             {},
             [](Fixture& f) {
               for (const auto& m : f.inbox())
                 if (m.Subject == "s2") {
                   EXPECT_EQ(m.BodyLines.size(), 2u);
                 }
             }},
        // A claimed count the listing contradicts: an error naming the reply,
        // no table of two billion entries.
        Case{"StatClaims2147483647",
             false,
             [] {
               auto m = five();
               return std::vector<Pop3Message>(m.begin(), m.begin() + 2);
             },
             {.stat = "+OK 2147483647 0\r\n"},
             {"s1", "s2"},
             "",
             dialogueOf({1, 2}, {1, 2}, 2, false) + " | LIST 3 | QUIT",
             {"(Work) The server claimed 2147483647 messages but does not list message #3: \"-ERR no such "
              "message\""},
             {},
             {}},
        Case{"StatAnsweredInAnotherProtocol",
             false,
             five,
             {.rawReply = {{"STAT", "* OK hello\r\n"}}},
             {},
             "",
             "USER joe | PASS | CAPA | STAT",
             {"(Work) Error #2007: The server's reply is not POP3: \"* OK hello\"",
              "The server's reply is not POP3: \"* OK hello\""},
             {},
             kAllIds},
        // UIDL answered with a listing of many lines for one message.
        Case{"UidlListingForOneMessage",
             false,
             five,
             {.rawReply = {{"UIDL 1", "+OK\r\n1 junk\r\n2 junk\r\n.\r\n"}}},
             {},
             "",
             "USER joe | PASS | CAPA | STAT | LIST 1 | UIDL 1 | RETR 1",
             {"(Work) Error #2007: The server's reply is not POP3: \"1 junk\""},
             {},
             kAllIds},
        // Identifiers RFC 1939 forbids still name their message: never
        // fetched twice.
        Case{"IdentifierWithCrAndOverlong",
             true,
             five,
             {.uidlLine = {{"U2", "+OK 2 ab\rcd\r\n"}, {"U4", "+OK 4 " + std::string(80, 'L') + "\r\n"}}},
             kAll,
             "U1\r\nbad-uid 61620d6364\r\nU3\r\nbad-uid " + repeat("4c", 80) + "\r\nU5\r\n",
             dialogueOf({1, 2, 3, 4, 5}, {}, 5, true),
             {},
             {},
             kAllIds,
             {},
             {},
             true},
        // Attachment names: 300 bytes of UTF-8, and a dangling link in the
        // way of another; both saved inside the folder under a name it takes.
        Case{"AttachmentNamesThatCannotBeUsedAsGiven",
             false,
             [] {
               auto m = five();
               std::string longName;
               for (int i = 0; i < 150; ++i) longName += "\xc3\xa9";
               m[0].text = withAttachment(1, longName + ".pdf");
               m[1].text = withAttachment(2, "linked.pdf");
               return m;
             },
             {},
             kAll,
             "",
             dialogueOf({1, 2, 3, 4, 5}, {1, 2, 3, 4, 5}, 5, true),
             {},
             {},
             {},
             [](Fixture& f) {
               fs::create_symlink(f.profile.path() + "outside.pdf", f.attachments() + "linked.pdf");
             },
             [](Fixture& f) {
               EXPECT_FALSE(fs::exists(f.profile.path() + "outside.pdf"));
               std::vector<std::string> names;
               for (const auto& m : f.inbox())
                 for (const auto& a : m.Attachments) names.push_back(a);
               ASSERT_EQ(names.size(), 2u);
               for (const auto& a : names) {
                 EXPECT_EQ(a.rfind(f.attachments(), 0), 0u) << a;
                 const std::string leaf = a.substr(f.attachments().size());
                 EXPECT_LE(leaf.size(), 255u);
                 EXPECT_EQ(leaf.substr(leaf.size() - 4), ".pdf");
                 struct stat st {};
                 ASSERT_EQ(::lstat(a.c_str(), &st), 0);
                 EXPECT_TRUE(S_ISREG(st.st_mode));
                 EXPECT_EQ(st.st_mode & 0777, 0600u);
                 EXPECT_EQ(parlivo::testing::readFile(a), "%PDF-1.4\n");
               }
               EXPECT_NE(std::find(names.begin(), names.end(), f.attachments() + "linked (1).pdf"),
                         names.end());
               fs::remove(f.attachments() + "linked.pdf");  // the link is no orphan of ours
             }},
        // The data folders went after the first run: made again, private.
        Case{"DataFoldersMissing",
             false,
             [] {
               auto m = five();
               m[0].text = withAttachment(1, "a.bin");
               return m;
             },
             {},
             kAll,
             "",
             dialogueOf({1, 2, 3, 4, 5}, {1, 2, 3, 4, 5}, 5, true),
             {},
             {},
             {},
             [](Fixture& f) {
               fs::remove_all(f.attachments());
               fs::remove_all(shell::paths().MailFolder);
             },
             [](Fixture& f) {
               EXPECT_TRUE(fs::exists(f.attachments() + "a.bin"));
               for (const std::string& d : {f.attachments(), shell::paths().MailFolder}) {
                 struct stat st {};
                 ASSERT_EQ(::stat(d.c_str(), &st), 0) << d;
                 EXPECT_EQ(st.st_mode & 0777, 0700u) << d;
               }
             }}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// Message numbers past 65535 are asked for as they are.
TEST(RetrievalNumbers, MessageSeventyThousandIsRequestedByItsNumber) {
  std::vector<Pop3Message> messages;
  for (int i = 1; i <= 70000; ++i) messages.push_back({"U" + std::to_string(i), text(i)});
  Fixture f;
  ScriptedPop3 server(std::move(messages));
  f.account(server.port(), false);
  EXPECT_EQ(f.check({"70000"}, "Work"), 1);
  server.idle();
  EXPECT_EQ(server.lastDialogue(),
            "USER joe | PASS | CAPA | STAT | LIST 70000 | UIDL 70000 | RETR 70000 | DELE 70000 | QUIT");
  EXPECT_EQ(f.subjects(), std::vector<std::string>{"s70000"});
  EXPECT_TRUE(f.view.errors.empty()) << f.view.errors.front();
}

// An accounts file that yields no usable account is an error naming the
// file, not a quiet "0 new messages".
struct AccountsCase {
  const char* name;
  std::string content;
  std::string error;  // "{P}" is the profile folder
};

class RetrievalAccounts : public ::testing::TestWithParam<AccountsCase> {};

TEST_P(RetrievalAccounts, DamagedFileIsAnErrorNamingIt) {
  Fixture f;
  parlivo::testing::writeFile(shell::paths().AccountsFile, GetParam().content);
  EXPECT_EQ(f.check(), 0);
  EXPECT_EQ(f.view.errors, std::vector<std::string>{fill(GetParam().error, f.profile.path())});
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RetrievalAccounts,
    ::testing::Values(AccountsCase{"BinaryGarbage", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\x01\xff", 18),
                                   "No account could be read from {P}PV35_Accounts.ini."},
                      AccountsCase{"SectionWithoutServer", "[Work]\nUserID=joe\n",
                                   "Account 'Work' in {P}PV35_Accounts.ini is missing information. Skipped."},
                      AccountsCase{
                          "SectionWithoutUser", "[Work]\nPOP3Server=127.0.0.1\n",
                          "Account 'Work' in {P}PV35_Accounts.ini is missing information. Skipped."}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// Without leave-on-server, a message a rule stores and keeps on the server
// is known from then on, so it is not stored again at every check; one a
// rule ignores is asked about again.
TEST(RetrievalRules, KeptOnTheServerIsStoredOnceIgnoredIsAskedAgain) {
  Fixture f;
  rules::LoadIncomingRules();
  rules::cIncomingRule keep;
  keep.Criteria = "s2";
  keep.CriteriaType = rules::ctContains;
  keep.CriteriaField = rules::cfSubject;
  keep.ActionType = rules::iaDownloadKeepOnServer;
  keep.DownloadDestination = shell::paths().MailFolder + "Inbox.pvm";
  rules::cIncomingRule ignore = keep;
  ignore.Criteria = "s3";
  ignore.ActionType = rules::iaIgnore;
  ASSERT_TRUE(rules::AddIncomingRule(keep));
  ASSERT_TRUE(rules::AddIncomingRule(ignore));
  auto m = five();
  ScriptedPop3 server({m[0], m[1], m[2]});
  f.account(server.port(), false);
  f.check();
  EXPECT_EQ(f.check(), 1);  // the ignored one, fetched again to be judged
  server.idle();
  EXPECT_EQ(f.subjects(), (std::vector<std::string>{"s1", "s2"}));
  EXPECT_EQ(f.uidlFile(), "U2\r\n");
  EXPECT_EQ(server.remaining(), (std::vector<std::string>{"U2", "U3"}));
  EXPECT_EQ(server.lastDialogue(),
            "USER joe | PASS | CAPA | STAT | LIST 1 | UIDL 1 | LIST 2 | UIDL 2 | RETR 2 | QUIT");
}

}  // namespace
