#pragma once
// Standard output and standard error as the forms use them on a terminal:
// written without ever blocking the loop. A terminal that stops reading
// (Ctrl+S, a pipe into a program that never reads) must not stop reception or
// the signals that end the program. What the descriptor does not take at once
// waits in a bounded buffer and goes out as it becomes writable; what does not
// fit is dropped by whole lines, counted, and a notice says so once the
// terminal has caught up.
#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

#include "platform/posix/fd.h"
#include "platform/posix/loop_posix.h"

namespace framework::forms::posix {

class TerminalOutput {
 public:
  // Bytes waiting at most; beyond them lines are dropped.
  static constexpr size_t kBound = 1 << 20;

  explicit TerminalOutput(int fd) : fd_(fd) {}
  TerminalOutput(const TerminalOutput&) = delete;
  TerminalOutput& operator=(const TerminalOutput&) = delete;
  ~TerminalOutput();

  // Queues whole lines (each ended by LF, the last one added by `end_line`).
  // `now`: tries to write them at once; otherwise they go out when the loop is
  // next served, together with everything else queued until then.
  void Write(std::string_view text, bool now, bool end_line = false);
  // Tries for at most `limit` to hand over what waits (at the end of the
  // program); gives up at once on a descriptor that takes nothing more.
  void Drain(std::chrono::milliseconds limit);

 private:
  void Flush();
  // Queues the notice of what was dropped, and takes lines again.
  void Resume();
  void Watch(bool writable);
  // The descriptor to write to; -1 when there is none.
  int Target();

  const int fd_;
  std::string buffer_;
  size_t head_ = 0;  // what of the buffer is written already
  size_t dropped_ = 0;  // lines dropped since the buffer last ran empty
  bool dropping_ = false;
  bool flush_posted_ = false;
  bool broken_ = false;  // the reader is gone: nothing will ever be read
  platform::posix::WatchId watch_ = 0;
  // A descriptor of our own on what `fd_` names, opened non-blocking (see
  // Target()), and the file it was opened for.
  platform::posix::UniqueFd own_;
  dev_t device_ = 0;
  ino_t inode_ = 0;
  enum class Mode { Unknown, Direct, Socket, Own } mode_ = Mode::Unknown;
};

TerminalOutput& StandardOutput();
TerminalOutput& StandardError();

// A line as it may be shown on a terminal: controls that a terminal would act
// on are shown visibly, ESC as ^[ (caret notation for C0 and DEL, \u0080 to
// \u009f for C1); bytes that were not valid UTF-8 as \xNN. Tabs stay.
std::string TerminalText(std::wstring_view text);
// Whether the bytes (UTF-8) are a line that TerminalText leaves as it is:
// printable ASCII and tabs.
bool ShowsAsIs(std::string_view bytes);

}  // namespace framework::forms::posix
