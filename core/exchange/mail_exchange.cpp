/*
 * Moves mail between mbox or .eml files and mailboxes. An import passes the lines of each message
 * to storeMessage, which adds the parsed record under a key suggested by KeySequence. An export
 * fetches records, has them rebuilt as Internet lines and writes them through AtomicOutput. Both
 * directions hold the mailbox through OpenedMailbox and report through ExchangeResult, whose ok is
 * set last. Once messages are stored, an import runs checkpoint even when its loop ended early,
 * while an export changes the target only at commit.
 */
#include "core/exchange/mail_exchange.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <exception>
#include <filesystem>

#include "core/exchange/imported_message.h"
#include "core/exchange/internet_message.h"
#include "core/exchange/mbox_format.h"
#include "core/mime/mime_errors.h"
#include "core/mime/wyb_msg.h"
#include "core/shell/error_text.h"
#include "core/store/data_main.h"
#include "core/store/pv3_message.h"
#include "core/store/qdb_engine.h"
#include "core/util/file_io.h"

namespace parlivo::exchange {

namespace {

constexpr const char* kPurposeExchange = "MailExchange";

std::string baseName(const std::string& path) { return std::filesystem::path(path).filename().string(); }

// A read-only view of a whole file, mapped rather than read: an mbox file
// can be far larger than what is worth copying.
class MappedFile {
 public:
  MappedFile() = default;
  ~MappedFile() {
    if (m_addr) ::munmap(m_addr, m_size);
  }
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;

  bool open(const std::string& path, std::string& error) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      error = "Cannot open file \"" + path + "\". " + util::errnoText(errno);
      return false;
    }
    struct stat st {};
    // Opening a directory read-only can succeed, so the file type is checked here and a directory
    // is reported as EISDIR. st starts zeroed, which keeps S_ISDIR false when fstat itself fails.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      int err = errno ? errno : EINVAL;
      ::close(fd);
      error = "Cannot open file \"" + path + "\". " + util::errnoText(S_ISDIR(st.st_mode) ? EISDIR : err);
      return false;
    }
    m_size = static_cast<size_t>(st.st_size);
    // mmap refuses a length of 0, so an empty file succeeds with m_addr null and bytes gives an
    // empty view. A mapping outlives its descriptor, which is why fd can be closed below while
    // m_addr stays in use until the destructor.
    if (m_size > 0) {
      void* addr = ::mmap(nullptr, m_size, PROT_READ, MAP_PRIVATE, fd, 0);
      if (addr == MAP_FAILED) {
        int err = errno;
        ::close(fd);
        error = "Cannot open file \"" + path + "\". " + util::errnoText(err);
        return false;
      }
      m_addr = addr;
      ::madvise(m_addr, m_size, MADV_SEQUENTIAL);
    }
    ::close(fd);
    return true;
  }
  // The view points into the mapping, so this object must outlive its readers. That holds in
  // importMboxFile because file is declared before reader.
  std::string_view bytes() const { return {static_cast<const char*>(m_addr), m_addr ? m_size : 0}; }

 private:
  void* m_addr = nullptr;
  size_t m_size = 0;
};

// Streams a new file beside the target and renames it over the target on
// commit (the shared atomic writer); the error texts are the exchange's own.
class AtomicOutput {
 public:
  bool open(const std::string& target, std::string& error) { return m_file.open(target) || failed(error); }
  bool write(const std::string& bytes, std::string& error) { return m_file.write(bytes) || failed(error); }
  bool commit(std::string& error) { return m_file.commit() || failed(error); }

 private:
  // Returns false in every case, so open, write and commit can end in "|| failed(error)" and
  // deliver the result and the text together.
  bool failed(std::string& error) {
    error = "Cannot write file \"" + m_file.path() + "\". " + util::errnoText(m_file.errnoValue());
    return false;
  }
  util::AtomicFile m_file;
};

// Calls the progress callback and the pump at most every 30 ms.
class Ticker {
 public:
  explicit Ticker(const ExchangeControl& c) : m_c(c) {}
  // After a report at 0 ms, a call at 20 ms is dropped and one at 35 ms goes through. force is for
  // the closing call, which the interval could otherwise swallow, leaving the display short of the
  // end.
  void tick(uint64_t done, uint64_t total, int messages, bool force = false) {
    auto now = std::chrono::steady_clock::now();
    if (!force && now - m_last < std::chrono::milliseconds(30)) return;
    m_last = now;
    if (m_c.progress) m_c.progress(done, total, messages);
    // The pump is where the caller's stop flag gets set, so the loops test stopRequested again
    // after a tick and before they take the next message.
    runPump(m_c.pump);
  }
  bool stopRequested() const { return m_c.stop && *m_c.stop; }

 private:
  const ExchangeControl& m_c;
  std::chrono::steady_clock::time_point m_last{};
};

// The mailbox for an import or export, released at the end of the scope.
class OpenedMailbox {
 public:
  OpenedMailbox(store::TDataMain& data, const std::string& path) : m_data(data) {
    // A failed open leaves m_db null: callers must test get() before using it, and the destructor
    // then has nothing to release.
    if (!m_data.OpenMailbox(path, kPurposeExchange, m_db)) m_db = nullptr;
  }
  ~OpenedMailbox() {
    if (m_db) m_data.ReleaseMailbox(m_db, false);
  }
  OpenedMailbox(const OpenedMailbox&) = delete;
  OpenedMailbox& operator=(const OpenedMailbox&) = delete;
  store::TQDB* get() const { return m_db; }

 private:
  store::TDataMain& m_data;
  store::TQDB* m_db = nullptr;
};

void appendProblem(std::string& to, const std::string& text) {
  if (!to.empty()) to += "\n";
  to += text;
}

// Parses lines into a stored record and adds it. False with *error when
// the message cannot be stored; nothing of it is left behind then.
bool storeMessage(store::TDataMain& data, store::TQDB& db, std::vector<std::string>&& lines,
                  double fallbackDate, const std::string& suggestedKey, std::string* error) {
  mime::TWybMsg msg;
  msg.RawMail = std::move(lines);
  try {
    msg.Parse();
  } catch (const std::exception& e) {
    *error = std::string("'") + e.what() + "'";
    return false;
  }
  // The order matters: the record is filled first, the attachment paths are appended to it next,
  // and AddMessage comes last, so a record is stored only after its attachment files have been
  // saved.
  store::cPV3Message rec;
  buildImportedRecord(msg, rec, fallbackDate);
  if (!saveImportedAttachments(msg, rec, error)) return false;
  std::string key;
  if (!data.AddMessage(db, rec, suggestedKey, &key)) {
    // The attachment files are already on disk at this point; without a stored record they would
    // be left behind.
    for (const auto& path : rec.Attachments) ::unlink(path.c_str());
    *error = "the message could not be stored";
    return false;
  }
  return true;
}

// Keys that sort in the order messages come in: the import's start in
// microseconds plus a running number, all of one length for centuries, so
// the mailbox lists them in file order. A taken key falls back to the data
// module's own choice.
class KeySequence {
 public:
  KeySequence()
      : m_base(static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                         std::chrono::system_clock::now().time_since_epoch())
                                         .count())) {}
  // With a base of 1700000000000000 the first two keys end in 1700000000000000 and
  // 1700000000000001. The numbers are not padded, so text order matches number order only while
  // they have the same count of digits.
  std::string next() { return std::string(store::kMessageKeyPrefix) + std::to_string(m_base + m_n++); }

 private:
  uint64_t m_base;
  uint64_t m_n = 0;
};

bool checkpoint(store::TDataMain& data, store::TQDB& db, const std::string& mailboxPath, ExchangeResult& r) {
  if (data.checkpointMailbox(db)) return true;
  // Appended rather than assigned, so an earlier text about where the import ended stays and this
  // one follows on its own line.
  appendProblem(r.problem, "The mailbox " + mailboxPath + " could not be written.");
  return false;
}

}  // namespace

std::string internetMessageText(const std::vector<std::string>& lines, const char* lineEnd) {
  std::string out;
  size_t total = 0;
  // Two bytes a line is enough for either LF or CR LF. The last line gets its end too: "A: b", ""
  // and "x" with CR LF come to 5 + 6 = 11 bytes.
  for (const auto& l : lines) total += l.size() + 2;
  out.reserve(total);
  for (const auto& l : lines) {
    out += l;
    out += lineEnd;
  }
  return out;
}

ExchangeResult importMboxFile(store::TDataMain& data, const std::string& mboxPath,
                              const std::string& mailboxPath, const ExchangeControl& control) {
  ExchangeResult r;
  MappedFile file;
  // The mbox file comes before the mailbox, so a file that cannot be opened ends the import with
  // the mailbox untouched.
  if (!file.open(mboxPath, r.problem)) return r;
  OpenedMailbox box(data, mailboxPath);
  if (!box.get()) {
    r.problem = "The mailbox " + mailboxPath + " could not be opened.";
    return r;
  }
  Ticker ticker(control);
  MboxReader reader(file.bytes());
  MboxMessage m;
  KeySequence keys;
  const std::string name = baseName(mboxPath);
  std::string failure;
  while (!ticker.stopRequested() && reader.next(m)) {
    std::string why;
    // The lines are moved out of m, while its line and offset stay usable for the error text. The
    // envelope date serves only when the message yields no date of its own. The first message that
    // cannot be stored ends the loop, unlike in importEmlFiles, which goes on to the next file.
    if (!storeMessage(data, *box.get(), std::move(m.lines), envelopeDate(m.envelope), keys.next(), &why)) {
      failure = "The message at line " + std::to_string(m.line) + " (byte " + std::to_string(m.offset) +
                ") of " + name + " could not be imported: " + why + "; the import stopped there.";
      break;
    }
    ++r.messages;
    ticker.tick(reader.position(), reader.size(), r.messages);
  }
  // A stop counts only if it left bytes unread in a file that was good so far. One that arrives
  // when the reader is already at the end changes nothing, and a failure takes precedence over it.
  r.stopped = failure.empty() && ticker.stopRequested() && reader.end() == MboxEnd::Complete &&
              reader.position() < reader.size();
  if (!failure.empty())
    r.problem = failure;
  else if (!r.stopped)
    r.problem = mboxEndText(reader, name);
  // Runs after a stop or a failure as well, so the messages stored up to then are written. It must
  // come before ok is worked out, since it can add to problem; with no messages there is nothing
  // to write.
  bool written = r.messages == 0 || checkpoint(data, *box.get(), mailboxPath, r);
  ticker.tick(reader.position(), reader.size(), r.messages, true);
  r.ok = written && r.problem.empty() && !r.stopped;
  return r;
}

ExchangeResult importEmlFiles(store::TDataMain& data, const std::vector<std::string>& files,
                              const std::string& mailboxPath, const ExchangeControl& control) {
  ExchangeResult r;
  OpenedMailbox box(data, mailboxPath);
  if (!box.get()) {
    r.problem = "The mailbox " + mailboxPath + " could not be opened.";
    return r;
  }
  Ticker ticker(control);
  KeySequence keys;
  for (size_t i = 0; i < files.size() && !ticker.stopRequested(); ++i) {
    const std::string& path = files[i];
    std::string bytes;
    if (!util::readWholeFile(path, bytes)) {
      appendProblem(r.problem, "Cannot read file \"" + path + "\".");
      continue;
    }
    std::vector<std::string> lines;
    splitMessageLines(bytes, lines);
    double fallback = 0;
    // An envelope line is not part of the message header, so it is removed before parsing. Its
    // text after the five characters "From " supplies the fallback date; otherwise fallback stays
    // 0, which means now.
    if (!lines.empty() && isEnvelopeLine(lines[0], false)) {
      fallback = envelopeDate(std::string_view(lines[0]).substr(5));
      lines.erase(lines.begin());
    }
    // Tested after the envelope line is gone, so a file holding nothing else is turned away here
    // too.
    if (headerLooksDamaged(lines) || lines.empty()) {
      appendProblem(r.problem, baseName(path) + " is not a message file.");
      continue;
    }
    std::string why;
    if (!storeMessage(data, *box.get(), std::move(lines), fallback, keys.next(), &why)) {
      appendProblem(r.problem, baseName(path) + " could not be imported: " + why + ".");
      continue;
    }
    ++r.messages;
    // Progress counts files while messages counts successes: if the second of four files was
    // skipped, the third reports 3 of 4 with 2 messages.
    ticker.tick(i + 1, files.size(), r.messages);
  }
  r.stopped = ticker.stopRequested() && static_cast<size_t>(r.messages) < files.size();
  bool written = r.messages == 0 || checkpoint(data, *box.get(), mailboxPath, r);
  ticker.tick(files.size(), files.size(), r.messages, true);
  r.ok = written && r.problem.empty() && !r.stopped;
  return r;
}

ExchangeResult exportMbox(store::TDataMain& data, const std::string& mailboxPath,
                          const std::vector<std::string>& keys, const std::string& targetPath,
                          const ExchangeControl& control) {
  ExchangeResult r;
  OpenedMailbox box(data, mailboxPath);
  if (!box.get()) {
    r.problem = "The mailbox " + mailboxPath + " could not be opened.";
    return r;
  }
  // An empty keys argument selects the whole mailbox. If that is empty as well, the loop does not
  // run and the export still succeeds with an empty file.
  std::vector<std::string> all = keys;
  if (all.empty()) {
    try {
      box.get()->GetKeys(all);
    } catch (const std::exception& e) {
      r.problem = "The messages of " + mailboxPath + " could not be listed: '" + std::string(e.what()) + "'";
      return r;
    }
  }
  AtomicOutput out;
  if (!out.open(targetPath, r.problem)) return r;
  Ticker ticker(control);
  std::string buffer;
  int done = 0;
  for (const auto& key : all) {
    if (ticker.stopRequested()) {
      // Returning before commit is what leaves an existing target as it was; the error returns
      // below rely on the same. r.messages stays 0, because none of the text has reached the
      // target.
      r.stopped = true;
      return r;
    }
    store::cPV3Message rec;
    if (!data.FetchMessage(*box.get(), key, -1, true, rec)) {
      r.problem = "The message " + key + " of " + mailboxPath + " could not be read.";
      return r;
    }
    try {
      appendMboxMessage(buffer, makeEnvelopeLine(envelopeSender(rec), rec.DateTime), buildInternetLines(rec));
    } catch (const std::exception& e) {
      r.problem = shell::errorWhile(std::string(e.what()), "exporting the message " + key + ".");
      return r;
    }
    ++done;
    // Collects about 1 MiB before writing, so memory does not grow with the mailbox. With messages
    // of 600000 bytes the first stays in the buffer and the second brings it to 1200000, past
    // 1048576, and both are written.
    if (buffer.size() >= (1u << 20)) {
      if (!out.write(buffer, r.problem)) return r;
      buffer.clear();
    }
    ticker.tick(static_cast<uint64_t>(done), all.size(), done);
  }
  // Writes what is left below the 1 MiB mark, then commits. Without this write the last messages
  // would be missing from the file.
  if (!out.write(buffer, r.problem) || !out.commit(r.problem)) return r;
  ticker.tick(all.size(), all.size(), done, true);
  r.messages = done;
  r.ok = true;
  return r;
}

ExchangeResult saveMessageAsEml(store::TDataMain& data, const std::string& mailboxPath,
                                const std::string& key, const std::string& targetPath) {
  ExchangeResult r;
  OpenedMailbox box(data, mailboxPath);
  if (!box.get()) {
    r.problem = "The mailbox " + mailboxPath + " could not be opened.";
    return r;
  }
  store::cPV3Message rec;
  if (!data.FetchMessage(*box.get(), key, -1, true, rec)) {
    r.problem = "The message " + key + " of " + mailboxPath + " could not be read.";
    return r;
  }
  std::string text;
  try {
    // The whole text is built before the output is opened, so an attachment that cannot be read
    // ends the call before anything is written.
    text = internetMessageText(buildInternetLines(rec), "\r\n");
  } catch (const std::exception& e) {
    r.problem = shell::errorWhile(std::string(e.what()), "saving the message " + key + ".");
    return r;
  }
  std::string error;
  AtomicOutput out;
  if (!out.open(targetPath, r.problem) || !out.write(text, r.problem) || !out.commit(r.problem)) return r;
  r.messages = 1;
  r.ok = true;
  return r;
}

}  // namespace parlivo::exchange
