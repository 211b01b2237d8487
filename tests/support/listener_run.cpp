#include "tests/support/listener_run.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace loadgen {

bool Accepting(int port) {
  const int fd = testing_support::ConnectLoopback(port);
  if (fd < 0) return false;
  close(fd);
  return true;
}

uint64_t FileSize(const std::string& path) {
  struct stat st;
  return !path.empty() && stat(path.c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
}

bool WaitForFileSize(const std::string& path, uint64_t bytes, std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (FileSize(path) >= bytes) return true;
    if (std::chrono::steady_clock::now() > end) return false;
    usleep(500);
  }
}

ListenerRun::ListenerRun(const std::string& executable, const std::string& parent,
                         std::vector<std::string> launcher, bool terminal) {
  fs::create_directories(parent);
  std::string pattern = parent + "/quorvin-XXXXXX";
  if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make a folder under " + parent);
  root_ = pattern;
  app_ = root_ + "/app";
  fs::create_directories(app_);
  fs::create_directories(root_ + "/run");
  fs::permissions(root_ + "/run", fs::perms::owner_all);
  // Quorvin, or Quorvin.exe run by Wine: either reads Quorvin.ini beside it.
  const std::string copy = app_ + "/" + fs::path(executable).filename().string();
  fs::copy_file(executable, copy);
  port_ = testing_support::FreeLoopbackPort();
  std::ofstream(app_ + "/Quorvin.ini", std::ios::binary) << "[Env]\r\nQvPort=" << port_ << "\r\n";
  launcher.push_back(copy);
  child_ = std::make_unique<testing_support::ChildProcess>(testing_support::ChildProcess::Options{
      launcher, {{"XDG_RUNTIME_DIR", root_ + "/run"}}, root_, terminal});
  if (!testing_support::Eventually([this] { return Accepting(port_); }, std::chrono::seconds(30))) {
    const std::string error = child_->Stderr();
    Stop();
    throw std::runtime_error("the listener does not accept on port " + std::to_string(port_) + ": " + error);
  }
}

ListenerRun::~ListenerRun() { Stop(); }

void ListenerRun::Stop() {
  child_.reset();
  std::error_code ignored;
  fs::permissions(app_ + "/Log", fs::perms::owner_all, ignored);
  fs::remove_all(root_, ignored);
}

std::string ListenerRun::LogPath() const {
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(app_ + "/Log", error)) {
    const std::string name = entry.path().filename().string();
    if (name.size() == 20 && name.compare(8, 12, "_Quorvin.log") == 0) return entry.path().string();
  }
  return {};
}

uint64_t ListenerRun::LogSize() const { return FileSize(LogPath()); }

bool ListenerRun::WaitForLogSize(uint64_t bytes, std::chrono::milliseconds timeout) const {
  return WaitForFileSize(LogPath(), bytes, timeout);
}

long ListenerRun::MemoryKb(const char* field) const {
  std::ifstream in("/proc/" + std::to_string(child_->pid()) + "/status");
  const std::string key = std::string(field) + ":";
  for (std::string line; std::getline(in, line);)
    if (line.compare(0, key.size(), key) == 0) return std::stol(line.substr(key.size()));
  return -1;
}

int ListenerRun::OpenDescriptors() const {
  std::error_code error;
  int count = 0;
  for (auto it = fs::directory_iterator("/proc/" + std::to_string(child_->pid()) + "/fd", error);
       !error && it != fs::directory_iterator(); it.increment(error))
    ++count;
  return count;
}

double ListenerRun::CpuSeconds() const {
  // Nanoseconds on a processor, where the kernel keeps them (schedstat);
  // else the clock ticks of its stat line.
  std::ifstream schedstat("/proc/" + std::to_string(child_->pid()) + "/schedstat");
  unsigned long long ns = 0;
  if (schedstat >> ns) return static_cast<double>(ns) / 1e9;
  std::ifstream in("/proc/" + std::to_string(child_->pid()) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Fields after the command name in parentheses; utime and stime are the
  // 14th and 15th of the whole line.
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string field;
  unsigned long long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14) utime = std::stoull(field);
    if (i == 15) stime = std::stoull(field);
  }
  return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

void ListenerRun::SetLimit(int resource, uint64_t value) {
  const auto which = static_cast<__rlimit_resource>(resource);
  rlimit limit = {};
  // Only the soft limit moves: raising a hard limit again takes a privilege.
  if (prlimit(child_->pid(), which, nullptr, &limit) != 0) throw std::runtime_error("prlimit failed");
  limit.rlim_cur = std::min<rlim_t>(value, limit.rlim_max);
  if (prlimit(child_->pid(), which, &limit, nullptr) != 0) throw std::runtime_error("prlimit failed");
}

}  // namespace loadgen
