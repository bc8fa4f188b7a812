// Retrieves one message (1 unless N is given) with TWybPOP, as the
// retrieval session does.
// Usage: bench_pop3_retrieve HOST PORT USER PASS SECURITY(0|1|2) [CAFILE|-] [N]
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/mime/wyb_msg.h"
#include "core/transport/wyb_pop.h"

int main(int argc, char** argv) {
  if (argc < 6) return 2;
  parlivo::transport::TWybPOP pop;
  pop.Host = argv[1];
  pop.Port = argv[2];
  pop.UserId = argv[3];
  pop.UserPasswd = argv[4];
  pop.Security = parlivo::transport::securityFromInt(std::atoi(argv[5]));
  if (argc > 6 && std::string(argv[6]) != "-") pop.Options.caFile = argv[6];
  const int n = argc > 7 ? std::atoi(argv[7]) : 1;
  pop.Connect();
  if (!pop.Connected() || !pop.Login()) return 1;
  auto msg = pop.Retrieve(n);
  pop.Quit();
  if (!msg) return 1;
  std::printf("%d\n", msg->Size);
  return 0;
}
