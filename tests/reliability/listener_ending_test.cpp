// Every way the listener ends, under a flood: whatever it has taken from its
// sockets reaches the log first, the cut lines and each connection's
// unfinished line alike. What it has taken is counted from the socket queues
// while it is stopped (SIGSTOP): the bytes each peer sent, less what waits in
// the peer's send queue and in the listener's receive queue.
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <linux/sockios.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "tests/reliability/listener_fixture.h"

namespace reliability {
namespace {

using testing_support::ConnectLoopback;
using testing_support::SendAll;

constexpr int kPeers = 20;
constexpr size_t kLineSize = 24;  // LF included

int LocalPortOf(int fd) {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  return ntohs(address.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6&>(address).sin6_port
                                             : reinterpret_cast<sockaddr_in&>(address).sin_port);
}

// Bytes waiting unread in the listener's end of each connection to `port`,
// by the peer's port (/proc/net/tcp and tcp6: "local rem st tx:rx ...").
std::map<int, uint64_t> UnreadByPeerPort(int port) {
  std::map<int, uint64_t> unread;
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    std::ifstream in(table);
    std::string line;
    std::getline(in, line);  // the header
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      std::string slot, local, remote, state, queues;
      fields >> slot >> local >> remote >> state >> queues;
      const auto port_of = [](const std::string& address) { return std::stoi(address.substr(address.rfind(':') + 1), nullptr, 16); };
      if (port_of(local) != port || state != "01") continue;  // established
      unread[port_of(remote)] = std::stoull(queues.substr(queues.find(':') + 1), nullptr, 16);
    }
  }
  return unread;
}

// Stops the process and waits until it is stopped indeed (state T).
bool StopProcess(pid_t pid) {
  kill(pid, SIGSTOP);
  return testing_support::Eventually(
      [pid] {
        std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
        const std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const size_t end = stat.rfind(')');
        return end != std::string::npos && end + 2 < stat.size() && stat[end + 2] == 'T';
      },
      10s);
}

// One peer that floods numbered lines of stream `stream` until told to stop,
// counting exactly what the system took from it.
class Flooder {
 public:
  Flooder(int port, uint32_t stream) : fd_(ConnectLoopback(port)), stream_(stream) {
    if (fd_ < 0) throw std::runtime_error("cannot connect");
    thread_ = std::thread([this] { Run(); });
  }
  ~Flooder() {
    Stop();
    close(fd_);
  }
  void Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  int fd() const { return fd_; }
  uint32_t stream() const { return stream_; }
  uint64_t sent() const { return sent_; }
  // What has left this side: sent, less what its send queue still holds.
  uint64_t Delivered() const {
    int queued = 0;
    ioctl(fd_, SIOCOUTQ, &queued);
    return sent_ - static_cast<uint64_t>(queued);
  }

 private:
  void Run() {
    std::string out;
    size_t head = 0;
    uint64_t next = 0;
    while (!stop_) {
      if (head == out.size()) {
        out.clear();
        head = 0;
        while (out.size() < 64 * 1024) out += loadgen::NumberedLine(stream_, 0, next++, kLineSize);
      }
      const ssize_t n = send(fd_, out.data() + head, out.size() - head, MSG_DONTWAIT | MSG_NOSIGNAL);
      if (n > 0) {
        head += static_cast<size_t>(n);
        sent_ += static_cast<uint64_t>(n);
      } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        pollfd p{fd_, POLLOUT, 0};
        poll(&p, 1, 10);
      } else {
        return;  // the listener went away
      }
    }
  }

  int fd_;
  uint32_t stream_;
  std::atomic<bool> stop_{false};
  std::atomic<uint64_t> sent_{0};
  std::thread thread_;
};

// Per stream: how many of its lines the log holds, provided they are exactly
// its first ones, once each and in order (else -1). A shorter text is the
// beginning of a stream's next line, its unfinished line at the end.
std::map<uint32_t, long> LoggedStreams(const std::vector<std::string>& texts, bool& foreign) {
  std::map<uint32_t, long> logged;
  for (const std::string& text : texts) {
    if (text == "an unfinished line") continue;
    uint32_t stream = 0;
    unsigned long long sequence = 0;
    if (text.size() == kLineSize - 1 && std::sscanf(text.c_str(), "%u.0.%llu.", &stream, &sequence) == 2 &&
        text + "\n" == loadgen::NumberedLine(stream, 0, sequence, kLineSize)) {
      long& lines = logged[stream];
      lines = lines >= 0 && static_cast<long>(sequence) == lines ? lines + 1 : -1;
    } else {
      bool begins_a_line = false;
      for (const auto& [s, lines] : logged)
        begins_a_line |= lines >= 0 && loadgen::NumberedLine(s, 0, lines, kLineSize).compare(0, text.size(), text) == 0;
      foreign |= !begins_a_line;
    }
  }
  return logged;
}

struct Ending {
  const char* name;
  bool terminal;
  std::function<void(testing_support::ChildProcess&)> end;
};

using EndingTest = ListenerTest;

TEST_F(EndingTest, EveryWayOfEndingLogsWhatWasTakenFirst) {
  const auto signal = [](int signo) { return [signo](testing_support::ChildProcess& c) { c.Signal(signo); }; };
  const Ending endings[] = {
      {"SIGTERM", false, signal(SIGTERM)},
      {"SIGINT", false, signal(SIGINT)},
      {"SIGHUP", false, signal(SIGHUP)},  // what a closing terminal sends
      {"close typed on the terminal", true, [](testing_support::ChildProcess& c) { c.Type("close"); }},
  };
  for (const Ending& ending : endings) {
    SCOPED_TRACE(ending.name);
    Start({}, ending.terminal);
    const int port = listener().port();
    // A peer whose line never ends, read long before the end.
    const int quiet = ConnectLoopback(port);
    ASSERT_GE(quiet, 0);
    SendAll(quiet, "an unfinished line");
    std::vector<std::unique_ptr<Flooder>> flooders;
    for (uint32_t i = 0; i < kPeers; ++i) flooders.push_back(std::make_unique<Flooder>(port, i));
    ASSERT_TRUE(listener().WaitForLogSize(4 << 20, 60s));

    // Stopped while its queue is full and the peers flood on: what it has
    // taken stays as it is.
    ASSERT_TRUE(StopProcess(listener().pid()));
    // What each peer handed over, less what waits unread on the listener's
    // side. Acknowledgements of what the listener's side holds come late
    // (delayed): measured until two measures 200 ms apart agree.
    const auto measure = [&] {
      std::map<uint32_t, uint64_t> taken;
      std::map<int, uint64_t> delivered;
      for (auto& f : flooders) delivered[f->fd()] = f->Delivered();
      std::map<int, uint64_t> unread = UnreadByPeerPort(port);
      for (auto& f : flooders) taken[f->stream()] = delivered[f->fd()] - unread[LocalPortOf(f->fd())];
      taken[kPeers] = unread[LocalPortOf(quiet)];
      return taken;
    };
    std::map<uint32_t, uint64_t> taken = measure();
    ASSERT_TRUE(testing_support::Eventually(
        [&] {
          std::this_thread::sleep_for(200ms);
          return std::exchange(taken, measure()) == taken;
        },
        10s));
    ASSERT_EQ(taken[kPeers], 0u) << "the unfinished line was not read yet";
    uint64_t sent = 0, taken_lines = 0;
    for (auto& f : flooders) {
      sent += f->sent() / kLineSize;  // by now, the listener's side full
      taken_lines += taken[f->stream()] / kLineSize;
    }
    const auto start = std::chrono::steady_clock::now();
    ending.end(listener().child());
    kill(listener().pid(), SIGCONT);
    const std::optional<int> code = listener().child().Wait(30s);
    const auto took = std::chrono::steady_clock::now() - start;
    for (auto& f : flooders) f->Stop();
    EXPECT_EQ(code, std::optional<int>(0));

    const auto texts = loadgen::ReceivedTexts(listener().LogPath());
    EXPECT_NE(std::find(texts.begin(), texts.end(), "an unfinished line"), texts.end());
    bool foreign = false;
    const auto logged = LoggedStreams(texts, foreign);
    EXPECT_FALSE(foreign);
    uint64_t logged_lines = 0;
    for (auto& f : flooders) {
      const long lines = logged.count(f->stream()) ? logged.at(f->stream()) : 0;
      // Lines read between SIGCONT and the signal's turn are logged too.
      EXPECT_GE(lines, static_cast<long>(taken[f->stream()] / kLineSize)) << "stream " << f->stream();
      logged_lines += static_cast<uint64_t>(std::max(lines, 0L));
    }
    std::printf("%s: %d peers, %llu lines sent, %llu taken when stopped, %llu logged; ended %lld ms after\n",
                ending.name, kPeers, static_cast<unsigned long long>(sent),
                static_cast<unsigned long long>(taken_lines), static_cast<unsigned long long>(logged_lines),
                static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
    flooders.clear();
    close(quiet);
  }
}

}  // namespace
}  // namespace reliability
