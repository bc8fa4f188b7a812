#pragma once
// Fakes shared by the data-module and folder-tree tests: an error recorder,
// a main-window stand-in and a scripted password prompt.
#include <string>
#include <vector>

#include "core/shell/error_reporter.h"
#include "core/store/data_observer.h"
#include "core/store/folder_tree.h"
#include "core/store/pv3_message.h"
#include "tests/support/recorded_errors.h"

namespace parlivo::testing {

// Records what the data module asks of the main window.
class WindowRecorder : public store::DataObserver {
 public:
  void AddMessageRow(const store::cPV3Message& msg, const std::string& key) override {
    rows.push_back({msg.Subject, key});
  }
  void UpdateMessageTotals() override { ++totals; }
  void ClearMessageView() override { ++clears; }
  void refreshFocusedFolder() override { ++refreshes; }

  struct Row {
    std::string subject;
    std::string key;
  };
  std::vector<Row> rows;
  int totals = 0;
  int clears = 0;
  int refreshes = 0;
};

// Answers every password demand with the next scripted answer (empty when
// the script is used up) and remembers the captions it was shown.
class ScriptedPrompt : public store::MailboxPasswordPrompt {
 public:
  std::string askPassword(const std::string& caption) override {
    captions.push_back(caption);
    if (answers.empty()) return std::string();
    std::string a = answers.front();
    answers.erase(answers.begin());
    return a;
  }
  std::vector<std::string> answers;
  std::vector<std::string> captions;
};

// Records tree notifications as short lines ("changed Inbox", "expanded Work").
class TreeRecorder : public store::FolderTreeObserver {
 public:
  void treeAboutToReset() override { events.push_back("aboutToReset"); }
  void treeReset() override { events.push_back("reset"); }
  void nodeAboutToBeAdded(store::TFolderNode& parent, size_t row) override {
    events.push_back("aboutToAdd " + parent.caption() + " " + std::to_string(row));
  }
  void nodeAdded(store::TFolderNode& node) override { events.push_back("added " + node.caption()); }
  void nodeAboutToBeRemoved(store::TFolderNode& node) override {
    events.push_back("aboutToRemove " + node.caption());
  }
  void nodeRemoved(store::TFolderNode& parent, size_t row) override {
    events.push_back("removed " + parent.caption() + " " + std::to_string(row));
  }
  void nodeChanged(store::TFolderNode& node) override { events.push_back("changed " + node.caption()); }
  void nodeExpanded(store::TFolderNode& node) override { events.push_back("expanded " + node.caption()); }
  std::vector<std::string> events;
};

inline store::cPV3Message makeMessage(const std::string& subject, bool read) {
  store::cPV3Message m;
  m.Subject = subject;
  m.From = "Ann <ann@example.org>";
  m.IsRead = read;
  m.HeaderLines = {"Subject: " + subject};
  m.BodyLines = {"Body of " + subject, "second line"};
  return m;
}

}  // namespace parlivo::testing
