// Writes a mailbox through the data module until it is killed, telling its
// parent on stdout after each step that has made messages durable:
//   mailbox_writer checkpoint PATH N   adds N messages, checkpoints once,
//                                      prints "C N" and waits to be killed
//   mailbox_writer churn PATH          adds message after message; after each
//                                      one it checkpoints, or (every third)
//                                      releases and reopens the mailbox, and
//                                      prints "C <messages so far>"
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "core/store/data_main.h"
#include "tests/reliability/mailbox_writer.h"

namespace {

void tell(int count) {
  const std::string line = "C " + std::to_string(count) + "\n";
  // One write: the parent never sees half a line.
  if (::write(1, line.data(), line.size()) != static_cast<ssize_t>(line.size())) _exit(3);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const std::string mode = argv[1];
  const std::string path = argv[2];
  parlivo::store::TDataMain dm;
  parlivo::store::TQDB* engine = nullptr;
  if (!dm.OpenMailbox(path, "MailboxWriter", engine)) return 1;
  if (mode == "checkpoint" && argc >= 4) {
    const int n = std::atoi(argv[3]);
    for (int i = 0; i < n; ++i)
      if (!dm.AddMessage(*engine, parlivo::testing::writerMessage(i), "", nullptr)) return 1;
    if (!dm.CheckpointMailbox(*engine)) return 1;
    tell(n);
    for (;;) ::pause();
  }
  if (mode == "churn") {
    for (int i = 0;; ++i) {
      if (!dm.AddMessage(*engine, parlivo::testing::writerMessage(i), "", nullptr)) return 1;
      if (i % 3 == 2) {
        if (!dm.ReleaseMailbox(engine, false)) return 1;
        if (!dm.OpenMailbox(path, "MailboxWriter", engine)) return 1;
      } else if (!dm.CheckpointMailbox(*engine)) {
        return 1;
      }
      tell(i + 1);
    }
  }
  return 2;
}
