#include "core/store/pv3_message.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstring>
#include <ctime>
#include <random>

#include "core/store/qdb_engine.h"
#include "core/util/line_split.h"

namespace parlivo::store {

static_assert(std::endian::native == std::endian::little, "the record layout is little-endian");

namespace {

constexpr std::string_view kBoundaryPrefix = "!Parlivo3_xMailBoundary";
constexpr std::string_view kCRLF = "\r\n";

// Calls add(list, line) for every line of the three lists that follow a
// record's head: the first line is the boundary, a line equal to it ends a
// list, and the text may end before the third one does.
template <typename Add>
void forEachListLine(std::string_view text, Add&& add) {
  std::string_view boundary;
  bool first = true;
  int list = 0;
  util::forEachLine(text, [&](std::string_view line) {
    if (first) [[unlikely]] {
      boundary = line;
      first = false;
      return true;
    }
    if (line.size() == boundary.size() && line == boundary) [[unlikely]]
      return ++list < 3;
    add(list, line);
    return true;
  });
}

int32_t newBoundarySeed() {
  // Time-based, mixed with a per-process random start and a counter so two
  // writes in the same clock tick still differ.
  static uint32_t counter = std::random_device{}();
  const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
  uint64_t x = static_cast<uint64_t>(now) ^ (static_cast<uint64_t>(++counter) * 0x9E3779B97F4A7C15ull);
  x ^= x >> 31;
  x *= 0xBF58476D1CE4E5B9ull;
  x ^= x >> 29;
  return static_cast<int32_t>(static_cast<uint32_t>(x));
}

void appendField(std::string& out, const std::string& value) {
  // A line break inside a single-line field would shift every later field.
  const size_t at = out.size();
  out += value;
  for (size_t i = at; i < out.size(); ++i)
    if (out[i] == '\r' || out[i] == '\n') out[i] = ' ';
  out += kCRLF;
}

bool listsContain(const cPV3Message& msg, const std::string& boundary) {
  for (const auto* list : {&msg.Attachments, &msg.HeaderLines, &msg.BodyLines})
    for (const std::string& line : *list)
      if (line.find(boundary) != std::string::npos) return true;
  return false;
}

}  // namespace

cPV3Message::cPV3Message() { Initialise(); }

void cPV3Message::Initialise() { Initialise(true); }

void cPV3Message::Initialise(bool withDate) {
  Subject.clear();
  From.clear();
  FromName.clear();
  FromAddress.clear();
  ReplyTo.clear();
  To.clear();
  CC.clear();
  BCC.clear();
  MessageID.clear();
  AccountName.clear();
  ContentType = "Text/Plain";
  Sender.clear();
  IsHTML = false;
  IsRead = false;
  HasAttachments = false;
  if (withDate) DateTime = nowAsDateTime();
  Release();
}

void cPV3Message::Release() {
  Attachments.clear();
  HeaderLines.clear();
  BodyLines.clear();
}

double nowAsDateTime() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t t = std::chrono::system_clock::to_time_t(now);
  std::tm local{};
  localtime_r(&t, &local);
  const double micros = static_cast<double>(
      std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count() % 1000000);
  // Local wall-clock seconds since the Unix epoch, then days since 30 Dec 1899.
  const double localSeconds = static_cast<double>(t) + static_cast<double>(local.tm_gmtoff) + micros / 1e6;
  return 25569.0 + localSeconds / 86400.0;
}

std::string WriteMessageItem(const cPV3Message& msg) {
  std::string boundary;
  do {
    const std::string s = std::to_string(newBoundarySeed());
    boundary = std::string(kBoundaryPrefix) + s + "_" + s;
  } while (listsContain(msg, boundary));

  std::string header;
  for (const std::string* field :
       {&msg.Subject, &msg.From, &msg.FromName, &msg.FromAddress, &msg.ReplyTo, &msg.To, &msg.CC, &msg.BCC,
        &msg.MessageID, &msg.AccountName, &msg.ContentType, &msg.Sender})
    appendField(header, *field);
  for (bool mark : {msg.IsHTML, msg.IsRead, msg.HasAttachments}) {
    header += mark ? '1' : '0';
    header += kCRLF;
  }

  std::string out;
  size_t listBytes = 4 * (boundary.size() + 2);
  for (const auto* list : {&msg.Attachments, &msg.HeaderLines, &msg.BodyLines})
    for (const std::string& line : *list) listBytes += line.size() + 2;
  out.reserve(4 + header.size() + 8 + listBytes);
  const auto length = static_cast<uint32_t>(header.size());
  char num[8];
  std::memcpy(num, &length, 4);
  out.append(num, 4);
  out += header;
  std::memcpy(num, &msg.DateTime, 8);
  out.append(num, 8);
  const auto boundaryLine = [&] {
    out += boundary;
    out += kCRLF;
  };
  boundaryLine();
  for (const auto* list : {&msg.Attachments, &msg.HeaderLines, &msg.BodyLines}) {
    for (const std::string& line : *list) {
      out += line;
      out += kCRLF;
    }
    boundaryLine();
  }
  return out;
}

size_t messageItemHeadSize(std::string_view head) {
  if (head.size() < 4) return 0;
  int32_t length = 0;
  std::memcpy(&length, head.data(), 4);
  if (length < 0) return 0;
  return 4 + static_cast<size_t>(length) + 8;
}

namespace {

// Initialises msg except for its lists and fills fields 0 to 15 from the
// head of `bytes`. Returns the head's size, or 0 when it cannot be read
// (msg then holds the initial values, the current date included).
size_t readHead(std::string_view bytes, cPV3Message& msg) {
  // Asking the clock is left to the failure path: a record that is read
  // gets its own date.
  msg.Initialise(false);
  msg.DateTime = 0;
  const auto fail = [&] {
    msg.DateTime = nowAsDateTime();
    return size_t{0};
  };
  const size_t need = messageItemHeadSize(bytes);
  if (need == 0 || bytes.size() < need) return fail();
  const std::string_view header = bytes.substr(4, need - 12);
  std::string* fields[] = {&msg.Subject,   &msg.From,        &msg.FromName,    &msg.FromAddress,
                           &msg.ReplyTo,   &msg.To,          &msg.CC,          &msg.BCC,
                           &msg.MessageID, &msg.AccountName, &msg.ContentType, &msg.Sender};
  bool* marks[] = {&msg.IsHTML, &msg.IsRead, &msg.HasAttachments};
  size_t line = 0;
  util::forEachLine(header, [&](std::string_view text) {
    if (line < 12) {
      fields[line]->assign(text);
    } else if (line < 15) {
      *marks[line - 12] = text == "1";
    }
    ++line;
    return line < 15;
  });
  if (line < 15) return fail();
  std::memcpy(&msg.DateTime, bytes.data() + need - 8, 8);
  return need;
}

}  // namespace

bool ReadMessageItem(std::string_view bytes, bool withLists, cPV3Message& msg) {
  // The lists keep their strings through the head's initialisation, so
  // reading many records into one record object reuses their memory.
  std::vector<std::string> spare[3];
  spare[0].swap(msg.Attachments);
  spare[1].swap(msg.HeaderLines);
  spare[2].swap(msg.BodyLines);
  const size_t need = readHead(bytes, msg);
  if (need == 0) return false;
  if (!withLists) return true;

  // The lines go into the strings the record held before; strings a
  // shorter list no longer needs wait in a small per-thread pool for the
  // next one.
  static thread_local std::vector<std::string> pool;
  constexpr size_t kPoolLimit = 4096;
  std::vector<std::string>* lists[] = {&msg.Attachments, &msg.HeaderLines, &msg.BodyLines};
  size_t used[3] = {0, 0, 0};
  for (int i = 0; i < 3; ++i) lists[i]->swap(spare[i]);
  forEachListLine(bytes.substr(need), [&](int list, std::string_view text) {
    std::vector<std::string>& into = *lists[list];
    size_t& count = used[list];
    if (count < into.size()) {
      into[count].assign(text);
    } else if (!pool.empty()) {
      into.push_back(std::move(pool.back()));
      pool.pop_back();
      into.back().assign(text);
    } else {
      into.emplace_back(text);
    }
    ++count;
  });
  for (int i = 0; i < 3; ++i) {
    std::vector<std::string>& v = *lists[i];
    while (v.size() > used[i] && pool.size() < kPoolLimit) {
      pool.push_back(std::move(v.back()));
      v.pop_back();
    }
    v.resize(used[i]);
  }
  return true;
}

void cPV3MessageLines::clear() {
  Attachments.clear();
  HeaderLines.clear();
  BodyLines.clear();
}

bool ReadMessageItem(std::string_view bytes, cPV3Message& msg, cPV3MessageLines& lines) {
  lines.clear();
  const size_t need = readHead(bytes, msg);
  if (need == 0) return false;
  std::vector<std::string_view>* lists[] = {&lines.Attachments, &lines.HeaderLines, &lines.BodyLines};
  forEachListLine(bytes.substr(need), [&](int list, std::string_view text) { lists[list]->push_back(text); });
  return true;
}

bool ReadMessageItem(TQDB& db, cPV3Message& msg, cPV3MessageLines& lines) {
  // One very large item must not stay in memory with the lines object.
  if (lines.Scratch.capacity() > (8u << 20)) std::string().swap(lines.Scratch);
  lines.clear();
  return ReadMessageItem(db.getView(lines.Scratch), msg, lines);
}

bool ReadMessageItem(TQDB& db, bool withLists, cPV3Message& msg) {
  // The item is parsed where it lies (in the mapped file when it is stored
  // plainly); only a compressed or protected one passes through this
  // buffer, which keeps its memory from one record to the next.
  static thread_local std::string scratch;
  // One very large item must not stay in memory with the thread.
  if (scratch.capacity() > (8u << 20)) std::string().swap(scratch);
  if (withLists) return ReadMessageItem(db.getView(scratch), true, msg);
  // The head of a record is a few hundred bytes and similar from one
  // record to the next: ask for what the previous one needed, and read
  // more only when this one's length says so.
  static thread_local size_t guess = 512;
  std::string_view bytes = db.getView(scratch, guess);
  const size_t need = messageItemHeadSize(bytes);
  if (need > bytes.size()) bytes = db.getView(scratch, need);
  if (need > 0) guess = std::clamp<size_t>(need + 32, 64, 65536);
  return ReadMessageItem(bytes, false, msg);
}

}  // namespace parlivo::store
