// Exec lines come from desktop entries anyone can install: any bytes must
// split without fault, and what we write must split back to what we wrote.
#include <cstdint>
#include <string>
#include <vector>

#include "core/settings/desktop_utils.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace parlivo::settings;
  const std::string raw(reinterpret_cast<const char*>(data), size);
  parseDesktopExec(raw);
  // Any argument vector survives a write and a parse.
  std::vector<std::string> args;
  size_t start = 0;
  for (size_t i = 0; i <= raw.size(); ++i) {
    if (i == raw.size() || raw[i] == '\0') {
      args.push_back(raw.substr(start, i - start));
      start = i + 1;
    }
  }
  std::string target = args.front();
  args.erase(args.begin());
  std::vector<std::string> expected{target};
  // An argument that is a field code ("%f") is written bare and stands for
  // nothing when the line is parsed.
  for (const auto& a : args)
    if (!(a.size() == 2 && a[0] == '%' && std::string("fFuUick").find(a[1]) != std::string::npos))
      expected.push_back(a);
  if (parseDesktopExec(desktopExecLine(target, args)) != expected) __builtin_trap();
  return 0;
}
