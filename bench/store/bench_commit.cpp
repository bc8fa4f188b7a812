// Driver of the commit benchmarks.
//
//   bench_store_commit fill PATH COUNT
//     adds COUNT messages of about 4 KB (stored as the program stores them)
//     to the mailbox PATH and closes it;
//   bench_store_commit bytes FOLDER RECORDS
//     in a mailbox of RECORDS messages, replaces 10 of them and commits;
//     prints the bytes the process wrote for that commit (its wchar
//     counter) against the bytes of the 10 payloads and the new index.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "core/store/pv3_message.h"
#include "core/store/qdb_engine.h"

using namespace parlivo;

namespace {

// The draws below use % 24, so that number must change together with this list.
const char* kWords[] = {"meeting",  "project",  "report",   "schedule", "please",   "review",
                        "attached", "thanks",   "quarter",  "numbers",  "office",   "tomorrow",
                        "client",   "update",   "question", "regards",  "budget",   "invoice",
                        "holiday",  "contract", "draft",    "launch",   "deadline", "team"};

// The index i fixes the sender, the read flag and the number in the subject; the words and the
// date come from rng. The same i with another generator state therefore gives the same sender but
// different text.
store::cPV3Message message(int i, std::mt19937& rng) {
  store::cPV3Message m;
  m.Subject = std::string(kWords[rng() % 24]) + " " + kWords[rng() % 24] + " " + std::to_string(i);
  m.From = "Sender " + std::to_string(i % 211) + " <sender" + std::to_string(i % 211) + "@example.org>";
  m.To = "me@example.org";
  m.AccountName = "Bench";
  m.IsRead = i % 3 != 0;
  // Adds 0 to 1999.999 in steps of 0.001, giving dates from 44000.0 to 45999.999.
  m.DateTime = 44000.0 + static_cast<double>(rng() % 2000000) / 1000.0;
  m.HeaderLines = {"Subject: " + m.Subject, "From: " + m.From, "To: me@example.org"};
  // A line stops growing at 68 characters or more and, with words of at most 8 letters, ends at 76
  // or fewer. 55 lines make 3,740 to 4,180 characters, the intended 4 KB.
  for (int l = 0; l < 55; ++l) {
    std::string line;
    while (line.size() < 68) line += (line.empty() ? "" : " ") + std::string(kWords[rng() % 24]);
    m.BodyLines.push_back(std::move(line));
  }
  return m;
}

// The large offset keeps the keys equally long: key(7) is PV35Msg_500000007.
std::string key(int i) { return "PV35Msg_" + std::to_string(500000000 + i); }

// The fixed seed makes the same messages for the same count on each run.
void fill(const std::string& path, int count) {
  std::mt19937 rng(11);
  store::TQDB db;
  db.setFileName(path);
  for (int i = 0; i < count; ++i) db.Add(store::WriteMessageItem(message(i, rng)), key(i));
  db.Close();
}

// Reads name and value pairs until wchar, which counts bytes passed to write calls, whether or not
// they have reached the disk. Exits if it is absent, as there would be nothing to measure.
int64_t writtenSoFar() {
  std::ifstream io("/proc/self/io");
  std::string name;
  int64_t value = 0;
  while (io >> name >> value)
    if (name == "wchar:") return value;
  std::fprintf(stderr, "no wchar in /proc/self/io\n");
  std::exit(1);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s fill PATH COUNT | bytes FOLDER RECORDS\n", argv[0]);
    return 2;
  }
  const std::string mode = argv[1];
  if (mode == "fill") {
    fill(argv[2], std::atoi(argv[3]));
    return 0;
  }
  if (mode != "bytes") return 2;
  const std::string path = std::string(argv[2]) + "/Commit.pvm";
  const int records = std::atoi(argv[3]);
  fill(path, records);
  store::TQDB db;
  db.setFileName(path);
  // A different seed from the one in fill, so the replacements carry new text.
  std::mt19937 rng(5);
  int64_t payloads = 0;
  std::string bytes;
  for (int n = 0; n < 10; ++n) {
    // Needs records to be at least 1, since it is the divisor.
    const int i = static_cast<int>(rng() % static_cast<unsigned>(records));
    // Selects the record that Change then replaces; Change itself takes no key.
    if (!db.FindKey(key(i))) return 1;
    store::cPV3Message m = message(i, rng);
    m.IsRead = !m.IsRead;
    bytes = store::WriteMessageItem(m);
    db.Change(bytes);
    // Read after Change, so this is the length of the new item.
    payloads += db.currentIndex().length;
  }
  // Taken after the changes and read again before Close, so the difference covers the checkpoint
  // alone.
  const int64_t before = writtenSoFar();
  const auto t0 = std::chrono::steady_clock::now();
  db.checkpoint();
  const double commitMs =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  const int64_t written = writtenSoFar() - before;
  db.Close();
  // The index section the commit wrote: everything after the data section.
  std::ifstream f(path, std::ios::binary);
  unsigned char head[8];
  f.read(reinterpret_cast<char*>(head), 8);
  // Bytes 4 to 7 hold the data length, lowest byte first: 00 10 02 00 gives 4,096 + 131,072 =
  // 135,168. The top byte is widened first because shifting it as an int could reach the sign bit.
  const int64_t dataLength = head[4] | (head[5] << 8) | (head[6] << 16) | (int64_t{head[7]} << 24);
  // With that length, a file of 140,000 bytes leaves 140,000 - 8 - 135,168 = 4,824 for the index.
  const int64_t index = static_cast<int64_t>(std::filesystem::file_size(path)) - 8 - dataLength;
  std::printf("BENCH store_commit_written %.1f KB\n", static_cast<double>(written) / 1024);
  std::printf("BENCH store_commit_changed_and_index %.1f KB\n", static_cast<double>(payloads + index) / 1024);
  std::printf("BENCH store_commit_time %.1f ms\n", commitMs);
  // Near 1 when the commit writes little beyond the new payloads and the index; rewriting
  // unchanged messages would raise it.
  std::printf("BENCH store_commit_bytes_vs_changed %.3f x\n",
              static_cast<double>(written) / static_cast<double>(payloads + index));
  std::filesystem::remove(path);
  return 0;
}
