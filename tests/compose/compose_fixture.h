/*
 * Gives each compose test a profile on disk and sends errors to a recorder: SetUp writes the
 * folder locations into the options file and then loads the paths, so option and accountKey, which
 * look up their ini file through those paths, work only after it.
 */
#pragma once
// A profile of its own per test: paths loaded from a temporary folder with
// a mail folder and a signatures folder, errors recorded.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/settings/ini_file.h"
#include "core/shell/error_reporter.h"
#include "core/shell/locations.h"
#include "core/shell/logs.h"
#include "tests/support/recorded_errors.h"
#include "tests/support/temp_dir.h"

namespace parlivo::compose::testing {

class ComposeProfile : public ::testing::Test {
 protected:
  void SetUp() override {
    {
      settings::TIniFile opt(m_dir.file("PV35_Options.ini"));
      opt.writeString("Locations", "Mail", m_dir.file("Mail/"));
      opt.writeString("Locations", "Signatures", m_dir.file("Sigs/"));
      opt.updateFile();
    }
    std::filesystem::create_directories(m_dir.file("Mail"));
    std::filesystem::create_directories(m_dir.file("Sigs"));
    // The locations written above must already be on disk here, because the paths are loaded from
    // this folder.
    shell::loadPaths(m_dir.path());
    shell::setErrorReporter(&m_errors);
  }
  // The reporter is set as a plain pointer to m_errors, which dies with the fixture, so it is
  // cleared before that.
  void TearDown() override { shell::setErrorReporter(nullptr); }

  void option(const std::string& section, const std::string& key, const std::string& value) {
    settings::TIniFile ini(shell::paths().OptionsFile);
    ini.writeString(section, key, value);
    ini.updateFile();
  }
  void accountKey(const std::string& account, const std::string& key, const std::string& value) {
    settings::TIniFile ini(shell::paths().AccountsFile);
    ini.writeString(account, key, value);
    ini.updateFile();
  }

  parlivo::testing::TempDir m_dir;
  parlivo::testing::RecordedErrors m_errors;
};

}  // namespace parlivo::compose::testing
