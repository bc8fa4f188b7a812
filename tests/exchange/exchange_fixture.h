#pragma once
// A profile with a data folder (Mail/, Attachments/) in a temporary folder,
// a data module, and helpers to put records into a mailbox and read them back.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/shell/locations.h"
#include "core/shell/logs.h"
#include "core/store/data_main.h"
#include "core/store/pv3_message.h"
#include "core/store/qdb_engine.h"
#include "tests/store/data_test_support.h"
#include "tests/support/temp_dir.h"

namespace parlivo::testing {

class ExchangeFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    shell::loadPaths(dir.path());
    ASSERT_TRUE(shell::applyFirstRunFolder(dir.file("data/"), nullptr));
    shell::loadPaths(dir.path());
    shell::setErrorReporter(&errors);
  }
  void TearDown() override {
    data.CloseAllMailboxes();
    shell::setErrorReporter(nullptr);
  }

  std::string mailbox(const std::string& name) const { return shell::paths().MailFolder + name + ".pvm"; }

  void addRecords(const std::string& path, const std::vector<store::cPV3Message>& records) {
    store::TQDB* db = nullptr;
    ASSERT_TRUE(data.OpenMailbox(path, "test", db));
    for (const auto& r : records) {
      std::string key;
      ASSERT_TRUE(data.AddMessage(*db, r, "", &key));
      keys.push_back(key);
    }
    ASSERT_TRUE(data.ReleaseMailbox(db, false));
  }

  // The records of a mailbox file as a fresh engine reads them from disk,
  // in key order.
  static std::vector<store::cPV3Message> recordsOnDisk(const std::string& path) {
    std::vector<store::cPV3Message> out;
    store::TQDB db;
    db.setFileName(path);
    db.setSaveOnClose(false);
    for (int i = 0; i < db.Count(); ++i) {
      db.setItemIndex(i);
      store::cPV3Message m;
      EXPECT_TRUE(store::ReadMessageItem(db, true, m));
      out.push_back(m);
    }
    db.Close();
    return out;
  }

  TempDir dir;
  RecordedErrors errors;
  store::TDataMain data{&errors};
  std::vector<std::string> keys;
};

}  // namespace parlivo::testing
