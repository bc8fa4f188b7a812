/*
 * Keeps a text file of accepted transactions and makes its lines durable, either before returning
 * (record) or on a background thread (append with an AcceptanceFlusher). A hash over a message's
 * place and content is the lookup key: find merges the lines that carry it, and the forget
 * functions rewrite the file without the lines no longer needed. writeLine returns an open
 * descriptor, which record syncs and closes itself and append hands over to the flusher. The
 * flusher's jobs, counters and error are shared under one mutex, which is released during the disk
 * work.
 */
#include "core/mailops/send_mail_session_journal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <utility>

#include "core/shell/locations.h"
#include "core/store/pv3_message.h"
#include "core/util/file_io.h"
#include "core/util/write_fault.h"

namespace parlivo::mailops {

namespace {

// FNV-1a, 64 bits: stable across builds and runs.
class Fnv {
 public:
  // Each call hashes the text and then a 0xff byte, which never occurs in valid UTF-8, so such
  // text cannot imitate the separator. An empty field still changes the hash.
  void add(std::string_view text) {
    for (unsigned char c : text) {
      m_hash ^= c;
      m_hash *= 0x100000001b3ULL;
    }
    // A separator, so that ("ab","c") and ("a","bc") differ.
    m_hash ^= 0xff;
    m_hash *= 0x100000001b3ULL;
  }
  // Gives 16 digits padded with zeros, and the 17th byte of buf is the terminator. Hex digits need
  // no escaping, which lets find() search the raw file for a fingerprint.
  std::string hex() const {
    char buf[17];
    std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(m_hash));
    return buf;
  }

 private:
  unsigned long long m_hash = 0xcbf29ce484222325ULL;
};

// The percent sign is escaped too, so that text which already looks like a code survives: a
// literal "%09" is written as "%2509" and read back as "%09".
std::string escapeField(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '%':
        out += "%25";
        break;
      case '\t':
        out += "%09";
        break;
      case '\r':
        out += "%0D";
        break;
      case '\n':
        out += "%0A";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// Undoes escapeField in one pass. In "%2509" the first three characters give '%', and "09" is then
// copied as plain text. An unknown code or a '%' too near the end is kept as it stands.
std::string unescapeField(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      const std::string_view code = text.substr(i + 1, 2);
      char c = 0;
      if (code == "25")
        c = '%';
      else if (code == "09")
        c = '\t';
      else if (code == "0D")
        c = '\r';
      else if (code == "0A")
        c = '\n';
      if (c) {
        out += c;
        // The loop's own ++i steps over the third character of the code.
        i += 2;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

// Changes only the bytes A to Z, whatever the locale, so multi-byte UTF-8 characters stay intact.
std::string lowerAscii(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return text;
}

// For example "/x/a.dat" gives "/x", "/a.dat" gives "/", and "a.dat" gives ".".
std::string folderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash == 0 ? 1 : slash);
}

// Fields 0 to 3 are fingerprint, path, key and message-id; recipients start at index 4.
constexpr size_t kFieldsBeforeRecipients = 4;

}  // namespace

std::string acceptanceJournalPath(const shell::Paths& paths) {
  // The name is appended as it is, so ProgramFolder must already end with a slash.
  return paths.ProgramFolder + "sendAccepted.dat";
}

// The set of fields, their order and the date format all shape the hash. Changing one of them
// means lines already in the file no longer match their messages.
std::string contentFingerprint(const store::cPV3Message& record) {
  Fnv h;
  for (const std::string* field : {&record.Subject, &record.From, &record.To, &record.CC, &record.BCC,
                                   &record.ReplyTo, &record.MessageID, &record.AccountName})
    h.add(*field);
  char date[40];
  // 17 significant digits are enough to tell any two different doubles apart.
  std::snprintf(date, sizeof date, "%.17g", record.DateTime);
  h.add(date);
  for (const auto& line : record.BodyLines) h.add(line);
  for (const auto& line : record.Attachments) h.add(line);
  return h.hex();
}

std::string messageFingerprint(const std::string& path, const std::string& key,
                               const store::cPV3Message& record) {
  Fnv h;
  h.add(path);
  h.add(key);
  h.add(contentFingerprint(record));
  return h.hex();
}

std::vector<AcceptanceJournal::Line> AcceptanceJournal::readLines() const {
  std::vector<Line> lines;
  std::string content;
  if (!util::readWholeFile(m_file, content)) return lines;
  size_t start = 0;
  for (;;) {
    const size_t end = content.find('\n', start);
    if (end == std::string::npos) break;  // a torn last line, or the end
    Line line;
    line.text = content.substr(start, end - start);
    size_t pos = 0;
    for (;;) {
      const size_t tab = line.text.find('\t', pos);
      // The line is split at raw tabs first and unescaped afterwards, so a tab that belongs to a
      // field does not split it.
      line.fields.push_back(unescapeField(
          std::string_view(line.text).substr(pos, tab == std::string::npos ? std::string::npos : tab - pos)));
      if (tab == std::string::npos) break;
      pos = tab + 1;
    }
    // A usable line has at least six fields: the four fixed ones, one recipient and the closing
    // ".". Callers rely on this when they index fields[0] to fields[3] without a check.
    if (line.fields.size() > kFieldsBeforeRecipients + 1 && line.fields.back() == ".") {
      line.fields.pop_back();
      lines.push_back(std::move(line));
    }
    start = end + 1;
  }
  return lines;
}

bool AcceptanceJournal::find(const std::string& fingerprint, AcceptedMessage& out) const {
  // Asked before every message while the file grows through a run: only the
  // lines of this message are split into fields.
  std::string content;
  if (!util::readWholeFile(m_file, content)) return false;
  const std::string prefix = fingerprint + '\t';
  bool any = false;
  // A hit counts only at the start of a line; the same text inside another field is passed over.
  for (size_t at = content.find(prefix); at != std::string::npos; at = content.find(prefix, at + 1))
    if (at == 0 || content[at - 1] == '\n') {
      any = true;
      break;
    }
  if (!any) return false;
  bool found = false;
  for (const Line& line : readLines()) {
    if (line.fields[0] != fingerprint) continue;
    // The first matching line supplies path, key and message-id, and later ones add only
    // recipients. Lines with recipients "A" and "b" merge into {a, b}. When nothing matches, out
    // is left untouched.
    if (!found) {
      out = AcceptedMessage{line.fields[1], line.fields[2], line.fields[3], {}};
      found = true;
    }
    for (size_t i = kFieldsBeforeRecipients; i < line.fields.size(); ++i)
      out.recipients.insert(lowerAscii(line.fields[i]));
  }
  return found;
}

// Returns the descriptor with the line written but not yet synced, and the caller must close it.
// On failure it returns -1 with nothing left open. newFile must not be null; error may be.
int AcceptanceJournal::writeLine(const std::string& fingerprint, const std::string& path,
                                 const std::string& key, const std::string& messageId,
                                 const std::vector<std::string>& recipients, bool* newFile,
                                 std::string* error) {
  auto fail = [&](const std::string& what, int err) {
    if (error) *error = what + " " + m_file + ": " + util::errnoText(err);
    return -1;
  };
  std::string text = escapeField(fingerprint) + "\t" + escapeField(path) + "\t" + escapeField(key) + "\t" +
                     escapeField(messageId);
  for (const auto& r : recipients) text += "\t" + escapeField(r);
  // The closing field tells a whole line from one a crash cut short.
  text += "\t.\n";

  struct stat st {};
  // Checked before the open, because O_CREAT would make the file exist in any case.
  const bool existed = ::stat(m_file.c_str(), &st) == 0;
  *newFile = !existed;
  if (int e = util::writeFault(util::WriteStep::Open, m_file)) return fail("cannot open", e);
  // Reading is needed as well as appending, for the look at the last byte below. The mode 0600
  // applies only when this call creates the file.
  const int fd = ::open(m_file.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return fail("cannot open", errno);
  // A line cut short by a crash is ended first, so that this one stands
  // on its own.
  if (existed && st.st_size > 0) {
    char last = '\n';
    if (::pread(fd, &last, 1, st.st_size - 1) == 1 && last != '\n') text.insert(0, "\n");
  }
  size_t off = 0;
  // write() may take only part of the text, so the loop goes on from off until all of it is out.
  while (off < text.size()) {
    int e = util::writeFault(util::WriteStep::Write, m_file);
    ssize_t n = e ? -1 : ::write(fd, text.data() + off, text.size() - off);
    if (n < 0) {
      // errno is saved before close(), which may change it.
      if (!e) e = errno;
      if (e == EINTR) continue;
      ::close(fd);
      // Bytes already written stay behind as an unfinished line, which the next writeLine ends
      // with a newline.
      return fail("cannot write", e);
    }
    off += static_cast<size_t>(n);
  }
  return fd;
}

namespace {

// Makes what was written through fd durable: 0 or the failing step's text.
std::string flushRecord(int fd, const std::string& file, bool newFile) {
  // fdatasync: an append changes the length, which it flushes with the
  // bytes; the file's times need not reach the disk.
  if (::fdatasync(fd) != 0) return "cannot sync " + file + ": " + util::errnoText(errno);
  // Syncing a file does not make its directory entry durable; that takes an fsync of the folder.
  if (newFile) {
    // The new file's name must survive a crash too.
    const int dir = ::open(folderOf(file).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
      const int de = ::fsync(dir) != 0 ? errno : 0;
      ::close(dir);
      if (de) return "cannot sync the folder of " + file + ": " + util::errnoText(de);
    }
  }
  return {};
}

}  // namespace

bool AcceptanceJournal::record(const std::string& fingerprint, const std::string& path,
                               const std::string& key, const std::string& messageId,
                               const std::vector<std::string>& recipients, std::string* error) {
  bool newFile = false;
  const int fd = writeLine(fingerprint, path, key, messageId, recipients, &newFile, error);
  if (fd < 0) return false;
  // A failed sync returns false although the line is already in the file, where a later find() can
  // still read it.
  if (int e = util::writeFault(util::WriteStep::Sync, m_file)) {
    ::close(fd);
    if (error) *error = "cannot sync " + m_file + ": " + util::errnoText(e);
    return false;
  }
  const std::string failed = flushRecord(fd, m_file, newFile);
  ::close(fd);
  if (!failed.empty()) {
    if (error) *error = failed;
    return false;
  }
  return true;
}

bool AcceptanceJournal::append(const std::string& fingerprint, const std::string& path,
                               const std::string& key, const std::string& messageId,
                               const std::vector<std::string>& recipients, AcceptanceFlusher& flusher,
                               std::string* error, uint64_t* ticket) {
  bool newFile = false;
  const int fd = writeLine(fingerprint, path, key, messageId, recipients, &newFile, error);
  if (fd < 0) return false;
  // From here the flusher owns fd and closes it. A non-zero writeFault result travels with the
  // job, so append still returns true and the failure shows up in waitUntil.
  const uint64_t t = flusher.submit(fd, m_file, newFile, util::writeFault(util::WriteStep::Sync, m_file));
  if (ticket) *ticket = t;
  return true;
}

// --- the flusher ------------------------------------------------------------

AcceptanceFlusher::~AcceptanceFlusher() {
  // submit starts the thread, so without one there has never been a job to finish.
  if (!m_thread.joinable()) return;
  {
    std::lock_guard<std::mutex> g(m_mutex);
    // Set under the mutex, so the thread cannot miss it between testing its condition and going to
    // sleep.
    m_quit = true;
  }
  m_wake.notify_one();
  // The thread finishes every job it was given before it ends.
  m_thread.join();
}

uint64_t AcceptanceFlusher::submit(int fd, const std::string& file, bool newFile, int presetError) {
  uint64_t ticket = 0;
  {
    std::lock_guard<std::mutex> g(m_mutex);
    // Number and queue position are given out under one lock, so jobs lie in ticket order. This is
    // what lets m_flushed, a plain count, be compared with a ticket.
    ticket = ++m_submitted;
    m_jobs.push_back(Job{ticket, fd, file, newFile, presetError});
    // Known now: the session stops before it ends another transaction.
    if (presetError && m_error.empty()) {
      m_error = "cannot sync " + file + ": " + util::errnoText(presetError);
      m_errorTicket = ticket;
    }
  }
  // The thread starts with the first job. m_thread is used outside the mutex, so submit and the
  // destructor belong on the same thread.
  if (!m_thread.joinable()) m_thread = std::thread([this] { run(); });
  m_wake.notify_one();
  return ticket;
}

void AcceptanceFlusher::run() {
  std::unique_lock<std::mutex> lock(m_mutex);
  for (;;) {
    m_wake.wait(lock, [this] { return m_quit || !m_jobs.empty(); });
    // Awake with no jobs means m_quit is set. Jobs still waiting at that moment are flushed first,
    // and the loop ends on the next pass.
    if (m_jobs.empty()) return;
    std::vector<Job> jobs;
    // Takes the whole queue at once, so submit can go on adding jobs while this batch is on its
    // way to the disk.
    jobs.swap(m_jobs);
    lock.unlock();
    // Lines that waited together share a flush: one per file, after the
    // last of them was written (each was written before it was queued).
    std::string failed;
    uint64_t failedTicket = 0;
    // Device and inode identify the open file itself, whatever path it was opened by.
    std::vector<std::pair<dev_t, ino_t>> flushed;
    // Runs from the last job to the first. With tickets 3, 4 and 5 on one existing file, 5 is
    // flushed, which covers the bytes of 3 and 4, and those two are only closed.
    for (size_t i = jobs.size(); i-- > 0;) {
      const Job& job = jobs[i];
      std::string outcome;
      if (job.presetError) {
        // Reported when it was submitted.
      } else {
        struct stat st {};
        const bool known = ::fstat(job.fd, &st) == 0;
        const auto id = std::make_pair(st.st_dev, st.st_ino);
        // A job with newFile is not skipped, because its folder needs a sync of its own.
        const bool done =
            known && !job.newFile && std::find(flushed.begin(), flushed.end(), id) != flushed.end();
        if (!done) outcome = flushRecord(job.fd, job.file, job.newFile);
        // Only a successful flush is noted; after a failure the next earlier job on that file
        // tries again.
        if (known && outcome.empty()) flushed.push_back(id);
      }
      ::close(job.fd);
      // Walking backwards: the earliest failure is the one reported.
      if (!outcome.empty()) {
        failed = outcome;
        failedTicket = job.ticket;
      }
    }
    lock.lock();
    // An error not yet reported is kept in place of a later one. It is stored under the same lock
    // as the new count, so a waiter that sees the batch done also sees its failure.
    if (m_error.empty() && !failed.empty()) {
      m_error = failed;
      m_errorTicket = failedTicket;
    }
    // Failed jobs count too, otherwise waiters would never reach their limit. After tickets 1 and
    // 2, a batch of three brings the count to 5.
    m_flushed += jobs.size();
    m_done.notify_all();
  }
}

bool AcceptanceFlusher::flushed(uint64_t ticket) {
  std::lock_guard<std::mutex> g(m_mutex);
  return ticket <= m_flushed;
}

uint64_t AcceptanceFlusher::unflushed() {
  std::lock_guard<std::mutex> g(m_mutex);
  return m_submitted - m_flushed;
}

bool AcceptanceFlusher::failed() {
  std::lock_guard<std::mutex> g(m_mutex);
  return !m_error.empty();
}

// With a limit of 2, 7 lines submitted and 4 flushed, 3 are outstanding and the call waits; one
// more flushed line ends the wait. A stored error makes it return false even when the limit is
// already met.
bool AcceptanceFlusher::waitUntil(uint64_t maxUnflushed, const std::function<void()>& pump,
                                  std::string* error, uint64_t* ticket) {
  std::unique_lock<std::mutex> lock(m_mutex);
  auto done = [&] { return m_submitted - m_flushed <= maxUnflushed || !m_error.empty(); };
  while (!done()) {
    if (m_done.wait_for(lock, std::chrono::milliseconds(50), done)) break;
    if (pump) {
      // pump runs without the lock, so it may call back into this object, and the flusher thread
      // can go on meanwhile.
      lock.unlock();
      pump();
      lock.lock();
    }
  }
  if (m_error.empty()) return true;
  if (error) *error = m_error;
  if (ticket) *ticket = m_errorTicket;
  // Cleared once reported, so one failure does not make each later wait fail as well.
  m_error.clear();
  return false;
}

bool AcceptanceJournal::rewrite(const std::vector<Line>& lines, std::string* error) {
  std::string content;
  // text is the line as read, still escaped, and must not be escaped again. Incomplete lines were
  // dropped by readLines and so vanish with a rewrite.
  for (const Line& line : lines) content += line.text + "\n";
  if (content.empty()) {
    // Kept, empty: the next record then needs no fsync of the folder. A
    // crash may bring old lines back; they are of filed messages, which
    // match nothing and go at the next run.
    if (::truncate(m_file.c_str(), 0) == 0 || errno == ENOENT) return true;
    if (error) *error = "cannot empty " + m_file + ": " + util::errnoText(errno);
    return false;
  }
  return util::writeFileAtomically(m_file, content, error, 0600);
}

bool AcceptanceJournal::forget(const std::set<std::string>& fingerprints, std::string* error) {
  return forgetFiled(fingerprints, {}, error);
}

bool AcceptanceJournal::forgetFiled(const std::set<std::string>& fingerprints,
                                    const std::set<std::string>& items, std::string* error) {
  std::vector<Line> lines = readLines();
  std::vector<Line> kept;
  for (auto& line : lines) {
    const bool sameItem = items.count(line.fields[1] + "\n" + line.fields[2]) > 0;
    // The fields are tested before the line is moved from, and the move leaves the size of lines
    // unchanged for the comparison below.
    if (!fingerprints.count(line.fields[0]) && !sameItem) kept.push_back(std::move(line));
  }
  // Nothing was dropped, so the file is not touched.
  if (kept.size() == lines.size()) return true;
  return rewrite(kept, error);
}

bool AcceptanceJournal::forgetMissing(const std::string& path, const std::set<std::string>& keys,
                                      const std::set<std::string>& keep, std::string* error) {
  std::vector<Line> lines = readLines();
  std::vector<Line> kept;
  for (auto& line : lines) {
    // With keys {7}, a line of this mailbox under key 8 goes unless keep names it, while lines of
    // other mailboxes stay. Empty keys drop all lines of this mailbox that keep does not name.
    const bool stale = line.fields[1] == path && !keys.count(line.fields[2]) &&
                       !keep.count(line.fields[1] + "\n" + line.fields[2]);
    if (!stale) kept.push_back(std::move(line));
  }
  if (kept.size() == lines.size()) return true;
  return rewrite(kept, error);
}

}  // namespace parlivo::mailops
