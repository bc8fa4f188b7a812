#pragma once
// What the mailbox writer stores, shared with the test that checks the file
// after killing it: message i has a known subject and body.
#include <functional>
#include <map>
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

// The engine churn: step k of a fixed sequence of item changes, each
// followed by one commit. Most commits append; every tenth step packs.
// The same sequence applied to a plain map gives the state after any step,
// so the test knows exactly what a file must hold.
using ItemModel = std::map<std::string, std::string>;

inline std::string churnItem(int k, int version) {
  std::string s = "Subject: item " + std::to_string(k) + " version " + std::to_string(version) + "\r\n\r\n";
  const size_t length = 1500 + static_cast<size_t>((k * 37 + version * 101) % 4000);
  uint32_t x = static_cast<uint32_t>(k * 2654435761u + version * 40503u + 1);
  while (s.size() < length) {
    x = x * 1664525u + 1013904223u;
    s += static_cast<char>(' ' + (x >> 24) % 90);
  }
  return s;
}

inline std::string churnKey(int k) { return "PV35Msg_" + std::to_string(100000 + k); }

inline constexpr int kChurnSteps = 220;
inline bool churnPacks(int k) { return k % 11 == 10; }
// At these steps every item but the first is stored again with the same
// bytes, twice, each time committed: more than half of the file is then
// unused and a commit packs by itself, in one pass from the old file to
// the new. The items (and so the state) do not change.
inline bool churnRewrites(int k) { return k % 11 == 5; }

// Applies step k through the callbacks (add/replace, delete).
inline void churnStep(int k, const ItemModel& now,
                      const std::function<void(const std::string&, const std::string&)>& put,
                      const std::function<void(const std::string&)>& erase) {
  put(churnKey(k), churnItem(k, 0));
  if (k % 3 == 1 && now.count(churnKey(k / 2))) put(churnKey(k / 2), churnItem(k / 2, k));
  if (k % 4 == 3 && now.count(churnKey(k - 3))) erase(churnKey(k - 3));
}

inline ItemModel churnModel(int steps) {
  ItemModel m;
  for (int k = 0; k < steps; ++k)
    churnStep(
        k, m, [&](const std::string& key, const std::string& v) { m[key] = v; },
        [&](const std::string& key) { m.erase(key); });
  return m;
}

}  // namespace parlivo::testing
