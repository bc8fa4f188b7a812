/*
 * Runs the account functions against real INI files in a temporary folder. The fixture points the
 * program's paths there, so each test starts without accounts or options. A test either writes the
 * accounts file by hand and reads it through the functions, or calls a function and reopens the
 * file with a new TIniFile to see what reached the disk. The default account is kept in the
 * options file and names an account in the accounts file, so renaming and deleting are checked
 * against both files.
 */
#include "core/mailops/accounts.h"

#include <gtest/gtest.h>

#include "core/settings/ini_file.h"
#include "core/settings/protected_value.h"
#include "core/shell/locations.h"
#include "tests/support/temp_dir.h"

using namespace parlivo;
using namespace parlivo::mailops;
using parlivo::settings::TIniFile;
using parlivo::testing::readFile;
using parlivo::testing::writeFile;

namespace {

class AccountsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    shell::loadPaths(dir.path());
    // The key path is set along with the folder, before a password is stored, so the tests use a
    // key file of their own.
    shell::setUserKeyPath(dir.file("user.key"));
  }
  std::string accountsFile() const { return shell::paths().AccountsFile; }
  parlivo::testing::TempDir dir;
};

TEST_F(AccountsTest, DefaultAccountAndSignatureLiveInTheirFiles) {
  EXPECT_EQ(GetDefaultAccount(), "");
  ASSERT_TRUE(SetDefaultAccount("Home"));
  EXPECT_EQ(TIniFile(shell::paths().OptionsFile).readString("Accounts", "DefaultAccount", "?"), "Home");
  EXPECT_EQ(GetDefaultAccount(), "Home");
  // Section and key are in lower case here, while the lookup asks for "HOME", so neither match may
  // depend on case. An account without a section gives an empty signature.
  writeFile(accountsFile(), "[home]\nsignaturetouse=Formal\n");
  EXPECT_EQ(GetAccountSignature("HOME"), "Formal");
  EXPECT_EQ(GetAccountSignature("Other"), "");
}

TEST_F(AccountsTest, CreateWritesTheDialogKeysAndRefusesDuplicates) {
  AccountSettings s;
  s.name = "Ann Smith";
  s.email = "ann@example.com";
  s.userId = "ann";
  s.password = "s3cret";
  s.pop3Server = "pop.example.com";
  s.pop3Port = "995";
  s.smtpServer = "smtp.example.com";
  s.smtpPort = "587";
  s.leaveMailOnServer = true;
  s.pop3Security = transport::TSecurity::ImplicitTls;
  s.smtpSecurity = transport::TSecurity::StartTls;
  // The third argument makes the new account the default: true here yields "My mail", and the
  // later calls with false leave that default alone.
  ASSERT_EQ(createAccount("My mail", s, true), CreateResult::Created);
  TIniFile ini(accountsFile());
  // The key order is part of the check. These are the sixteen keys written on creation, including
  // those whose fields were left unset above.
  EXPECT_EQ(
      ini.readSection("My mail"),
      (std::vector<std::string>{"Name", "Email", "UserID", "Password", "POP3Server", "POP3Port", "SMTPServer",
                                "SMTPPort", "LeaveMailOnServer", "POP3Security", "SMTPSecurity", "SMTPAuth",
                                "SMTPUserID", "SMTPPassword", "POP3TrustedCert", "SMTPTrustedCert"}));
  EXPECT_EQ(ini.readString("My mail", "LeaveMailOnServer", ""), "1");
  // The security setting is stored as a number: 2 for implicit TLS, 1 for STARTTLS.
  EXPECT_EQ(ini.readString("My mail", "POP3Security", ""), "2");
  EXPECT_EQ(ini.readString("My mail", "SMTPSecurity", ""), "1");
  const std::string stored = ini.readString("My mail", "Password", "");
  // The password must not be readable in the file, yet UnscrambleText has to give back exactly
  // what was entered.
  EXPECT_EQ(stored.find("s3cret"), std::string::npos);
  EXPECT_EQ(shell::UnscrambleText(stored), "s3cret");
  EXPECT_EQ(GetDefaultAccount(), "My mail");

  // Names that differ only in case are the same account, so "MY MAIL" collides with "My mail".
  EXPECT_EQ(createAccount("MY MAIL", s, false), CreateResult::DuplicateName);
  EXPECT_EQ(createAccount("", s, false), CreateResult::BadName);
  // A section without keys does not count as an account yet.
  writeFile(accountsFile(), readFile(accountsFile()) + "\n[Empty]\n");
  EXPECT_EQ(createAccount("empty", s, false), CreateResult::Created);
  EXPECT_EQ(GetDefaultAccount(), "My mail");
}

TEST_F(AccountsTest, PropertiesRoundTripAllKeys) {
  AccountSettings s;
  // Non-ASCII letters, brackets, an equals sign and, further down, a semicolon all mean something
  // in an INI file or are easily damaged there; inside a value they must survive saving and
  // loading.
  s.name = "J\xC3\xBCrgen [Work] = boss";
  s.email = "j@x.de";
  s.replyAddress = "reply@x.de";
  s.organization = "ACME; Inc";
  s.pop3Server = "pop";
  s.pop3Port = "abc";
  s.smtpServer = "smtp";
  s.smtpPort = "2525";
  s.userId = "jx";
  s.password = "p=w[1]";
  s.doNotCheckMail = true;
  s.signatureToUse = "Sig";
  s.smtpAuth = true;
  s.smtpUserId = "other";
  s.smtpPassword = "pw2";
  s.pop3TrustedCert = "AB:CD";
  ASSERT_TRUE(saveAccount("Acc", s));
  // Saved as "Acc" and loaded as "acc": the section is found whatever the case.
  const AccountSettings r = loadAccount("acc");
  EXPECT_EQ(r.name, s.name);
  EXPECT_EQ(r.replyAddress, s.replyAddress);
  EXPECT_EQ(r.organization, s.organization);
  EXPECT_EQ(r.pop3Port, "abc");  // stored as typed
  // The text "abc" is kept for the user to see, but as a number it is unusable, so the port falls
  // back to 110.
  EXPECT_EQ(r.pop3PortNumber(), 110);
  EXPECT_EQ(r.smtpPortNumber(), 2525);
  EXPECT_EQ(r.password, "p=w[1]");
  EXPECT_FALSE(r.leaveMailOnServer);
  EXPECT_TRUE(r.doNotCheckMail);
  EXPECT_EQ(r.signatureToUse, "Sig");
  EXPECT_TRUE(r.smtpAuth);
  EXPECT_EQ(r.smtpUserId, "other");
  EXPECT_EQ(r.smtpPassword, "pw2");
  EXPECT_EQ(r.pop3TrustedCert, "AB:CD");
  // Saving the properties writes four keys more than creation does: reply address, organization,
  // the do-not-check flag and the signature are not among those sixteen.
  EXPECT_EQ(TIniFile(accountsFile()).readSection("Acc").size(), 20u);
}

TEST_F(AccountsTest, MissingAndBadKeysReadAsDefaults) {
  // An empty or non-numeric port gives the usual one. For the flags, "yes" is no number and reads
  // as false, while -1 counts as true because it is not zero.
  writeFile(accountsFile(), "[A]\nPOP3Port=\nSMTPPort=x25\nLeaveMailOnServer=yes\nDoNotCheckMail=-1\n");
  const AccountSettings r = loadAccount("A");
  EXPECT_EQ(r.pop3PortNumber(), 110);
  EXPECT_EQ(r.smtpPortNumber(), 25);
  EXPECT_FALSE(r.leaveMailOnServer);
  EXPECT_TRUE(r.doNotCheckMail);
  EXPECT_EQ(r.password, "");
  EXPECT_EQ(r.pop3Security, transport::TSecurity::None);
}

TEST_F(AccountsTest, RowsShowReplyAddressAndDefaultAndCheckBox) {
  writeFile(accountsFile(), "[One]\nEmail=one@x\n[Two]\nReplyAddress=two@x\nDoNotCheckMail=1\n[Three]\n");
  ASSERT_TRUE(SetDefaultAccount("two"));
  // A row's address is Email, or ReplyAddress when Email is missing. The box is the reverse of
  // DoNotCheckMail, and "two" marks section "Two" as the default. Section "Three" has no keys and
  // still gets a row.
  const auto rows = accountRows();
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].name, "One");
  EXPECT_EQ(rows[0].email, "one@x");
  EXPECT_TRUE(rows[0].checked);
  EXPECT_FALSE(rows[0].isDefault);
  EXPECT_EQ(rows[1].email, "two@x");
  EXPECT_FALSE(rows[1].checked);
  EXPECT_TRUE(rows[1].isDefault);
  EXPECT_EQ(rows[2].email, "");
}

TEST_F(AccountsTest, CheckBoxWritesMinusOneThenZero) {
  writeFile(accountsFile(), "[A]\nEmail=a\n");
  ASSERT_TRUE(setAccountChecked("A", false));
  // Unchecking stores -1, not 1, so code reading this key must accept any non-zero number as true.
  EXPECT_EQ(TIniFile(accountsFile()).readString("A", "DoNotCheckMail", ""), "-1");
  ASSERT_TRUE(setAccountChecked("A", true));
  EXPECT_EQ(TIniFile(accountsFile()).readString("A", "DoNotCheckMail", ""), "0");
}

TEST_F(AccountsTest, RenameKeepsKeysAndOrderAndTheDefaultFollows) {
  writeFile(accountsFile(), "[A]\nEmail=a\n\n[B]\nEmail=b\nUserID=bb\n\n[C]\nEmail=c\n");
  ASSERT_TRUE(SetDefaultAccount("B"));
  std::string msg;
  // The new name contains "]" and " = ", so its header line is only read correctly if the name
  // runs to the last bracket and the line is not taken for a key.
  ASSERT_TRUE(renameAccount(1, "B", "Bee [2] = \xE2\x9C\x93", &msg)) << msg;
  // The comparison is byte for byte: only the header line may change, with keys, blank lines and
  // section order left as they were.
  EXPECT_EQ(readFile(accountsFile()),
            "[A]\nEmail=a\n\n[Bee [2] = \xE2\x9C\x93]\nEmail=b\nUserID=bb\n\n[C]\nEmail=c\n");
  EXPECT_EQ(GetDefaultAccount(), "Bee [2] = \xE2\x9C\x93");
  EXPECT_EQ(accountNames(), (std::vector<std::string>{"A", "Bee [2] = \xE2\x9C\x93", "C"}));
  EXPECT_EQ(loadAccount("Bee [2] = \xE2\x9C\x93").userId, "bb");

  // Renaming another account leaves the default alone.
  ASSERT_TRUE(renameAccount(0, "A", "Alpha", &msg));
  EXPECT_EQ(GetDefaultAccount(), "Bee [2] = \xE2\x9C\x93");
}

struct RefusedRename {
  // Becomes the suffix of the generated test's name, so it may hold only letters, digits and
  // underscores.
  const char* name;
  std::string newName;
  std::string message;
};

class RenameRefusedTest : public AccountsTest, public ::testing::WithParamInterface<RefusedRename> {};

TEST_P(RenameRefusedTest, NothingChanges) {
  writeFile(accountsFile(), "[A]\nEmail=a\n[B]\nEmail=b\n");
  // The default is the very account being renamed, so a refusal that came after the default was
  // updated would show up here.
  ASSERT_TRUE(SetDefaultAccount("A"));
  const std::string before = readFile(accountsFile());
  std::string msg;
  EXPECT_FALSE(renameAccount(0, "A", GetParam().newName, &msg));
  EXPECT_EQ(msg, GetParam().message);
  EXPECT_EQ(readFile(accountsFile()), before);
  EXPECT_EQ(GetDefaultAccount(), "A");
}

INSTANTIATE_TEST_SUITE_P(
    Table, RenameRefusedTest,
    ::testing::Values(RefusedRename{"Duplicate", "b", "An account with the same name already exists!"},
                      RefusedRename{"Empty", "", "The account name cannot be empty!"},
                      RefusedRename{"LineBreak", "x\ny", "The account name cannot contain a line break!"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AccountsTest, DeleteLeavesTheDefaultNamingAMissingAccount) {
  writeFile(accountsFile(), "[A]\nEmail=a\n[B]\nEmail=b\n");
  ASSERT_TRUE(SetDefaultAccount("A"));
  ASSERT_TRUE(deleteAccount("A"));
  EXPECT_EQ(accountNames(), (std::vector<std::string>{"B"}));
  // Deleting does not clear or move the default, so callers can get the name of an account that no
  // longer exists.
  EXPECT_EQ(GetDefaultAccount(), "A");
}

TEST(AccountPortsTest, UsualPortsPerSecurity) {
  EXPECT_EQ(usualPOP3Port(transport::TSecurity::None), 110);
  // STARTTLS begins in plain text on the ordinary POP3 port and so shares 110, whereas for SMTP it
  // goes with the submission port 587.
  EXPECT_EQ(usualPOP3Port(transport::TSecurity::StartTls), 110);
  EXPECT_EQ(usualPOP3Port(transport::TSecurity::ImplicitTls), 995);
  EXPECT_EQ(usualSMTPPort(transport::TSecurity::None), 25);
  EXPECT_EQ(usualSMTPPort(transport::TSecurity::StartTls), 587);
  EXPECT_EQ(usualSMTPPort(transport::TSecurity::ImplicitTls), 465);
}

}  // namespace
