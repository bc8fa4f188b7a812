// Sends one message with one attachment file through TWybSMTP.
// Usage: bench_smtp_send HOST PORT FILE
#include <cstdio>

#include "core/mime/wyb_msg.h"
#include "core/transport/wyb_smtp.h"

int main(int argc, char** argv) {
  if (argc < 4) return 2;
  parlivo::transport::TWybSMTP smtp;
  smtp.Host = argv[1];
  smtp.Port = argv[2];
  smtp.Connect();
  if (!smtp.Connected()) return 1;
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
