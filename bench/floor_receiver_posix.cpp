// The whole task at its floor, natively: a minimal receiver to measure the
// listener against. One thread, epoll; the bytes are cut at LF and, per line,
// the local time is read and "<time stamp> Recv : <line>" CR LF is written
// with one open, append and close of the log. No text conversion, no display.
//
// Usage: floor_receiver PORT LOGFILE   (listens on 127.0.0.1:PORT; LOGFILE is
// created once, then only appended to, as the listener does)
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "bench/floor_lines.h"

namespace {

const char* g_log = nullptr;
std::string g_line;  // one buffer for every log line

void LogLine(const char* text, size_t size) {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  tm t{};
  localtime_r(&now.tv_sec, &t);
  floor_lines::Format(g_line, t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec,
                      static_cast<int>(now.tv_nsec / 1000000), text, size);
  const int fd = open(g_log, O_WRONLY | O_APPEND | O_CLOEXEC);
  if (fd < 0) return;
  if (write(fd, g_line.data(), g_line.size()) < 0) std::perror("write");
  close(fd);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s PORT LOGFILE\n", argv[0]);
    return 2;
  }
  g_log = argv[2];
  close(open(g_log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644));

  const int listener = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  const int on = 1;
  setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(std::atoi(argv[1])));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(listener, SOMAXCONN) != 0) {
    std::perror("listen");
    return 1;
  }
  const int ep = epoll_create1(EPOLL_CLOEXEC);
  epoll_event ev{};
  ev.events = EPOLLIN;
  ev.data.fd = listener;
  epoll_ctl(ep, EPOLL_CTL_ADD, listener, &ev);

  std::map<int, std::string> rests;  // per connection: its unfinished line
  static char buffer[64 * 1024];
  epoll_event ready[256];
  for (;;) {
    const int n = epoll_wait(ep, ready, 256, -1);
    for (int i = 0; i < n; ++i) {
      const int fd = ready[i].data.fd;
      if (fd == listener) {
        for (int c; (c = accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC)) >= 0;) {
          ev.data.fd = c;
          epoll_ctl(ep, EPOLL_CTL_ADD, c, &ev);
          rests[c];
        }
        continue;
      }
      const ssize_t got = read(fd, buffer, sizeof buffer);
      if (got <= 0) {
        if (got < 0 && errno == EAGAIN) continue;
        close(fd);
        rests.erase(fd);
        continue;
      }
      floor_lines::Cut(rests[fd], buffer, static_cast<size_t>(got), LogLine);
    }
  }
}
