#pragma once
// The real listener binary, copied into a folder of its own (settings file with
// its port, its Log folder, its lock under a private runtime folder) and
// started with its memo on standard output, captured in a file. The Windows
// build runs the same way under Wine, its memo a real edit control.
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/child_process.h"

namespace loadgen {

class ListenerRun {
 public:
  // Makes a fresh folder under `parent` and starts a copy of `executable`
  // there on a free loopback port, through `launcher` (a command line that
  // ends by running its last argument, such as wine) when one is given, on a
  // pseudo-terminal with `terminal` (its memo is then the child's screen);
  // throws when it does not accept within 30 s.
  ListenerRun(const std::string& executable, const std::string& parent, std::vector<std::string> launcher = {},
              bool terminal = false);
  ~ListenerRun();  // kills the listener and removes the folder
  ListenerRun(const ListenerRun&) = delete;
  ListenerRun& operator=(const ListenerRun&) = delete;

  int port() const { return port_; }
  pid_t pid() const { return child_->pid(); }
  const std::string& folder() const { return root_; }
  testing_support::ChildProcess& child() { return *child_; }

  const std::string& app_folder() const { return app_; }
  std::string LogPath() const;
  uint64_t LogSize() const;
  // Waits until the log holds at least `bytes` bytes.
  bool WaitForLogSize(uint64_t bytes, std::chrono::milliseconds timeout) const;

  // From /proc/<pid>/status, in KiB: "VmHWM" (peak) or "VmRSS" (now).
  long MemoryKb(const char* field) const;
  // Descriptors the listener holds open now.
  int OpenDescriptors() const;
  // Processor time (user and system) its main thread has used so far.
  double CpuSeconds() const;
  // Sets the soft limit of a resource of the running listener.
  void SetLimit(int resource, uint64_t value);

 private:
  void Stop();  // kills the listener and removes the folder

  std::string root_, app_;
  int port_ = 0;
  std::unique_ptr<testing_support::ChildProcess> child_;
};

// Whether something accepts connections on the loopback port.
bool Accepting(int port);

// A file's size, 0 when it is missing; and the wait until it holds `bytes`.
uint64_t FileSize(const std::string& path);
bool WaitForFileSize(const std::string& path, uint64_t bytes, std::chrono::milliseconds timeout);

}  // namespace loadgen
