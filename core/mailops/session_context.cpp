/*
 * Fills a session's context from process-wide state; the context borrows both pointers and owns
 * neither object.
 */
#include "core/mailops/session_context.h"

#include "core/shell/locations.h"
#include "core/shell/logs.h"
#include "core/util/file_io.h"

namespace parlivo::mailops {

SessionContext processSessionContext() {
  SessionContext c;
  c.paths = &shell::paths();
  c.errors = &shell::errorReporter();
  // Captures nothing, so the writer stays callable after this function returns.
  c.writeFile = [](const std::string& path, const std::string& content, std::string* error, unsigned mode) {
    return util::writeFileAtomically(path, content, error, mode);
  };
  return c;
}

}  // namespace parlivo::mailops
