// Server bytes through the whole POP3 client: greeting, login, STAT, UIDL,
// LIST + RETR / TOP (multi-line responses, unstuffing, parsing), DELE,
// CAPA and a pipelined LIST + UIDL group, QUIT.
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <thread>

#include "core/mime/wyb_msg.h"
#include "core/transport/wyb_pop.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  int sv[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) return 0;
  std::string bytes(reinterpret_cast<const char*>(data), size);
  // The server side: the input, then the end of the connection. Whatever
  // the client sends is drained so that it never blocks.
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
    parlivo::transport::TWybPOP pop;
    pop.UserId = "u";
    pop.UserPasswd = "p";
    pop.Options.timeoutSeconds = 2;
    try {
      pop.connectOn(sv[0]);
      if (pop.Connected() && pop.Login()) {
        pop.Stat();
        pop.List(1);
        pop.GetUidl(1);
        auto m = pop.Retrieve(1);
        auto h = pop.RetrieveHeader(2);
        pop.DeleteMessage(1);
        // The capability list, then LIST and UIDL as one group when it
        // offers PIPELINING (one after the other when not).
        pop.capa();
        std::string uid;
        bool refused = false;
        pop.listAndUidl(3, uid, refused);
        pop.Quit();
      }
    } catch (const std::exception&) {
      // Failures reaching the caller are part of the contract.
    }
  }
  server.join();
  return 0;
}
