/*
 * Encrypts short secrets for storage in a settings file and decodes them again. New values are
 * sealed with AES-256-GCM under a random key kept in a per-user file, then written as a marker
 * character followed by base64 of nonce, ciphertext and tag. Decoding looks at the first character
 * to choose between that form and a comma-separated list of numbers. The key is read from disk on
 * each use, and only encryption may create it. Failures come back as an empty string, the same
 * result as for empty input.
 */
#include "core/settings/protected_value.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <vector>

#include "core/util/file_io.h"

namespace parlivo::shell {

namespace {

constexpr size_t kKeyLen = 32;
constexpr size_t kNonceLen = 12;
constexpr size_t kTagLen = 16;

// Guards the path override and keeps threads of this process from creating the key at the same
// time. It is not recursive, so loadKey works out the path itself instead of calling userKeyPath,
// which would lock it again.
std::mutex g_keyMutex;
std::string g_keyPathOverride;

// An environment variable that is set but empty counts as unset. With neither variable usable, the
// path is relative to the current directory.
std::string defaultKeyPath() {
  std::string base;
  if (const char* x = std::getenv("XDG_DATA_HOME"); x && *x) {
    base = x;
  } else if (const char* h = std::getenv("HOME"); h && *h) {
    base = std::string(h) + "/.local/share";
  } else {
    base = ".";
  }
  return base + "/parlivo/user.key";
}

// Loads the key, creating it (0600) when create is set and none exists.
bool loadKey(std::vector<unsigned char>& key, bool create) {
  std::lock_guard<std::mutex> lock(g_keyMutex);
  std::string path = g_keyPathOverride.empty() ? defaultKeyPath() : g_keyPathOverride;
  std::string content;
  // A file of any length other than 32 bytes is not accepted as a key. It is not replaced either:
  // the exclusive open below fails on it, the second read rejects it again, and the function
  // returns false.
  if (util::readWholeFile(path, content) && content.size() == kKeyLen) {
    key.assign(content.begin(), content.end());
    return true;
  }
  if (!create) return false;
  // open can create the file but not its folders. The result is not checked here, since a missing
  // folder makes the open fail.
  util::createPrivateFolders(std::filesystem::path(path).parent_path().string());
  key.assign(kKeyLen, 0);
  if (RAND_bytes(key.data(), static_cast<int>(kKeyLen)) != 1) return false;
  // O_EXCL: when another process made the key meanwhile, use that one.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) {
    if (errno == EEXIST && util::readWholeFile(path, content) && content.size() == kKeyLen) {
      key.assign(content.begin(), content.end());
      return true;
    }
    return false;
  }
  ssize_t n = ::write(fd, key.data(), kKeyLen);
  bool ok = n == static_cast<ssize_t>(kKeyLen) && ::fsync(fd) == 0;
  ::close(fd);
  // A partly written file would have the wrong length and block later attempts to create a key, so
  // it is removed.
  if (!ok) ::unlink(path.c_str());
  return ok;
}

std::string base64Encode(const unsigned char* data, size_t len) {
  // Four characters per started group of three bytes: 33 bytes give 44. EVP_EncodeBlock also
  // writes a terminating zero, which falls on the string's own terminator, and leaves it out of
  // the returned count.
  std::string out(4 * ((len + 2) / 3), '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), data, static_cast<int>(len));
  out.resize(static_cast<size_t>(n));
  return out;
}

bool base64Decode(const std::string& text, std::vector<unsigned char>& out) {
  if (text.empty() || text.size() % 4 != 0) return false;
  // EVP_DecodeBlock tolerates surrounding white space, which would upset the length arithmetic
  // below, so other characters are refused first.
  for (char c : text) {
    bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
              c == '/' || c == '=';
    if (!ok) return false;
  }
  out.assign(text.size() / 4 * 3, 0);
  int n = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.data()),
                          static_cast<int>(text.size()));
  if (n < 0) return false;
  // The decoder counts padding as zero bytes. "QQ==" yields 3, and taking off the two padding
  // characters leaves the one real byte.
  size_t pad = 0;
  if (text.back() == '=') ++pad;
  if (text.size() > 1 && text[text.size() - 2] == '=') ++pad;
  out.resize(static_cast<size_t>(n) - pad);
  return true;
}

// Expects 12 bytes of nonce, the ciphertext and 16 bytes of tag, so anything under 28 bytes is
// rejected. GCM does not pad, hence the plaintext is as long as the ciphertext.
std::string unseal(const std::string& b64) {
  std::vector<unsigned char> blob;
  if (!base64Decode(b64, blob) || blob.size() < kNonceLen + kTagLen) return {};
  std::vector<unsigned char> key;
  if (!loadKey(key, false)) return {};
  const size_t ctLen = blob.size() - kNonceLen - kTagLen;
  std::string plain(ctLen, '\0');
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  if (!ctx) return {};
  bool ok = EVP_DecryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
            EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_IVLEN, kNonceLen, nullptr) == 1 &&
            EVP_DecryptInit_ex(ctx, nullptr, nullptr, key.data(), blob.data()) == 1;
  int len = 0;
  if (ok && ctLen > 0)
    ok = EVP_DecryptUpdate(ctx, reinterpret_cast<unsigned char*>(plain.data()), &len, blob.data() + kNonceLen,
                           static_cast<int>(ctLen)) == 1;
  // The expected tag has to be set before the final call, which does the comparison. Until that
  // succeeds the decrypted bytes are unverified, so they are dropped on failure.
  if (ok)
    ok = EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, kTagLen,
                             const_cast<unsigned char*>(blob.data() + kNonceLen + ctLen)) == 1;
  int fin = 0;
  if (ok) ok = EVP_DecryptFinal_ex(ctx, reinterpret_cast<unsigned char*>(plain.data()) + len, &fin) == 1;
  EVP_CIPHER_CTX_free(ctx);
  return ok ? plain : std::string();
}

// Each number plus the offset must give a byte from 0 to 255. One bad piece, including the empty
// one after a trailing comma, discards the whole result.
std::string unscrambleList(const std::string& stored) {
  std::string out;
  size_t pos = 0;
  while (pos <= stored.size()) {
    size_t comma = stored.find(',', pos);
    std::string piece = stored.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos);
    int v = 0;
    auto r = std::from_chars(piece.data(), piece.data() + piece.size(), v);
    if (piece.empty() || r.ec != std::errc() || r.ptr != piece.data() + piece.size()) return {};
    int code = v + kScrambleOffset;
    if (code < 0 || code > 255) return {};
    out += static_cast<char>(code);
    if (comma == std::string::npos) break;
    pos = comma + 1;
  }
  return out;
}

}  // namespace

std::string userKeyPath() {
  std::lock_guard<std::mutex> lock(g_keyMutex);
  return g_keyPathOverride.empty() ? defaultKeyPath() : g_keyPathOverride;
}

// An empty path restores the default. Values sealed under a different key no longer decode after
// the switch.
void setUserKeyPath(const std::string& path) {
  std::lock_guard<std::mutex> lock(g_keyMutex);
  g_keyPathOverride = path;
}

// An empty password returns early and creates no key. Five characters make a blob of 12 + 5 + 16 =
// 33 bytes, stored as the marker and 44 base64 characters.
std::string ScrambleText(const std::string& password) {
  if (password.empty()) return {};
  std::vector<unsigned char> key;
  if (!loadKey(key, true)) return {};
  std::vector<unsigned char> blob(kNonceLen + password.size() + kTagLen);
  if (RAND_bytes(blob.data(), static_cast<int>(kNonceLen)) != 1) return {};
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  if (!ctx) return {};
  int len = 0;
  int fin = 0;
  bool ok =
      EVP_EncryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
      EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_IVLEN, kNonceLen, nullptr) == 1 &&
      EVP_EncryptInit_ex(ctx, nullptr, nullptr, key.data(), blob.data()) == 1 &&
      EVP_EncryptUpdate(ctx, blob.data() + kNonceLen, &len,
                        reinterpret_cast<const unsigned char*>(password.data()),
                        static_cast<int>(password.size())) == 1 &&
      EVP_EncryptFinal_ex(ctx, blob.data() + kNonceLen + len, &fin) == 1 &&
      EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, kTagLen, blob.data() + kNonceLen + password.size()) == 1;
  EVP_CIPHER_CTX_free(ctx);
  if (!ok) return {};
  return std::string(1, kProtectedMarker) + base64Encode(blob.data(), blob.size());
}

std::string UnscrambleText(const std::string& stored) {
  if (stored.empty()) return {};
  if (stored[0] == kProtectedMarker) return unseal(stored.substr(1));
  return unscrambleList(stored);
}

}  // namespace parlivo::shell
