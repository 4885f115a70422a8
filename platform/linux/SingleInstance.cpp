#include "platform/SingleInstance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace quendrix {

std::filesystem::path SingleInstanceLockPath(const std::string& name) {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime && *runtime) return std::filesystem::path(runtime) / name;
  return std::filesystem::path("/tmp") / ("quendrix-" + std::to_string(getuid())) / name;
}

bool AnotherInstanceRunning(const std::string& name) {
  const auto path = SingleInstanceLockPath(name);
  // The /tmp fallback folder is ours alone; someone else's folder of that name is not trusted.
  if (!std::getenv("XDG_RUNTIME_DIR") || !*std::getenv("XDG_RUNTIME_DIR")) {
    const auto dir = path.parent_path();
    if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return false;
    struct stat st {};
    if (lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid()) return false;
  }
  // Close-on-exec: a browser or updater started by the client must not inherit the lock.
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  if (flock(fd, LOCK_EX | LOCK_NB) == 0) return false;  // fd stays open: the lock lives with the process
  const bool held = errno == EWOULDBLOCK;
  close(fd);
  return held;
}

}  // namespace quendrix
