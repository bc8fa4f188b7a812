#pragma once
// The record of accepted transactions: one line per transaction the SMTP
// server accepted, appended and fsynced right after the server's reply to
// the final "." and before the message is filed. A message whose filing a
// crash interrupted is recognised on the next run (by its mailbox, key and
// content), so it is filed without being sent again, and recipients already
// served are not served twice. The lines of a message are trimmed once its
// filing is committed.
//
// The file lives in the profile folder. Each call reads or writes the file
// itself (it stays small), so every sending window of the process shares
// it. Writes go through util::writeFault at open, write and sync.
//
// Lines of filed messages are harmless (they match no queued message), so
// a session trims them once, when it ends, and a run of SendUnsentMessages
// drops those a crash left behind: a message costs one fsync here.
//
// A session appends through an AcceptanceFlusher: the line is written at
// once (so it survives the process being killed), and the flush to the disk
// runs on the flusher's own thread while the session goes on with the next
// transactions; lines written during one flush share the next. A message
// is filed only once its record is durable; the network may run only a few
// accepted messages ahead of the disk, and a record that could not be made
// durable stops the session as soon as that is known.
// GUI thread only, except the flusher's thread, which touches nothing but
// the descriptors handed to it.
//
// Line format (UTF-8, fields separated by a tab, '%', tab, CR and LF inside
// a field written as %25, %09, %0D, %0A):
//   fingerprint  mailbox-path  key  message-id  recipient...  "."
// A line without its closing "." field (a write cut short by a crash) is
// ignored; the next record starts on a line of its own.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace parlivo::store {
class cPV3Message;
}
namespace parlivo::shell {
struct Paths;
}

namespace parlivo::mailops {

// "sendAccepted.dat" in the profile folder of paths.
std::string acceptanceJournalPath(const shell::Paths& paths);

// Identifies one queued message: its mailbox, its key and what it says.
std::string messageFingerprint(const std::string& path, const std::string& key,
                               const store::cPV3Message& record);
// What a record says (no place): equal for a record and its filed copy.
std::string contentFingerprint(const store::cPV3Message& record);

struct AcceptedMessage {
  std::string path;
  std::string key;
  std::string messageId;
  std::set<std::string> recipients;  // ASCII lower case
};

// Flushes appended record lines to the disk on a thread of its own. Lines
// that wait together share one flush. Destroying it waits for every flush.
class AcceptanceFlusher {
 public:
  AcceptanceFlusher() = default;
  ~AcceptanceFlusher();
  AcceptanceFlusher(const AcceptanceFlusher&) = delete;
  AcceptanceFlusher& operator=(const AcceptanceFlusher&) = delete;

  // Takes fd (an open descriptor of file, closed once flushed). With
  // newFile the folder is flushed too, so that the name survives. A
  // non-zero presetError is reported as that flush's failure without
  // flushing (the write fault point's answer, asked on the caller's
  // thread). Returns the line's ticket: 1, 2, ... in the order submitted.
  uint64_t submit(int fd, const std::string& file, bool newFile, int presetError);
  // True once the line of ticket and every line before it were flushed
  // (successfully or not).
  bool flushed(uint64_t ticket);
  // Lines submitted and not yet flushed.
  uint64_t unflushed();
  // True when a flush failed and waitUntil has not reported it yet.
  bool failed();
  // True while a line is unflushed or a failure is unreported.
  bool pending() { return unflushed() > 0 || failed(); }
  // Waits until at most maxUnflushed lines are unflushed, running pump
  // about every 50 ms. False (with *error set to "<what> <file>: <reason>"
  // and *ticket to the failed line's) when a flush failed since the last
  // report; the wait then ends at once.
  bool waitUntil(uint64_t maxUnflushed, const std::function<void()>& pump, std::string* error,
                 uint64_t* ticket = nullptr);
  bool waitAll(const std::function<void()>& pump, std::string* error, uint64_t* ticket = nullptr) {
    return waitUntil(0, pump, error, ticket);
  }

 private:
  struct Job {
    uint64_t ticket;
    int fd;
    std::string file;
    bool newFile;
    int presetError;
  };
  void run();

  std::mutex m_mutex;
  std::condition_variable m_wake;
  std::condition_variable m_done;
  std::vector<Job> m_jobs;
  uint64_t m_submitted = 0;
  uint64_t m_flushed = 0;  // under m_mutex
  std::string m_error;     // the first failure since the last report, under m_mutex
  uint64_t m_errorTicket = 0;
  bool m_quit = false;
  std::thread m_thread;
};

class AcceptanceJournal {
 public:
  explicit AcceptanceJournal(std::string file) : m_file(std::move(file)) {}

  // The transactions recorded for a message, merged; false when none.
  // An unreadable file counts as empty.
  bool find(const std::string& fingerprint, AcceptedMessage& out) const;
  // Appends one accepted transaction and makes it durable. False (with
  // *error set to "<what>: <reason>") when the line could not be written.
  bool record(const std::string& fingerprint, const std::string& path, const std::string& key,
              const std::string& messageId, const std::vector<std::string>& recipients, std::string* error);
  // The same line, written now and flushed by flusher: false (with *error)
  // only when it could not be written; the flush's outcome comes from the
  // flusher's waitAll.
  bool append(const std::string& fingerprint, const std::string& path, const std::string& key,
              const std::string& messageId, const std::vector<std::string>& recipients,
              AcceptanceFlusher& flusher, std::string* error, uint64_t* ticket = nullptr);
  // Removes the lines of these messages. False (with *error) when the file
  // could not be rewritten; the lines then stay, which is harmless.
  bool forget(const std::set<std::string>& fingerprints, std::string* error);
  // Also removes every line of the items ("path\nkey"): once the message
  // under a key was filed, lines of an older message that had the same key
  // are of no use either.
  bool forgetFiled(const std::set<std::string>& fingerprints, const std::set<std::string>& items,
                   std::string* error);
  // Removes the lines of messages of mailbox path whose key is not in
  // keys, except those in keep ("path\nkey"): their filing was committed.
  bool forgetMissing(const std::string& path, const std::set<std::string>& keys,
                     const std::set<std::string>& keep, std::string* error);

 private:
  struct Line {
    std::string text;  // without LF
    std::vector<std::string> fields;
  };
  std::vector<Line> readLines() const;
  bool rewrite(const std::vector<Line>& lines, std::string* error);
  // Opens the file and writes the line; the open descriptor on success.
  int writeLine(const std::string& fingerprint, const std::string& path, const std::string& key,
                const std::string& messageId, const std::vector<std::string>& recipients, bool* newFile,
                std::string* error);

  std::string m_file;
};

}  // namespace parlivo::mailops
