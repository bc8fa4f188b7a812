// Address completion on a large address book: how long opening a window
// waits for the loader (its start), how long the background load takes, and
// how long one completion takes on the full list (a miss scans all of it).
// Usage: bench_addressbook <contact file to write>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

#include "core/addressbook/auto_complete.h"

using namespace parlivo::addressbook;
using Clock = std::chrono::steady_clock;

static double msSince(Clock::time_point t) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const std::string path = argv[1];
  {
    std::ofstream out(path, std::ios::binary);
    for (int i = 0; i < 20000; ++i)
      out << "[Person " << i << "]\nNickName=\nEmail=person" << i << "@example.org\nSecondaryEmail=p" << i
          << "@home.example\nHomePage=\nShowOnContactPane=1\nHomeAddress=" << i
          << " Long Street\nNotes=" << std::string(120, 'n') << "\n";
  }
  auto t0 = Clock::now();
  cAutoCompleteListLoader loader({path});
  double start = msSince(t0);
  loader.wait();
  double load = msSince(t0);
  if (!loader.Ready()) return 1;
  auto t1 = Clock::now();
  int runs = 20;
  size_t hits = 0;
  for (int i = 0; i < runs; ++i) hits += completeAddress("nobody-matches-this", loader.List()).matched;
  double complete = msSince(t1) / runs;
  auto t2 = Clock::now();
  { cAutoCompleteListLoader early({path}); }  // a window closed right after opening
  double close = msSince(t2);
  std::printf("%f %f %f %f %zu\n", start, load, complete, close, hits);
  return 0;
}
