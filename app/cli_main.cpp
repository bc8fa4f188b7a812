// parlivo-cli: the headless companion of the desktop program, working on the
// same profile folder (PARLIVO_HOME).
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

#include "core/shell/locations.h"

namespace {

int usage(FILE* out) {
  std::fprintf(out,
               "usage: parlivo-cli COMMAND\n"
               "  paths    print the profile folder and the data folders in use\n");
  return out == stderr ? 2 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage(stderr);
  std::string cmd = argv[1];
  if (cmd == "-h" || cmd == "--help" || cmd == "help") return usage(stdout);
  char exe[4096];
  ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
  std::string folder = parlivo::shell::resolveProfileFolder(n > 0 ? std::string(exe, static_cast<size_t>(n)) : "");
  parlivo::shell::loadPaths(folder);
  const auto& p = parlivo::shell::paths();
  if (cmd == "paths") {
    std::printf("Profile:     %s\nMail:        %s\nContacts:    %s\nAttachments: %s\nSignatures:  %s\n",
                p.ProgramFolder.c_str(), p.MailFolder.empty() ? "(not chosen yet)" : p.MailFolder.c_str(),
                p.ContactsFolder.c_str(), p.AttachmentsFolder.c_str(), p.SignaturesFolder.c_str());
    return 0;
  }
  std::fprintf(stderr, "parlivo-cli: unknown command '%s'\n", cmd.c_str());
  return usage(stderr);
}
