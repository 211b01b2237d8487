#include "platform/fs.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <memory>

#include "platform/error.h"
#include "platform/posix/fd.h"
#include "platform/text.h"

namespace platform {

const wchar_t kPathDelim = L'/';

std::wstring ExecutablePath() {
  std::unique_ptr<char, decltype(&std::free)> resolved(realpath("/proc/self/exe", nullptr), &std::free);
  if (resolved) return FromUtf8(resolved.get());
  char buffer[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer);
  return n > 0 ? FromUtf8(std::string_view(buffer, static_cast<size_t>(n))) : std::wstring();
}

bool CreateFolder(const std::wstring& path) { return mkdir(ToUtf8(path).c_str(), 0777) == 0; }

std::vector<std::wstring> FindFiles(const std::wstring& folder, const std::wstring& prefix,
                                    const std::wstring& suffix) {
  std::vector<std::wstring> names;
  struct CloseDir {
    void operator()(DIR* d) const { closedir(d); }
  };
  std::unique_ptr<DIR, CloseDir> dir(opendir(ToUtf8(folder.empty() ? L"." : folder).c_str()));
  if (!dir) return names;
  while (const dirent* entry = readdir(dir.get())) {
    if (entry->d_type == DT_DIR) continue;
    if (entry->d_type == DT_UNKNOWN || entry->d_type == DT_LNK) {
      // A link counts as what it points to; a dangling one is not a folder.
      struct stat st;
      if (fstatat(dirfd(dir.get()), entry->d_name, &st, 0) == 0 && S_ISDIR(st.st_mode)) continue;
    }
    const std::wstring name = FromUtf8(entry->d_name);
    if (name.size() >= prefix.size() + suffix.size() && name.compare(0, prefix.size(), prefix) == 0 &&
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
      names.push_back(name);
  }
  return names;
}

bool DeleteFileAt(const std::wstring& path) { return unlink(ToUtf8(path).c_str()) == 0; }

std::optional<LocalTime> LastWriteTime(const std::wstring& path) {
  struct stat st;
  tm local;
  if (stat(ToUtf8(path).c_str(), &st) != 0 || !localtime_r(&st.st_mtime, &local)) return std::nullopt;
  return LocalTime{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                   local.tm_sec, static_cast<int>(st.st_mtim.tv_nsec / 1000000)};
}

bool AppendToFile(const std::wstring& path, std::string_view bytes, IfMissing if_missing, std::wstring* why) {
  // The same log file takes line after line: convert its name once.
  static thread_local std::wstring last_path;
  static thread_local std::string last_native;
  if (path != last_path) last_native = ToUtf8(last_path = path);
  // Never waits: not for a reader of a FIFO put in the file's place, nor for
  // one to take what is written. The type is not checked here, where each
  // check would cost every line a system call: start-up refuses anything but
  // a regular file as the log (OpenOrCreateFile).
  const int create = if_missing == IfMissing::Create ? O_CREAT : 0;
  posix::UniqueFd fd(open(last_native.c_str(), O_WRONLY | O_APPEND | O_NONBLOCK | O_CLOEXEC | create, 0666));
  const auto failed = [why](int error) {
    if (why) *why = ErrorText(error);
    return false;
  };
  if (!fd) return failed(errno);
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd.get(), bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      // A line that did not fit whole (a full disk, a size limit) is taken
      // back, so that the next line does not start in the middle of it.
      const int error = n == 0 ? ENOSPC : errno;
      struct stat st;
      if (done > 0 && fstat(fd.get(), &st) == 0) {
        [[maybe_unused]] const int ignored = ftruncate(fd.get(), st.st_size - static_cast<off_t>(done));
      }
      return failed(error);
    }
  }
  return close(fd.release()) == 0 || failed(errno);
}

void OpenOrCreateFile(const std::wstring& path) {
  posix::UniqueFd fd = posix::OpenRegularFile(ToUtf8(path), O_WRONLY | O_CREAT | O_APPEND);
  if (!fd) throw SystemError(L"Cannot create file \"" + path + L"\". " + ErrorText(errno));
}

}  // namespace platform
