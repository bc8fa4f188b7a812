#pragma once
// What a mail session reads and reports through, handed to it instead of
// being taken from process-wide state: the profile's paths, the error
// reporter, and the writer of its state files. processSessionContext() is
// the process's own (shell::paths(), shell::errorReporter() and the atomic
// writer of core/util/file_io.h, with its write fault point); a caller that
// runs a session on another profile, or a test, passes its own.
// The questions a session asks go through its view (GetMailView).
#include <functional>
#include <string>

#include "core/shell/error_reporter.h"

namespace parlivo::shell {
struct Paths;
}  // namespace parlivo::shell

namespace parlivo::mailops {

// Replaces path with content as one step (see util::writeFileAtomically):
// false with *error set when it could not, the old file then untouched.
using StateFileWriter = std::function<bool(const std::string& path, const std::string& content,
                                           std::string* error, unsigned mode)>;

struct SessionContext {
  const shell::Paths* paths = nullptr;  // never null in a context in use
  ErrorReporter* errors = nullptr;      // never null in a context in use
  StateFileWriter writeFile;
};

// The process's paths, error reporter and atomic writer. The reporter is
// the one installed when this is called.
SessionContext processSessionContext();

}  // namespace parlivo::mailops
