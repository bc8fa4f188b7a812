#pragma once
// A retrieval window for session tests: it records the log and the error
// rows, lets a test act on a log line (onLog, e.g. press Stop at a given
// message), fetches messages over the size limit and asks no password.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/mailops/get_mail_session.h"

namespace parlivo::testing {

class RecordingGetMailView : public mailops::GetMailView {
 public:
  void setCurrentAccount(const std::string&) override {}
  void setConnectionState(const std::string&) override {}
  void setOperation(const std::string&) override {}
  void setProgress(int) override {}
  void setOverallProgress(const mailops::OverallProgress&) override {}
  void setSummary(const std::string&, const std::string&) override {}
  void addTaskRow(const std::string&) override {}
  void setTaskPicture(int, int) override {}
  void appendLog(const std::string& t, mailops::LogColour) override {
    log.push_back(t);
    if (onLog) onLog(t);
  }
  void addErrorRow(const std::string& t) override { errors.push_back(t); }
  int errorRowCount() const override { return static_cast<int>(errors.size()); }
  std::vector<std::string> logLines() const override { return log; }
  void showErrors() override {}
  void closeWindow() override {}
  std::optional<std::string> askPop3Password(const std::string&) override { return std::nullopt; }
  mailops::ExceedingSizeAnswer askExceedingSize(const mailops::ExceedingSizeInfo&) override {
    return mailops::ExceedingSizeAnswer::Fetch;
  }
  void playSound(const std::string&) override {}

  std::vector<std::string> log, errors;
  std::function<void(const std::string&)> onLog;
};

}  // namespace parlivo::testing
