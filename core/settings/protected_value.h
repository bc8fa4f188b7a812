#pragma once
// Passwords inside settings files are never written in clear.
//
// Protected form (every write): "*" followed by base64 of
//   nonce (12 bytes) | AES-256-GCM ciphertext | tag (16 bytes)
// under a random 256-bit key kept in a per-user key file (mode 0600, created
// on first use). A value sealed under another key, or damaged, reads back
// as an empty password, never an exception.
//
// Scrambled list (read only, from older files): decimal integers joined by
// "," without blanks, one per character, each the character code minus
// kScrambleOffset.
#include <string>

namespace parlivo::shell {

inline constexpr char kProtectedMarker = '*';
inline constexpr int kScrambleOffset = 77;

std::string ScrambleText(const std::string& password);
std::string UnscrambleText(const std::string& stored);

// Where the per-user key lives: $XDG_DATA_HOME/parlivo/user.key (default
// ~/.local/share/parlivo/user.key). setUserKeyPath overrides it (tests).
std::string userKeyPath();
void setUserKeyPath(const std::string& path);

}  // namespace parlivo::shell
