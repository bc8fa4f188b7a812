// bench_seal_password PROFILE PORT USER PASSWORD [SECURITY]: the benchmark
// account, leaving mail on the server, with its password sealed as the
// program does; SECURITY is the stored TLS mode (0 none, 2 POP3S).
#include <cstdio>
#include <string>

#include "core/settings/ini_file.h"
#include "core/settings/protected_value.h"

int main(int argc, char** argv) {
  if (argc != 5 && argc != 6) {
    std::fprintf(stderr, "usage: bench_seal_password PROFILE PORT USER PASSWORD [SECURITY]\n");
    return 2;
  }
  parlivo::settings::TIniFile acc(std::string(argv[1]) + "/PV35_Accounts.ini");
  acc.writeString("Bench", "POP3Server", "127.0.0.1");
  acc.writeString("Bench", "POP3Port", argv[2]);
  acc.writeString("Bench", "UserID", argv[3]);
  acc.writeString("Bench", "Password", parlivo::shell::ScrambleText(argv[4]));
  acc.writeBool("Bench", "LeaveMailOnServer", true);
  acc.writeString("Bench", "POP3Security", argc == 6 ? argv[5] : "0");
  return acc.updateFile() ? 0 : 1;
}
