// Writes a mailbox through the data module until it is killed, telling its
// parent on stdout after each step that has made messages durable:
//   mailbox_writer checkpoint PATH N   adds N messages, checkpoints once,
//                                      prints "C N" and waits to be killed
//   mailbox_writer churn PATH          adds message after message; after each
//                                      one it checkpoints, or (every third)
//                                      releases and reopens the mailbox, and
//                                      prints "C <messages so far>"
//   mailbox_writer engine PATH PASSWORD  the engine churn of mailbox_writer.h
//                                      straight on the engine (packs asked
//                                      for and packs the commit chooses):
//                                      after the commit of step k prints
//                                      "C <k+1>"
#include "tests/reliability/mailbox_writer.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "core/store/data_main.h"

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
  if (mode == "engine" && argc >= 4) {
    parlivo::store::TQDB db;
    // Flushes run on a helper thread, as in the window; the kill may come
    // while one of them waits.
    db.setFlushPump([] {});
    db.setPassword(argv[3]);
    db.setFileName(path);
    parlivo::testing::ItemModel now;
    for (int k = 0; k < parlivo::testing::kChurnSteps; ++k) {
      parlivo::testing::churnStep(
          k, now,
          [&](const std::string& key, const std::string& bytes) {
            if (db.FindKey(key))
              db.Change(bytes);
            else
              db.Add(bytes, key);
            now[key] = bytes;
          },
          [&](const std::string& key) {
            if (db.FindKey(key)) db.Delete();
            now.erase(key);
          });
      if (parlivo::testing::churnPacks(k)) db.Pack();
      if (parlivo::testing::churnRewrites(k)) {
        // Two rounds, each committed: by the second at the latest more
        // than half of the file is unused.
        for (int round = 0; round < 2; ++round) {
          db.checkpoint();
          bool first = true;
          for (const auto& [key, bytes] : now) {
            if (!std::exchange(first, false) && db.FindKey(key)) db.Change(bytes);
          }
        }
      }
      db.checkpoint();
      tell(k + 1);
    }
    db.Close();
    for (;;) ::pause();
  }
  parlivo::store::TDataMain dm;
  parlivo::store::TQDB* engine = nullptr;
  if (!dm.OpenMailbox(path, "MailboxWriter", engine)) return 1;
  if (mode == "checkpoint" && argc >= 4) {
    const int n = std::atoi(argv[3]);
    for (int i = 0; i < n; ++i)
      if (!dm.AddMessage(*engine, parlivo::testing::writerMessage(i), "", nullptr)) return 1;
    if (!dm.checkpointMailbox(*engine)) return 1;
    tell(n);
    for (;;) ::pause();
  }
  if (mode == "churn") {
    for (int i = 0;; ++i) {
      if (!dm.AddMessage(*engine, parlivo::testing::writerMessage(i), "", nullptr)) return 1;
      if (i % 3 == 2) {
        if (!dm.ReleaseMailbox(engine, false)) return 1;
        if (!dm.OpenMailbox(path, "MailboxWriter", engine)) return 1;
      } else if (!dm.checkpointMailbox(*engine)) {
        return 1;
      }
      tell(i + 1);
    }
  }
  return 2;
}
