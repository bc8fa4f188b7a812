// Reply set-up of a long message: the source body read from a text file
// (as a signature or template text is read) and quoted line by line. Writes
// the input file, then prints the best of five runs in milliseconds and
// the quoted text's size, so run.sh can compare with sed on the same file.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

#include "core/compose/message_setup.h"
#include "core/compose/signatures.h"
#include "core/store/pv3_message.h"

using namespace parlivo::compose;

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const std::string path = argv[1];
  {
    std::ofstream out(path, std::ios::binary);
    for (int i = 0; i < 400000; ++i)
      out << "Line " << i << " of a long message, quoted in the reply as the user wrote it.\r\n";
  }
  double best = 1e300;
  size_t bytes = 0;
  for (int run = 0; run < 5; ++run) {
    const auto t0 = std::chrono::steady_clock::now();
    parlivo::store::cPV3Message src;
    src.Subject = "Long";
    src.FromName = "Ann";
    src.BodyLines = readTextFileLines(path);
    ComposeRequest r;
    r.kind = ComposeKind::Reply;
    ComposeOptions o;
    const ComposeSetup s = setupMessage(r, o, &src, {}, {}, 46000.5);
    const std::string text = joinTextLines(s.bodyLines);
    const auto t1 = std::chrono::steady_clock::now();
    bytes = text.size();
    best = std::min(best, std::chrono::duration<double, std::milli>(t1 - t0).count());
  }
  std::printf("%f %zu\n", best, bytes);
  return 0;
}
