#pragma once
// Owned file descriptors, closed when their owner goes, and what the POSIX
// implementations do with them.
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/unique_resource.h"

namespace platform::posix {

struct FdTraits {
  using Type = int;
  static int Invalid() { return -1; }
  static void Close(int fd) { ::close(fd); }
};
using UniqueFd = UniqueResource<FdTraits>;

// The errno OpenRegularFile leaves when the path names something other than a
// regular file (a FIFO, a device, a socket, a folder). Outside errno's range.
inline constexpr int kNotARegularFile = 0x10000;

// Opens a regular file and nothing else, never blocking: the open is
// non-blocking (a FIFO without a peer would wait for one for good) and the
// type is that of the opened descriptor, so nothing can be swapped in between
// a check and the use. Otherwise an empty descriptor, errno set.
UniqueFd OpenRegularFile(const std::string& path, int flags, mode_t mode = 0666);

// Writes all of `bytes`, however many calls it takes.
inline bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// The whole regular file; nullopt (errno set) when it cannot be opened or read.
std::optional<std::string> ReadAll(const std::string& path);

// Replaces the file at `target` with `bytes` through a temporary file beside
// it, flushed to disk before the rename: a crash or a full disk leaves the old
// file. False (errno set, no temporary file left) when it failed.
bool ReplaceFile(const std::string& target, std::string_view bytes, mode_t mode);

}  // namespace platform::posix
