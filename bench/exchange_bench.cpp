// The control's exchange with an agent, each figure against a reference run
// beside it:
//  - SendToAgent round trips per second and latency percentiles against a
//    loopback agent, against the floor of a raw socket doing connect, send,
//    receive, close; TransData (the whole command, with its log preparation
//    and log lines) beside them;
//  - the processor time of one exchange whose connection attempt hangs for
//    the whole 2000 ms wait.
// Usage: exchange_bench [--quick] [--no-header] [--dir FOLDER]
#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/arguments.h"
#include "bench/report.h"
#include "common/CommonFunc2014.h"
#include "control/uVornalActiveForm.h"
#include "platform/posix/fd.h"
#include "tests/unit/control_fake_agent.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using loadgen::Fixed;

// SendToAgent is private to the control form. An explicit instantiation may
// name a private member, so this one hands out a pointer to it: the benchmark
// times the exchange alone, without the command around it.
using SendToAgentFn = int32_t (TVornalActiveForm::*)(std::wstring, std::wstring, std::string);
SendToAgentFn SendToAgentMember();
template <SendToAgentFn Member>
struct SendToAgentAccess {
  friend SendToAgentFn SendToAgentMember() { return Member; }
};
template struct SendToAgentAccess<&TVornalActiveForm::SendToAgent>;

namespace {

struct Latencies {
  std::vector<double> us;
  double total_seconds = 0;

  double Percentile(double p) const {
    std::vector<double> sorted = us;
    std::sort(sorted.begin(), sorted.end());
    return sorted[std::min(sorted.size() - 1, static_cast<size_t>(p / 100.0 * sorted.size()))];
  }
  double PerSecond() const { return static_cast<double>(us.size()) / total_seconds; }
};

void Time(Latencies& into, const std::function<void()>& exchange) {
  const auto start = Clock::now();
  exchange();
  const auto took = Clock::now() - start;
  into.us.push_back(std::chrono::duration<double, std::micro>(took).count());
  into.total_seconds += std::chrono::duration<double>(took).count();
}

// The floor: what one exchange costs on a bare blocking socket.
void RawExchange(uint16_t port) {
  platform::posix::UniqueFd fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  if (connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      send(fd.get(), "DATA\n", 5, MSG_NOSIGNAL) != 5)
    throw std::runtime_error("raw exchange failed");
  std::string reply;
  char buffer[64];
  for (ssize_t n; reply.find('\n') == std::string::npos && (n = recv(fd.get(), buffer, sizeof buffer, 0)) > 0;)
    reply.append(buffer, static_cast<size_t>(n));
  if (reply != "42\n") throw std::runtime_error("raw exchange got no reply");
}

void RoundTrips(const loadgen::RunOptions& options, TVornalActiveForm& form) {
  control_test::FakeAgent agent("42\n", control_test::FakeAgent::Mode::ReplyAndClose);
  const std::wstring port = agent.PortText();
  const int rounds = options.quick ? 4 : 20;
  const int per_round = 250;
  Latencies floor, exchange, command;
  const auto send = [&] {
    if ((form.*SendToAgentMember())(L"127.0.0.1", port, "DATA") != 42)
      throw std::runtime_error("SendToAgent got no 42");
  };
  const auto transdata = [&] {
    std::wstring result;
    form.TransData(L"127.0.0.1", port, L"DATA", result);
    if (result != L"42") throw std::runtime_error("TransData got no 42");
  };
  // Warm up, then interleave the kinds so that drift in the machine's load
  // falls on all of them alike.
  Latencies warm;
  for (int i = 0; i < 100; ++i) Time(warm, [&] { RawExchange(agent.port()); }), Time(warm, send);
  for (int round = 0; round < rounds; ++round) {
    for (int i = 0; i < per_round; ++i) Time(floor, [&] { RawExchange(agent.port()); });
    for (int i = 0; i < per_round; ++i) Time(exchange, send);
    for (int i = 0; i < per_round / 10; ++i) Time(command, transdata);
  }

  const auto row = [&](const std::string& what, const Latencies& l) {
    loadgen::PrintRow("Exchange", what + ", round trips", Fixed(l.PerSecond(), 0) + " /s",
                      Fixed(floor.PerSecond(), 0) + " /s (raw socket)",
                      loadgen::Ratio(l.PerSecond() / floor.PerSecond()), "", false);
    for (const double p : {50.0, 90.0, 99.0}) {
      const double ratio = l.Percentile(p) / floor.Percentile(p);
      const bool targeted = &l == &exchange;
      loadgen::PrintRow("Exchange", what + ", latency p" + Fixed(p, 0), Fixed(l.Percentile(p), 1) + " us",
                        Fixed(floor.Percentile(p), 1) + " us (raw socket)", loadgen::Ratio(ratio),
                        targeted ? "<= 1.5x floor" : "", ratio <= 1.5);
    }
  };
  row("SendToAgent", exchange);
  row("TransData (whole command)", command);
}

double CpuSeconds() {
  rusage usage = {};
  getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

void Waiting(TVornalActiveForm& form) {
  control_test::FullBacklog backlog;
  const double cpu_start = CpuSeconds();
  const auto start = Clock::now();
  const int32_t result = (form.*SendToAgentMember())(L"127.0.0.1", std::to_wstring(backlog.port()), "DATA");
  const double wall = std::chrono::duration<double>(Clock::now() - start).count();
  const double cpu = CpuSeconds() - cpu_start;
  if (result != -1) throw std::runtime_error("a hanging connection gave " + std::to_string(result));
  const double share = cpu / wall;
  loadgen::PrintRow("Waiting", "one exchange, connection hanging " + Fixed(wall * 1000, 0) + " ms",
                    Fixed(cpu * 1000, 1) + " ms CPU", Fixed(wall * 1000, 0) + " ms wall",
                    Fixed(share * 100, 2) + "% of a core", "< 5% of a core", share < 0.05);
}

}  // namespace

int main(int argc, char** argv) {
  loadgen::RunOptions options;
  if (!loadgen::ReadArguments(argc, argv, options, "")) return 2;
  try {
    // The control's settings and logs go to a user of its own in the run folder.
    const fs::path home = fs::absolute(options.dir) / "control-user";
    fs::create_directories(home);
    setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
    setenv("XDG_STATE_HOME", (home / "state").c_str(), 1);
    if (options.header) loadgen::PrintTableHeader();
    TVornalActiveForm form;
    RoundTrips(options, form);
    Waiting(form);
    fs::remove_all(home);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "exchange_bench: %s\n", e.what());
    return 1;
  }
  return 0;
}
