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
// it. Writes go through shell::writeFault at open, write and sync.
//
// Lines of filed messages are harmless (they match no queued message), so
// a session trims them once, when it ends, and a run of SendUnsentMessages
// drops those a crash left behind: a message costs one fsync here.
// GUI thread only.
//
// Line format (UTF-8, fields separated by a tab, '%', tab, CR and LF inside
// a field written as %25, %09, %0D, %0A):
//   fingerprint  mailbox-path  key  message-id  recipient...  "."
// A line without its closing "." field (a write cut short by a crash) is
// ignored; the next record starts on a line of its own.
#include <set>
#include <string>
#include <vector>

namespace parlivo::store {
class cPV3Message;
}

namespace parlivo::mailops {

// "sendAccepted.dat" in the profile folder.
std::string acceptanceJournalPath();

// Identifies one queued message: its mailbox, its key and what it says.
std::string messageFingerprint(const std::string& path, const std::string& key, const store::cPV3Message& record);
// What a record says (no place): equal for a record and its filed copy.
std::string contentFingerprint(const store::cPV3Message& record);

struct AcceptedMessage {
  std::string path;
  std::string key;
  std::string messageId;
  std::set<std::string> recipients;  // ASCII lower case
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

  std::string m_file;
};

}  // namespace parlivo::mailops
