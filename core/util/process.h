#pragma once
// Starting other programs (xdg-mime, xdg-open, nmcli): always with an
// argument vector through posix_spawnp, never through a shell.
#include <string>
#include <vector>

namespace parlivo::util {

// Runs argv[0] (looked up on PATH) and waits for it. Returns its exit
// status, or -1 when it could not be started. With output set, its standard
// output is collected there (standard error is discarded).
int runProgram(const std::vector<std::string>& argv, std::string* output = nullptr);

// Whether a program of that name is on PATH.
bool programExists(const std::string& name);

// Starts a program in a session of its own and does not wait for it (a
// background thread reaps it). False when it could not be started.
bool startDetached(const std::vector<std::string>& argv);

}  // namespace parlivo::util
