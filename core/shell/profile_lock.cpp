/*
 * Holds a profile's lock through an open file descriptor: m_fd is set only once flock succeeds,
 * and unlock resets it to -1, so repeated calls do no harm.
 */
#include "core/shell/profile_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "core/settings/text_utils.h"

namespace parlivo::shell {

ProfileLock::~ProfileLock() { unlock(); }

bool ProfileLock::tryLock(const std::string& profileFolder) {
  // Gives up a lock already held, even if the new attempt fails.
  unlock();
  std::string path = settings::IncludeTrailingBackslash(profileFolder) + "parlivo.lock";
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return false;
  }
  m_fd = fd;
  return true;
}

void ProfileLock::unlock() {
  if (m_fd < 0) return;
  ::flock(m_fd, LOCK_UN);
  ::close(m_fd);
  m_fd = -1;
}

}  // namespace parlivo::shell
