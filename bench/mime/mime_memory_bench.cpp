// Peak memory of parsing one message with a large base64 attachment, as a
// multiple of the message size. The message is written to a file first and
// read back either line by line into RawMail (mode "lines", the default) or
// whole into one buffer parsed in place (mode "bytes", the way the POP3
// client hands a retrieved message over).
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench/mime/corpus_generator.h"
#include "core/mime/wyb_msg.h"

namespace {
long peakKiB() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return ru.ru_maxrss;
}
long currentKiB() {
  std::ifstream in("/proc/self/statm");
  long pages = 0, resident = 0;
  in >> pages >> resident;
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}
}  // namespace

int main(int argc, char** argv) {
  const size_t attachment = (argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 100) * 1024 * 1024;
  const std::string mode = argc > 2 ? argv[2] : "lines";
  const std::string prefix = mode == "bytes" ? "mime_large_bytes" : "mime_large";
  const auto path =
      std::filesystem::temp_directory_path() / ("parlivo_mime_mem_" + std::to_string(getpid()) + ".eml");
  size_t size = 0;
  if (fork() == 0) {  // generate in a child so its buffers do not count
    const std::string m = parlivo::bench::generateLargeAttachmentMessage(attachment);
    std::ofstream(path, std::ios::binary) << m;
    _exit(0);
  }
  int status = 0;
  wait(&status);
  size = std::filesystem::file_size(path);
  const long base = currentKiB();
  size_t data = 0;
  {
    parlivo::mime::TWybMsg msg;
    std::ifstream in(path, std::ios::binary);
    if (mode == "bytes") {
      std::string bytes(size, '\0');
      in.read(bytes.data(), static_cast<std::streamsize>(size));
      msg.parseBytes(bytes);
    } else {
      std::string line;
      while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        msg.RawMail.push_back(line);
      }
      msg.Parse();
    }
    for (int a = 0; a < msg.AttachedFiles.Count(); ++a) data += msg.AttachedFiles[a].Data.size();
  }
  const long peak = peakKiB() - base;
  std::filesystem::remove(path);
  if (data != attachment) {
    std::fprintf(stderr, "attachment decoded to %zu bytes, expected %zu\n", data, attachment);
    return 1;
  }
  std::printf("BENCH %s_message_size %.1f MB\n", prefix.c_str(), size / (1024.0 * 1024.0));
  std::printf("BENCH %s_peak_memory %.1f MB\n", prefix.c_str(), peak / 1024.0);
  std::printf("BENCH %s_peak_ratio %.2f x\n", prefix.c_str(), peak * 1024.0 / static_cast<double>(size));
  return 0;
}
