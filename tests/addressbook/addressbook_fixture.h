/*
 * Gives each test an empty profile in a temporary directory and replaces the shell's error
 * reporter with a recorder. SetUp points the paths at that directory, clears the global hooks and
 * then loads the groups, so nothing set by an earlier test is used. TearDown detaches the hooks
 * and the recorder again before the members are destroyed. The fake pane stores what it is told in
 * public fields that a test can read directly.
 */
#pragma once
// A profile folder of its own for each test, with an error recorder and a
// fake contact pane.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/addressbook/contact_groups.h"
#include "core/shell/locations.h"
#include "core/shell/logs.h"
#include "tests/support/recorded_errors.h"
#include "tests/support/temp_dir.h"

namespace parlivo::addressbook::testing {

class FakePane : public ContactPaneView {
 public:
  void setGroupNames(const std::vector<std::string>& n) override { groups = n; }
  void appendGroupName(const std::string& n) override { groups.push_back(n); }
  void renameGroupName(int p, const std::string& n) override { groups[static_cast<size_t>(p)] = n; }
  void removeGroupName(int p) override {
    groups.erase(groups.begin() + p);
    // The selection moves back when it falls off the end: with index 2 selected of three groups, a
    // removal leaves 1. Removing the only group leaves -1.
    if (selected >= static_cast<int>(groups.size())) selected = static_cast<int>(groups.size()) - 1;
  }
  int selectedGroupIndex() const override { return selected; }
  void selectGroupIndex(int p) override { selected = p; }
  void beginUpdate() override {}
  void endUpdate() override {}
  void clearContacts() override {
    rows.clear();
    focused = -1;
  }
  void addContactRow(const std::string& n) override { rows.push_back(n); }
  void focusFirstContact() override { focused = 0; }

  std::vector<std::string> groups;
  int selected = -1;
  std::vector<std::string> rows;
  int focused = -1;
};

class AddressBookTest : public ::testing::Test {
 protected:
  void SetUp() override {
    shell::loadPaths(dir.path());
    // The paths must be loaded first, since this folder name comes from them.
    std::filesystem::create_directories(shell::paths().ContactsFolder);
    shell::setErrorReporter(&reporter);
    setContactPane(nullptr);
    setAddressBookView(nullptr);
    setComposeHandler(nullptr);
    setOpenLinkHandler(nullptr);
    LoadContactGroups();
  }
  void TearDown() override {
    setContactPane(nullptr);
    setComposeHandler(nullptr);
    setOpenLinkHandler(nullptr);
    // The reporter is a member of the fixture, so the global pointer must not outlive it.
    shell::setErrorReporter(nullptr);
  }
  std::string groupFile(const std::string& name) const {
    return shell::paths().ContactsFolder + name + ".mcg";
  }

  parlivo::testing::TempDir dir;
  parlivo::testing::RecordedErrors reporter;
};

}  // namespace parlivo::addressbook::testing
