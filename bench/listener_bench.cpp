// Listener throughput and memory, each against a reference run beside it:
//  - lines per second logged by the real listener with 1, 10 and 100 loopback
//    senders, against the whole task at its floor (floor_receiver: cut at LF,
//    time stamp, open, append, close per line; the Windows build of it under
//    Wine for Quorvin.exe), which is itself shown against the floor of the
//    durability contract alone (open, append, close per line on the same file
//    system); socat beside them;
//  - peak memory after 100,000 and 1,000,000 lines, and the cost of a line
//    with 1,000 lines held against 500,000 held;
//  - the processor time of a line arriving alone with 5,000 idle connections
//    open against none.
// Usage: listener_bench [--quick] [--no-header] [--dir FOLDER] [--only PART] [--quorvin PATH] [--floor PATH]
//                       [--wine]
//   --only: one part of the three, throughput, memory or idle.
//   --wine: the --quorvin and --floor PATHs are Quorvin.exe and
//   floor_receiver.exe, run by wine (WINEPREFIX, DISPLAY and the like come
//   from the environment); socat is left out, as it runs natively.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/listener_run.h"
#include "tests/support/loadgen.h"
#include "bench/arguments.h"
#include "bench/report.h"
#include "tests/support/child_process.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using loadgen::Fixed;

namespace {

struct Options : loadgen::RunOptions {
  bool wine = false;
  std::string only;  // empty: every part
  std::string quorvin = QUORVIN_EXE;
  std::string floor = FLOOR_RECEIVER;
  std::string socat = "/usr/bin/socat";
};

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

std::vector<std::string> Launcher(const Options& options) {
  if (options.wine) return {"/usr/bin/wine"};
  return {};
}

// The benchmark's name, marked when the listener is the Windows build.
std::string Named(const Options& options, const std::string& name) {
  return options.wine ? name + " (Wine)" : name;
}

// The durability floor: one open, append and close per line, lines as long
// as the listener's log lines, best of three runs.
double FloorLinesPerSecond(const std::string& dir, size_t log_line_bytes, uint64_t lines) {
  const std::string path = dir + "/floor.log";
  const std::string line = std::string(log_line_bytes - 2, 'x') + "\r\n";
  double best = 0;
  for (int run = 0; run < 3; ++run) {
    std::ofstream(path, std::ios::trunc).close();
    const auto start = Clock::now();
    for (uint64_t i = 0; i < lines; ++i) {
      const int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
      if (fd < 0 || write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
        throw std::runtime_error("floor write failed: " + std::string(strerror(errno)));
      close(fd);
    }
    best = std::max(best, static_cast<double>(lines) / Seconds(Clock::now() - start));
  }
  fs::remove(path);
  return best;
}

struct Outcome {
  double lines_per_second = 0;
  loadgen::Tally tally;
  bool finished = false;
};

// Sends the plan and times it until the sink holds `expected_bytes` more.
template <typename SizeFn, typename WaitFn>
Outcome Timed(const loadgen::Plan& plan, uint64_t expected_bytes, SizeFn size, WaitFn wait) {
  Outcome outcome;
  const uint64_t base = size();
  const auto start = Clock::now();
  loadgen::Send(plan);
  outcome.finished = wait(base + expected_bytes);
  outcome.lines_per_second = static_cast<double>(plan.streams * plan.lines) / Seconds(Clock::now() - start);
  return outcome;
}

loadgen::Tally Check(const std::vector<std::string>& texts, const loadgen::Plan& plan) {
  loadgen::Checker checker(plan.first_stream, plan.streams, plan.lines, plan.line_size);
  for (const auto& t : texts) checker.Add(t);
  return checker.Finish();
}

const std::string kWarmUp = "warm-up";

// The whole-task floor receiver on a free port, started as the listener is.
class FloorRun {
 public:
  explicit FloorRun(const Options& options) : port_(testing_support::FreeLoopbackPort()) {
    log_ = options.dir + "/floor-receiver.log";
    std::vector<std::string> argv = Launcher(options);
    argv.push_back(options.floor);
    argv.push_back(std::to_string(port_));
    argv.push_back(options.wine ? WinePath(log_) : log_);
    child_ = std::make_unique<testing_support::ChildProcess>(
        testing_support::ChildProcess::Options{argv, {}, options.dir, false});
    if (!testing_support::Eventually([this] { return loadgen::Accepting(port_); }, 30s))
      throw std::runtime_error("the floor receiver does not accept: " + child_->Stderr());
  }
  ~FloorRun() {
    child_.reset();
    fs::remove(log_);
  }
  int port() const { return port_; }
  const std::string& LogPath() const { return log_; }
  uint64_t LogSize() const { return loadgen::FileSize(log_); }
  bool WaitForLogSize(uint64_t bytes, std::chrono::milliseconds timeout) const {
    return loadgen::WaitForFileSize(log_, bytes, timeout);
  }

 private:
  // Wine's drive Z: is the root of the file system.
  static std::string WinePath(std::string path) {
    std::replace(path.begin(), path.end(), '/', '\\');
    return "Z:" + path;
  }

  int port_;
  std::string log_;
  std::unique_ptr<testing_support::ChildProcess> child_;
};

// Sends the plan to a receiver (the listener or the floor) and checks what it
// logged.
template <typename Run>
Outcome RunReceiver(const Run& receiver, const loadgen::Plan& base_plan) {
  loadgen::Plan plan = base_plan;
  plan.port = receiver.port();
  // Timed once a first line is logged: Quorvin.exe accepts before its window
  // is up, and its start-up (fonts, the window) is not what is measured.
  const uint64_t before = receiver.LogSize();
  const int first = testing_support::ConnectLoopback(plan.port);
  testing_support::SendAll(first, kWarmUp + "\n");
  close(first);
  if (!receiver.WaitForLogSize(before + loadgen::LogBytesPerLine(kWarmUp.size() + 1), 30s))
    throw std::runtime_error("the first line was not logged in time");
  const uint64_t lines = plan.lines * plan.streams;
  Outcome outcome = Timed(
      plan, lines * loadgen::LogBytesPerLine(plan.line_size), [&] { return receiver.LogSize(); },
      [&](uint64_t bytes) { return receiver.WaitForLogSize(bytes, 300s); });
  std::vector<std::string> texts = loadgen::ReceivedTexts(receiver.LogPath());
  texts.erase(std::remove(texts.begin(), texts.end(), kWarmUp), texts.end());
  outcome.tally = Check(texts, plan);
  return outcome;
}

// socat: one forked process per connection, each appending what it reads.
Outcome RunSocat(const Options& options, const loadgen::Plan& base_plan) {
  const std::string file = options.dir + "/socat.out";
  std::ofstream(file, std::ios::trunc).close();
  loadgen::Plan plan = base_plan;
  plan.port = testing_support::FreeLoopbackPort();
  testing_support::ChildProcess socat({{options.socat, "-u",
                                        "TCP-LISTEN:" + std::to_string(plan.port) + ",fork,reuseaddr,backlog=1024,bind=127.0.0.1",
                                        "OPEN:" + file + ",creat,append"},
                                       {},
                                       options.dir,
                                       false});
  if (!testing_support::Eventually([&] { return loadgen::Accepting(plan.port); }, 10s))
    throw std::runtime_error("socat does not accept");
  const auto size = [&] {
    std::error_code ignored;
    const auto s = fs::file_size(file, ignored);
    return ignored ? uint64_t{0} : static_cast<uint64_t>(s);
  };
  const uint64_t lines = plan.lines * plan.streams;
  Outcome outcome = Timed(plan, lines * plan.line_size, size, [&](uint64_t bytes) {
    return testing_support::Eventually([&] { return size() >= bytes; }, 300s);
  });
  std::vector<std::string> texts;
  std::istringstream in(testing_support::ReadFile(file));
  for (std::string line; std::getline(in, line);) texts.push_back(line);
  outcome.tally = Check(texts, plan);
  socat.Signal(SIGTERM);
  socat.Wait(5s);
  fs::remove(file);
  return outcome;
}

std::string Integrity(const Outcome& o) {
  if (!o.finished) return "did not finish";
  return o.tally.Clean() ? "all lines once, in order" : o.tally.Describe();
}

// The better of two outcomes: the faster, unless only one of them is whole.
Outcome Better(const Outcome& a, const Outcome& b) {
  const bool a_whole = a.finished && a.tally.Clean(), b_whole = b.finished && b.tally.Clean();
  if (a_whole != b_whole) return a_whole ? a : b;
  return a.lines_per_second >= b.lines_per_second ? a : b;
}

void Throughput(const Options& options) {
  // The floor and the listener take turns, each keeping its best run, so
  // that both see the same spells of a busy machine.
  const int rounds = options.quick ? 1 : 5;
  for (const size_t size : {size_t{64}, size_t{1024}}) {
    uint64_t total = options.quick ? 20000 : (size == 64 ? 200000 : 100000);
    if (options.wine) total = options.quick ? 2000 : 10000;
    // The durability floor alone is a native loop: under Wine the whole-task
    // floor is the only reference.
    const double floor = options.wine ? 0 : FloorLinesPerSecond(options.dir, loadgen::LogBytesPerLine(size), total);
    const std::string size_name = size == 64 ? "64 B" : "1 KiB";
    if (!options.wine)
      loadgen::PrintRow("Listener floor", size_name + " lines, open+append+close", Fixed(floor, 0) + " lines/s", "-",
                        "-", "", false);
    for (const int senders : {1, 10, 100}) {
      loadgen::Plan plan;
      plan.streams = senders;
      plan.lines = total / senders;
      plan.line_size = size;
      plan.timeout_ms = 300000;
      const std::string case_name = size_name + " lines, " + std::to_string(senders) + " sender" +
                                    (senders > 1 ? "s" : "");
      Outcome whole, quorvin;
      for (int round = 0; round < rounds; ++round) {
        whole = Better(whole, RunReceiver(FloorRun(options), plan));
        quorvin = Better(quorvin, RunReceiver(loadgen::ListenerRun(options.quorvin, options.dir, Launcher(options)),
                                              plan));
      }
      loadgen::PrintRow(Named(options, "Whole-task floor"), case_name + " (" + Integrity(whole) + ")",
                        Fixed(whole.lines_per_second, 0) + " lines/s",
                        options.wine ? "-" : Fixed(floor, 0) + " lines/s (floor)",
                        options.wine ? "-" : loadgen::Ratio(whole.lines_per_second / floor), "", false);
      const double ratio = quorvin.lines_per_second / whole.lines_per_second;
      loadgen::PrintRow(Named(options, "Listener throughput"), case_name + " (" + Integrity(quorvin) + ")",
                        Fixed(quorvin.lines_per_second, 0) + " lines/s",
                        Fixed(whole.lines_per_second, 0) + " lines/s (whole-task floor)", loadgen::Ratio(ratio),
                        ">= 0.8x whole-task floor", ratio >= 0.8 && quorvin.finished && quorvin.tally.Clean());
      if (options.wine) continue;
      const Outcome socat = RunSocat(options, plan);
      loadgen::PrintRow("socat fork into a file", case_name + " (" + Integrity(socat) + ")",
                        Fixed(socat.lines_per_second, 0) + " lines/s", Fixed(floor, 0) + " lines/s (floor)",
                        loadgen::Ratio(socat.lines_per_second / floor), "", false);
    }
  }
}

// Seconds per line for a batch of lines sent by one sender, best of three.
double SecondsPerLine(loadgen::ListenerRun& listener, uint32_t& stream, uint64_t batch) {
  double best = 1e9;
  for (int run = 0; run < 3; ++run) {
    loadgen::Plan plan;
    plan.port = listener.port();
    plan.lines = batch;
    plan.first_stream = stream++;
    const Outcome o = Timed(
        plan, batch * loadgen::LogBytesPerLine(plan.line_size), [&] { return listener.LogSize(); },
        [&](uint64_t bytes) { return listener.WaitForLogSize(bytes, 120s); });
    if (!o.finished) throw std::runtime_error("the listener did not log a batch in time");
    best = std::min(best, 1.0 / o.lines_per_second);
  }
  return best;
}

// Fills the listener up to `held` lines in all, 100 senders at a time.
void FillTo(loadgen::ListenerRun& listener, uint64_t& held, uint64_t target, uint32_t& stream) {
  if (target <= held) return;
  loadgen::Plan plan;
  plan.port = listener.port();
  plan.streams = 100;
  plan.lines = (target - held) / 100;
  plan.first_stream = stream;
  plan.timeout_ms = 600000;
  stream += 100;
  const uint64_t before = listener.LogSize();
  loadgen::Send(plan);
  held += plan.lines * 100;
  if (!listener.WaitForLogSize(before + plan.lines * 100 * loadgen::LogBytesPerLine(plan.line_size), 600s))
    throw std::runtime_error("the listener did not log the fill in time");
}

// Peak memory at checkpoints, and the cost of a line at a small and a big
// number of lines held (the Windows memo keeps them all; the terminal's does not).
void Memory(const Options& options) {
  struct {
    uint64_t batch, small, big;
    std::vector<uint64_t> checkpoints;
  } counts = {5000, 1000, 500000, {100000, 1000000}};
  // The Wine listener slows down with every line its memo holds.
  if (options.wine) counts = {500, 1000, options.quick ? 5000u : 20000u, {options.quick ? 5000u : 20000u}};
  else if (options.quick) counts = {2000, 1000, 100000, {100000, 200000}};

  loadgen::ListenerRun listener(options.quorvin, options.dir, Launcher(options));
  const long start_kb = listener.MemoryKb("VmHWM");
  uint64_t held = 0;
  uint32_t stream = 0;
  const auto cost_at = [&](uint64_t count) {
    FillTo(listener, held, count, stream);
    const double cost = SecondsPerLine(listener, stream, counts.batch);
    held += 3 * counts.batch;
    return cost;
  };
  const double cost_small = cost_at(counts.small);
  double cost_big = 0;
  for (const uint64_t checkpoint : counts.checkpoints) {
    if (!cost_big && counts.big <= checkpoint) cost_big = cost_at(counts.big);
    FillTo(listener, held, checkpoint, stream);
    loadgen::PrintRow(Named(options, "Listener memory"), "peak RSS after " + std::to_string(held) + " lines of 64 B",
                      Fixed(listener.MemoryKb("VmHWM") / 1024.0, 1) + " MiB",
                      Fixed(start_kb / 1024.0, 1) + " MiB at start", "-", "", false);
  }
  if (!cost_big) cost_big = cost_at(counts.big);
  const double ratio = cost_big / cost_small;
  loadgen::PrintRow(Named(options, "Listener line cost"),
                    "one line with " + std::to_string(counts.big) + " held vs " + std::to_string(counts.small) +
                        " held",
                    Fixed(cost_big * 1e6, 2) + " us", Fixed(cost_small * 1e6, 2) + " us", loadgen::Ratio(ratio),
                    "flat (<= 1.25x)", ratio <= 1.25);
}

// Processor time per line when lines arrive one at a time (each its own loop
// pass), with `idle` connections open that send nothing. Natively only: under
// Wine the sockets are watched by the Wine server, another process.
double CpuPerLine(const Options& options, int idle, uint64_t lines) {
  loadgen::ListenerRun listener(options.quorvin, options.dir, Launcher(options));
  std::vector<int> peers;
  for (int i = 0; i < idle; ++i) {
    peers.push_back(testing_support::ConnectLoopback(listener.port()));
    if (peers.back() < 0) throw std::runtime_error("an idle connection was refused");
  }
  if (!testing_support::Eventually([&] { return listener.OpenDescriptors() >= idle; }, 60s))
    throw std::runtime_error("the listener did not accept the idle connections");
  const int fd = testing_support::ConnectLoopback(listener.port());
  uint64_t size = listener.LogSize();
  const double before = listener.CpuSeconds();
  for (uint64_t i = 0; i < lines; ++i) {
    testing_support::SendAll(fd, loadgen::NumberedLine(0, 0, i, 64));
    size += loadgen::LogBytesPerLine(64);
    if (!listener.WaitForLogSize(size, 10s)) throw std::runtime_error("a line was not logged in time");
  }
  const double cpu = listener.CpuSeconds() - before;
  close(fd);
  for (int peer : peers) close(peer);
  return cpu / static_cast<double>(lines);
}

void IdleConnections(const Options& options) {
  if (options.wine) return;
  const int idle = options.quick ? 1000 : 5000;
  const uint64_t lines = options.quick ? 1000 : 3000;
  const double none = CpuPerLine(options, 0, lines);
  const double many = CpuPerLine(options, idle, lines);
  const double ratio = many / none;
  loadgen::PrintRow("Listener line cost", "processor time of a line with " + std::to_string(idle) +
                                              " idle connections vs none",
                    Fixed(many * 1e6, 1) + " us", Fixed(none * 1e6, 1) + " us", loadgen::Ratio(ratio),
                    "flat (<= 1.25x)", ratio <= 1.25);
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  const auto own = [&options](const std::string& arg, const char* next) {
    if (arg == "--wine") return options.wine = true, 1;
    if (!next) return 0;
    if (arg == "--only") return options.only = next, 2;
    if (arg == "--quorvin") return options.quorvin = next, 2;
    if (arg == "--floor") return options.floor = next, 2;
    return 0;
  };
  if (!loadgen::ReadArguments(argc, argv, options,
                              " [--only throughput|memory|idle] [--quorvin PATH] [--floor PATH] [--wine]", own))
    return 2;
  fs::create_directories(options.dir);
  options.dir = fs::absolute(options.dir).string();
  // A descriptor for each idle connection on this side too.
  rlimit files{};
  if (getrlimit(RLIMIT_NOFILE, &files) == 0) {
    files.rlim_cur = files.rlim_max;
    setrlimit(RLIMIT_NOFILE, &files);
  }
  try {
    if (options.header) loadgen::PrintTableHeader();
    const auto part = [&options](const char* name) { return options.only.empty() || options.only == name; };
    if (part("throughput")) Throughput(options);
    if (part("memory")) Memory(options);
    if (part("idle")) IdleConnections(options);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "listener_bench: %s\n", e.what());
    return 1;
  }
  return 0;
}
