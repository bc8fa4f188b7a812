#pragma once
// The one fault-injection point for every file the program writes: settings,
// identifier file, logs, mailboxes, signatures, exports, attachments. Each
// writer asks writeFault() before each step it takes; a test installs a hook
// that returns an errno value to make that step fail as a full disk or an
// I/O error would, so failure paths are tested without chmod tricks (which
// do not bite as root).
#include <functional>
#include <string>

namespace parlivo::util {

enum class WriteStep { Open, Write, Sync, Rename };

// Returns 0 to let the step run, or the errno value it fails with.
using WriteFaultHook = std::function<int(WriteStep step, const std::string& path)>;

// Installs (or, with an empty function, removes) the hook. Test use only.
void setWriteFaultHook(WriteFaultHook hook);

// 0, or the errno value the installed hook chose for this step. Writers that
// get a value set errno to it and fail exactly as if the call had failed.
int writeFault(WriteStep step, const std::string& path);

// Installs a hook for the life of the object; tests use it so that a failed
// assertion cannot leave the hook installed for the next test.
class ScopedWriteFault {
 public:
  explicit ScopedWriteFault(WriteFaultHook hook) { setWriteFaultHook(std::move(hook)); }
  ~ScopedWriteFault() { setWriteFaultHook({}); }
  ScopedWriteFault(const ScopedWriteFault&) = delete;
  ScopedWriteFault& operator=(const ScopedWriteFault&) = delete;
};

}  // namespace parlivo::util
