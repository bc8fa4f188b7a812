// Server bytes through the SMTP client: greeting, EHLO capabilities (AUTH,
// STARTTLS), multi-line replies, a whole transaction and QUIT.
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <thread>

#include "core/mime/wyb_msg.h"
#include "core/transport/wyb_smtp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  int sv[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) return 0;
  std::string bytes(reinterpret_cast<const char*>(data), size);
  // The first byte chooses whether authentication is asked for.
  bool auth = size > 0 && (data[0] & 1);
  std::thread server([fd = sv[1], bytes] {
    size_t done = 0;
    while (done < bytes.size()) {
      ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    ::shutdown(fd, SHUT_WR);
    char sink[4096];
    while (::recv(fd, sink, sizeof sink, 0) > 0) {
    }
    ::close(fd);
  });
  {
    parlivo::transport::TWybSMTP smtp;
    smtp.UseAuth = auth;
    smtp.UserId = "u";
    smtp.Password = "p";
    smtp.Options.timeoutSeconds = 2;
    try {
      smtp.connectOn(sv[0]);
      if (smtp.Connected()) {
        parlivo::mime::TWybMsg m;
        m.From = "a@b.c";
        m.SendTo = "d@e.f, g@h.i";
        m.CC = "j@k.l";
        m.Text = {"x", ".y"};
        smtp.SendMessage(m);
        smtp.Quit();
      }
    } catch (const std::exception&) {
    }
  }
  server.join();
  return 0;
}
