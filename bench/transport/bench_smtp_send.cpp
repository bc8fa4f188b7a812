// Sends one message with one attachment file through TWybSMTP.
// Usage: bench_smtp_send HOST PORT FILE [CAFILE]
// With CAFILE the session starts TLS with STARTTLS, verified against it.
#include <cstdio>

#include "core/mime/wyb_msg.h"
#include "core/transport/wyb_smtp.h"

int main(int argc, char** argv) {
  if (argc < 4) return 2;
  parlivo::transport::TWybSMTP smtp;
  smtp.Host = argv[1];
  smtp.Port = argv[2];
  if (argc > 4) {
    smtp.Security = parlivo::transport::TSecurity::StartTls;
    smtp.Options.caFile = argv[4];
  }
  smtp.Connect();
  if (!smtp.Connected()) {
    std::fprintf(stderr, "%s\n", smtp.ReplyText.c_str());
    return 1;
  }
  parlivo::mime::TWybMsg m;
  m.From = "bench@example.org";
  m.SendTo = "sink@example.org";
  m.Subject = "bench";
  m.Text = {"attached"};
  m.AttachedFiles.Add(argv[3]);
  smtp.SendMessage(m);
  bool ok = !smtp.ReplyError;
  smtp.Quit();
  return ok ? 0 : 1;
}
