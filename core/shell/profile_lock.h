#pragma once
// One program at a time works on a profile: the GUI and parlivo-cli take an
// exclusive lock on "parlivo.lock" in the profile folder (flock, released by
// the kernel when the process ends, so a crash leaves no stale lock).
#include <string>

namespace parlivo::shell {

class ProfileLock {
 public:
  ProfileLock() = default;
  ~ProfileLock();
  ProfileLock(const ProfileLock&) = delete;
  ProfileLock& operator=(const ProfileLock&) = delete;

  // Takes the lock without waiting. False when another process holds it.
  bool tryLock(const std::string& profileFolder);
  void unlock();
  bool locked() const { return m_fd >= 0; }

 private:
  int m_fd = -1;
};

}  // namespace parlivo::shell
