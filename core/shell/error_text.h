#pragma once
// The one builder of the program's error texts: "'<reason>' has occured
// while <activity>". The spelling is the one users, logs and tests have
// always seen.
#include <string>

namespace parlivo::shell {

inline std::string errorWhile(const std::string& reason, const std::string& activity) {
  return "'" + reason + "' has occured while " + activity;
}

}  // namespace parlivo::shell
