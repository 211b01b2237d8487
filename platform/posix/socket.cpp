// The socket calls on POSIX: non-blocking sockets in epoll, one-shot reports
// asked again by the next accept or receive.
#include "platform/socket.h"

#include <dirent.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <thread>
#include <utility>

#include "platform/posix/fd.h"
#include "platform/posix/loop_posix.h"
#include "platform/text.h"

namespace platform::net {

const int kTimedOut = ETIMEDOUT;

Session::Session() = default;
Session::~Session() = default;

Socket::operator bool() const { return handle_ >= 0; }

namespace {

int Fd(intptr_t handle) { return static_cast<int>(handle); }

// recv or send, again when a signal came in between; `error` 0 when the
// socket merely has nothing or no room now.
template <typename Call>
long Transfer(Call call, int& error) {
  error = 0;
  ssize_t n;
  do {
    n = call();
  } while (n < 0 && errno == EINTR);
  if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) error = errno;
  return static_cast<long>(n);
}

}  // namespace

Socket Socket::Listen(int port, bool dual_stack, int& error) {
  error = 0;
  Socket s(socket(dual_stack ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!s) {
    error = errno;
    return s;
  }
  const int fd = Fd(s.handle_), on = 1, off = 0;
  // Lets a restart bind while old connections linger in TIME_WAIT; a port
  // that another socket listens on still refuses.
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in any = {};
  any.sin_family = AF_INET;
  any.sin_addr.s_addr = htonl(INADDR_ANY);
  any.sin_port = htons(static_cast<uint16_t>(port));
  sockaddr_in6 any6 = {};
  any6.sin6_family = AF_INET6;
  any6.sin6_addr = in6addr_any;
  any6.sin6_port = htons(static_cast<uint16_t>(port));
  const bool bound = dual_stack ? setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off) == 0 &&
                                      bind(fd, reinterpret_cast<sockaddr*>(&any6), sizeof any6) == 0
                                : bind(fd, reinterpret_cast<sockaddr*>(&any), sizeof any) == 0;
  if (bound && listen(fd, SOMAXCONN) == 0) return s;
  error = errno;
  return Socket();
}

bool Socket::Connect(const Address& address, EventLoop& loop, Callback done, bool& pending, int& error) {
  error = 0;
  pending = false;
  const auto* target = reinterpret_cast<const sockaddr*>(address.bytes);
  const int fd = socket(target->sa_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    error = errno;
    return false;
  }
  handle_ = fd;
  if (connect(fd, target, static_cast<socklen_t>(address.length)) == 0) return true;
  if (errno == EINPROGRESS) {
    pending = true;
    Watch(loop, Want::Connect, std::move(done));
    return true;
  }
  error = errno;
  int ignored;
  Close(ignored);
  return false;
}

int Socket::LocalPort() const {
  sockaddr_storage address = {};
  socklen_t length = sizeof address;
  if (getsockname(Fd(handle_), reinterpret_cast<sockaddr*>(&address), &length) != 0) return 0;
  if (address.ss_family == AF_INET6) return ntohs(reinterpret_cast<sockaddr_in6*>(&address)->sin6_port);
  return ntohs(reinterpret_cast<sockaddr_in*>(&address)->sin_port);
}

Socket Socket::Accept(int& error) {
  error = 0;
  Socket accepted;
  for (;;) {
    const int fd = accept4(Fd(handle_), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd >= 0) {
      accepted = Socket(fd);
      break;
    }
    // A peer that gave up before it was taken, or a signal: the next one.
    if (errno == ECONNABORTED || errno == EINTR || errno == EPROTO || errno == EPERM) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) error = errno;
    break;
  }
  Rearm();
  return accepted;
}

long Socket::Receive(char* buffer, size_t size, int& error) {
  const long n = Transfer([&] { return recv(Fd(handle_), buffer, size, 0); }, error);
  Rearm();
  return n;
}

long Socket::Peek(char* buffer, size_t size, int& error) {
  const long n = Transfer([&] { return recv(Fd(handle_), buffer, size, MSG_PEEK); }, error);
  if (n <= 0) Rearm();
  return n;
}

long Socket::Send(const char* data, size_t size, int& error) {
  return Transfer([&] { return send(Fd(handle_), data, size, MSG_NOSIGNAL); }, error);
}

bool Socket::Wait(bool writable, int timeout_ms, int& error) {
  error = 0;
  pollfd p = {Fd(handle_), static_cast<short>(writable ? POLLOUT : POLLIN), 0};
  if (poll(&p, 1, timeout_ms) >= 0 || errno == EINTR) return true;
  error = errno;
  return false;
}

bool Socket::Close(int& error) {
  error = 0;
  Unwatch();
  if (handle_ < 0) return true;
  if (close(Fd(std::exchange(handle_, -1))) == 0 || errno == EINTR) return true;
  error = errno;
  return false;
}

void Socket::Watch(EventLoop& loop, Want want, Callback callback) {
  Unwatch();
  loop_ = &loop;
  want_ = want;
  const int fd = Fd(handle_);
  const unsigned events = (want == Want::Connect ? posix::kWritable : posix::kReadable) | posix::kOneShot;
  watch_ = posix::WatchFd(loop, fd, events, [want, fd, callback = std::move(callback)](unsigned) {
    int error = 0;
    if (want == Want::Connect) {
      socklen_t length = sizeof error;
      if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) error = errno;
    }
    callback(error);
  });
}

void Socket::Unwatch() {
  if (loop_ && watch_) posix::Unwatch(*loop_, watch_);
  loop_ = nullptr;
  watch_ = 0;
}

void Socket::Rearm() {
  if (loop_ && watch_) posix::SetWatchEvents(*loop_, watch_, posix::kReadable | posix::kOneShot);
}

std::vector<Address> Resolve(const std::wstring& host, int port, bool numeric_only, int& error) {
  error = 0;
  std::vector<Address> found;
  addrinfo hints = {};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV | (numeric_only ? AI_NUMERICHOST : 0);
  addrinfo* list = nullptr;
  const std::string service = std::to_string(port);
  const int rc = host.empty() ? EAI_NONAME : getaddrinfo(ToUtf8(host).c_str(), service.c_str(), &hints, &list);
  if (rc != 0) {
    error = rc == EAI_SYSTEM ? errno : rc;
    return found;
  }
  const std::unique_ptr<addrinfo, void (*)(addrinfo*)> owner(list, freeaddrinfo);
  for (const addrinfo* a = list; a; a = a->ai_next)
    if (a->ai_addrlen <= sizeof(Address::bytes)) found.emplace_back(a->ai_addr, a->ai_addrlen, a->ai_family == AF_INET6);
  if (found.empty()) error = EAI_NONAME;
  return found;
}

bool RunDetached(std::function<void()> fn) {
  try {
    std::thread(std::move(fn)).detach();
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

void RaiseDescriptorLimit() {
  rlimit limit = {};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return;
  limit.rlim_cur = limit.rlim_max;
  setrlimit(RLIMIT_NOFILE, &limit);
}

size_t FreeDescriptors() {
  rlimit limit = {};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return SIZE_MAX;
  // Counted where Linux lists them; the listing's own descriptor counts too.
  DIR* dir = opendir("/proc/self/fd");
  if (!dir) return 0;
  size_t open = 0;
  while (const dirent* entry = readdir(dir))
    if (entry->d_name[0] != '.') ++open;
  closedir(dir);
  return open >= limit.rlim_cur ? 0 : static_cast<size_t>(limit.rlim_cur) - open;
}

std::wstring ErrorText(int error) {
  // getaddrinfo's codes are negative here; errno's positive.
  return error < 0 ? FromUtf8(gai_strerror(error)) : posix::ErrnoText(error);
}

bool FamilyUnavailable(int error) {
  return error == EAFNOSUPPORT || error == EADDRNOTAVAIL || error == EPROTONOSUPPORT || error == ENOPROTOOPT;
}

}  // namespace platform::net
