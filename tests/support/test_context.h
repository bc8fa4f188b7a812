#pragma once
// The session context of a test: a temporary profile's paths and the test's
// own reporter, with the program's atomic writer (and so its write fault
// point). Nothing process-wide is changed, so nothing needs resetting.
#include <string>

#include "core/mailops/session_context.h"
#include "core/shell/error_reporter.h"
#include "core/shell/locations.h"

namespace parlivo::testing {

// Keeps the paths the context points at.
struct TestContext {
  TestContext(const std::string& profileFolder, ErrorReporter& errors)
      : paths(shell::profilePaths(profileFolder)) {
    context = mailops::processSessionContext();
    context.paths = &paths;
    context.errors = &errors;
  }
  TestContext(const TestContext&) = delete;
  TestContext& operator=(const TestContext&) = delete;

  shell::Paths paths;
  mailops::SessionContext context;
};

}  // namespace parlivo::testing
