// Adds N messages through TDataMain into a fresh mailbox and reports the
// time per add at the start and at the end, the time of GenerateMessageKey
// at full size, and the time of the closing write-back. The serialised
// records are also written to <dir>/records.bin so run.sh can time cat
// over the same bytes.
//   bench_datamodule DIR [N]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "core/store/data_main.h"

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

parlivo::store::cPV3Message message(int i) {
  parlivo::store::cPV3Message m;
  m.Subject = "Quarterly figures, part " + std::to_string(i);
  m.From = "Ann Example <ann@example.org>";
  m.FromName = "Ann Example";
  m.FromAddress = "ann@example.org";
  m.To = "bob@example.org";
  m.MessageID = "<" + std::to_string(i) + "@example.org>";
  m.IsRead = i % 4 != 0;
  m.HeaderLines = {"Received: from mail.example.org", "Subject: " + m.Subject};
  for (int l = 0; l < 8; ++l)
    m.BodyLines.push_back("Body line " + std::to_string(l) + " of message " + std::to_string(i));
  return m;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const std::string dir = std::string(argv[1]) + "/";
  const int n = argc > 2 ? std::atoi(argv[2]) : 100000;
  const int window = 1000;
  parlivo::store::TDataMain dm;
  parlivo::store::TQDB* engine = nullptr;
  if (!dm.OpenMailbox(dir + "Bench.pvm", "Bench", engine)) return 1;

  std::ofstream records(dir + "records.bin", std::ios::binary);
  double total = 0, first = 0, last = 0;
  for (int i = 0; i < n; ++i) {
    const parlivo::store::cPV3Message m = message(i);
    const std::string bytes = parlivo::store::WriteMessageItem(m);
    records << bytes;
    const auto t = Clock::now();
    if (!dm.AddMessage(*engine, m, "", nullptr)) return 1;
    const double s = secondsSince(t);
    total += s;
    if (i < window) first += s;
    if (i >= n - window) last += s;
  }
  records.close();

  const int keys = 10000;
  const auto tk = Clock::now();
  for (int i = 0; i < keys; ++i) dm.GenerateMessageKey(*engine, "PV35Msg_", "");
  const double keySeconds = secondsSince(tk);

  const auto tc = Clock::now();
  if (!dm.ReleaseMailbox(engine, false)) return 1;
  const double closeSeconds = secondsSince(tc);

  std::printf("BENCH datamodule_add_us_first_%d %.2f us\n", window, first / window * 1e6);
  std::printf("BENCH datamodule_add_us_last_%d_at_%d %.2f us\n", window, n, last / window * 1e6);
  std::printf("BENCH datamodule_add_scaling_last_vs_first %.2f x\n", first > 0 ? last / first : 0.0);
  std::printf("BENCH datamodule_generate_key_us_at_%d %.2f us\n", n, keySeconds / keys * 1e6);
  // For run.sh: raw seconds of all adds and of the closing write-back.
  std::printf("RAW add_seconds %.6f\n", total);
  std::printf("RAW close_seconds %.6f\n", closeSeconds);
  return 0;
}
