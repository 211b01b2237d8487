// The single-instance lock: an exclusive flock on a file in the user's runtime
// folder. The kernel drops it when the process ends, however it ends.
#include "platform/instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "platform/posix/fd.h"
#include "platform/text.h"

namespace platform {
namespace {

// A folder only we can write to, so that nobody else can take our lock.
bool OwnFolder(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() &&
         (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

std::optional<std::string> LockFolder() {
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime == '/') {
    if (OwnFolder(runtime) && access(runtime, W_OK | X_OK) == 0) return std::string(runtime);
  }
  const std::string fallback = "/tmp/vornal-" + std::to_string(geteuid());
  if (mkdir(fallback.c_str(), 0700) != 0 && errno != EEXIST) return std::nullopt;
  if (!OwnFolder(fallback)) return std::nullopt;
  return fallback;
}

// Held until the process ends.
std::vector<posix::UniqueFd>& HeldLocks() {
  static auto* held = new std::vector<posix::UniqueFd>();
  return *held;
}

}  // namespace

InstanceLock AcquireInstanceLock(const std::wstring& name) {
  const std::string file = ToUtf8(name);
  if (file.empty() || file.find('/') != std::string::npos) return InstanceLock::Failed;
  const std::optional<std::string> folder = LockFolder();
  if (!folder) return InstanceLock::Failed;
  const std::string path = *folder + "/" + file + ".lock";
  posix::UniqueFd fd(open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!fd) return InstanceLock::Failed;
  if (flock(fd.get(), LOCK_EX | LOCK_NB) != 0)
    return errno == EWOULDBLOCK ? InstanceLock::AlreadyRunning : InstanceLock::Failed;
  HeldLocks().push_back(std::move(fd));
  return InstanceLock::Acquired;
}

// A terminal program has no window to bring forward.
void ActivateInstanceWindow(const std::wstring&, const std::wstring&) {}

}  // namespace platform
