/*
 * Checks that text turned into its protected form comes back unchanged, and that a different key,
 * damaged input or a malformed list gives an empty string. The key path is shared by the whole
 * process, so the fixture points it into a temporary folder before a test and resets it
 * afterwards. Protected text starts with '*'; text without it is read as a list of numbers.
 */
#include "core/settings/protected_value.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "tests/support/temp_dir.h"

using namespace parlivo::shell;

class ProtectedValue : public ::testing::Test {
 protected:
  void SetUp() override { setUserKeyPath(dir.file("keys/user.key")); }
  void TearDown() override { setUserKeyPath(""); }
  parlivo::testing::TempDir dir;
};

TEST_F(ProtectedValue, RoundTripNeverClearAndKeyFilePrivate) {
  for (const std::string& pw :
       std::vector<std::string>{"s3cret", "x", "pässwörd with blanks", std::string(300, 'a')}) {
    std::string stored = ScrambleText(pw);
    ASSERT_FALSE(stored.empty());
    EXPECT_EQ(stored[0], '*');
    // A short password may turn up in base64 by chance; longer ones must not.
    if (pw.size() > 4) {
      EXPECT_EQ(stored.find(pw), std::string::npos);
    }
    EXPECT_EQ(UnscrambleText(stored), pw);
  }
  EXPECT_NE(ScrambleText("same"), ScrambleText("same"));  // fresh nonce every time
  struct stat st {};
  ASSERT_EQ(::stat(userKeyPath().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(ScrambleText(""), "");
  EXPECT_EQ(UnscrambleText(""), "");
}

TEST_F(ProtectedValue, OtherKeyOrDamageGivesEmpty) {
  std::string stored = ScrambleText("hunter2");
  std::string damaged = stored;
  // Swapping to 'B' when the character is already 'A' makes sure the text really changes.
  damaged[5] = damaged[5] == 'A' ? 'B' : 'A';
  EXPECT_EQ(UnscrambleText(damaged), "");
  EXPECT_EQ(UnscrambleText("*not base64!"), "");
  EXPECT_EQ(UnscrambleText("*QUJD"), "");  // too short to hold nonce and tag
  setUserKeyPath(dir.file("other/user.key"));
  // Called only for its effect: a key must exist at the new path so that the next read meets a
  // different one.
  ScrambleText("make the other key");
  EXPECT_EQ(UnscrambleText(stored), "");
}

TEST_F(ProtectedValue, ScrambledListStillReads) {
  // Each number is the character code minus the offset 77.
  auto encode = [](const std::string& s) {
    std::string out;
    // unsigned char keeps bytes above 127 positive: 195 becomes 118 rather than -138.
    for (unsigned char c : s) {
      if (!out.empty()) out += ",";
      out += std::to_string(static_cast<int>(c) - 77);
    }
    return out;
  };
  EXPECT_EQ(encode("A"), "-12");  // one character: no ","
  EXPECT_EQ(UnscrambleText("-12"), "A");
  EXPECT_EQ(UnscrambleText(encode("Pass word")), "Pass word");
  EXPECT_EQ(UnscrambleText("1,,2"), "");
  EXPECT_EQ(UnscrambleText("1,x"), "");
  // 500 + 77 is 577, beyond the 255 a byte can hold.
  EXPECT_EQ(UnscrambleText("500"), "");
}
