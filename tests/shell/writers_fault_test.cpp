// Every writer of the profile and data folders goes through the one atomic
// writer: a failed write (here, the rename that would publish it) leaves the
// old file as it was, and the user is told the writer's error word for word.
#include <gtest/gtest.h>

#include <cerrno>
#include <functional>

#include "core/compose/signatures.h"
#include "core/rules/rule_file.h"
#include "core/settings/ini_file.h"
#include "core/shell/locations.h"
#include "core/shell/logs.h"
#include "core/util/write_fault.h"
#include "tests/support/recorded_errors.h"
#include "tests/support/temp_dir.h"

using namespace parlivo;
using parlivo::testing::readFile;
using parlivo::testing::RecordedErrors;
using parlivo::testing::TempDir;
using parlivo::testing::writeFile;

namespace {

// One writer under test: file is its name inside the profile folder, and name becomes the end of
// the test's name.
struct WriterCase {
  const char* name;
  const char* file;
  // Writes to path and returns the text the user is shown (or gets back).
  std::function<std::string(const std::string& path)> write;
  // The expected text; "PATH" stands for the file.
  std::string expected;
};

// GoogleTest finds this by argument-dependent lookup and prints the name instead of the bytes of
// the struct.
void PrintTo(const WriterCase& c, std::ostream* os) { *os << c.name; }

// The substitute text makes a missing message show up as a plain mismatch; front() on an empty
// list would be undefined.
std::string shown(const RecordedErrors& r) {
  return r.shown.empty() ? std::string("(nothing shown)") : r.shown.front();
}

// The quotes belong to the text: the log and signature writers report the reason quoted, while the
// settings and rules cases hand it back bare.
const std::string kNoSpace = "'cannot replace PATH: No space left on device'";

class FailedWriteOf : public ::testing::TestWithParam<WriterCase> {};

}  // namespace

TEST_P(FailedWriteOf, KeepsTheOldFileAndShowsTheLiteralError) {
  TempDir dir;
  shell::loadPaths(dir.path());
  const std::string path = dir.file(GetParam().file);
  // The old content need not suit the writer's format; it only has to be recognisable afterwards.
  writeFile(path, "old\n");
  std::string text;
  {
    // Fails only the rename onto this path; 0 lets every other step go on, so the new content has
    // already been written elsewhere when the error strikes. The block ends the fault before the
    // file is read back.
    util::ScopedWriteFault fault([&](util::WriteStep step, const std::string& p) {
      return p == path && step == util::WriteStep::Rename ? ENOSPC : 0;
    });
    text = GetParam().write(path);
  }
  std::string expected = GetParam().expected;
  // Replaces each mark, since the log text holds two: one in the reason and one in the name of the
  // logfile.
  for (size_t at; (at = expected.find("PATH")) != std::string::npos;) expected.replace(at, 4, path);
  EXPECT_EQ(text, expected);
  EXPECT_EQ(readFile(path), "old\n");
}

INSTANTIATE_TEST_SUITE_P(
    Writers, FailedWriteOf,
    ::testing::Values(WriterCase{"Settings", "PV35_Accounts.ini",
                                 [](const std::string& path) {
                                   settings::TIniFile ini(path);
                                   ini.writeString("Work", "POP3Server", "pop.example.org");
                                   // The change stays pending after the failure, which is why
                                   // reload has to drop it below.
                                   EXPECT_FALSE(ini.updateFile());
                                   const std::string error = ini.lastError();
                                   ini.reload();  // no second try from the destructor
                                   return error;
                                 },
                                 "cannot replace PATH: No space left on device"},
                      WriterCase{"Rules", "PV35_IncomingRules.ini",
                                 [](const std::string& path) {
                                   std::string error;
                                   EXPECT_FALSE(rules::writeRuleFile(path, {{{"Name", "spam"}}}, &error));
                                   return error;
                                 },
                                 "cannot replace PATH: No space left on device"},
                      WriterCase{"Log", "Errors.log",
                                 [](const std::string& path) {
                                   RecordedErrors r;
                                   EXPECT_FALSE(shell::AppendToLog(path, {"boom"}, &r, 0));
                                   return shown(r);
                                 },
                                 kNoSpace + " has occured while appending contents to the logfile: 'PATH'"},
                      WriterCase{"Signature", "work.sig",
                                 [](const std::string& path) {
                                   RecordedErrors r;
                                   // The message names only the file, without its folder, so the
                                   // expected text has no PATH at its end.
                                   EXPECT_FALSE(compose::SaveSignatureText("Work", {"-- ", "Joe"}, path, &r));
                                   return shown(r);
                                 },
                                 kNoSpace + " has occured while saving a signature to work.sig"}),
    [](const auto& info) { return std::string(info.param.name); });
