#pragma once
// What the mailbox writer stores, shared with the test that checks the file
// after killing it: message i has a known subject and body.
#include <string>

#include "core/store/pv3_message.h"

namespace parlivo::testing {

inline std::string writerSubject(int i) { return "message " + std::to_string(i); }

// About 48 KB a message, so a write-back of a few dozen takes long enough
// to be interrupted.
inline store::cPV3Message writerMessage(int i) {
  store::cPV3Message m;
  m.Subject = writerSubject(i);
  m.From = "Writer <writer@example.org>";
  m.IsRead = i % 3 == 0;
  for (int line = 0; line < 600; ++line)
    m.BodyLines.push_back("line " + std::to_string(line) + " of message " + std::to_string(i) +
                          " -- the quick brown fox jumps over the lazy dog");
  return m;
}

}  // namespace parlivo::testing
