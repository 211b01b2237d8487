#include "framework/forms/posix/terminal_output.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <utility>

#include "platform/loop.h"
#include "platform/text.h"

namespace framework::forms::posix {

TerminalOutput::~TerminalOutput() {
  if (watch_) platform::posix::Unwatch(platform::EventLoop::Current(), watch_);
}

int TerminalOutput::Target() {
  struct stat st;
  if (fstat(fd_, &st) != 0) return -1;
  if (mode_ == Mode::Unknown || st.st_dev != device_ || st.st_ino != inode_) {
    // First use, or the descriptor names something else now.
    Watch(false);
    own_.reset();
    device_ = st.st_dev;
    inode_ = st.st_ino;
    broken_ = false;
    if (S_ISREG(st.st_mode) || S_ISBLK(st.st_mode)) {
      mode_ = Mode::Direct;  // a file takes everything without waiting for a reader
    } else if (S_ISSOCK(st.st_mode)) {
      mode_ = Mode::Socket;  // send() is told not to wait, call by call
    } else {
      // A terminal or a pipe: a descriptor of our own, opened non-blocking, so
      // that the flag reaches neither the shell nor the other programs that
      // share the inherited one. Without /proc, plain writes.
      own_.reset(open(("/proc/self/fd/" + std::to_string(fd_)).c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
      mode_ = own_ ? Mode::Own : Mode::Direct;
    }
  }
  return mode_ == Mode::Own ? own_.get() : fd_;
}

void TerminalOutput::Watch(bool writable) {
  auto& loop = platform::EventLoop::Current();
  if (!writable && watch_) {
    platform::posix::Unwatch(loop, watch_);
    watch_ = 0;
  } else if (writable && !watch_) {
    watch_ = platform::posix::WatchFd(loop, mode_ == Mode::Own ? own_.get() : fd_, platform::posix::kWritable,
                                      [this](unsigned) { Flush(); });
  }
}

void TerminalOutput::Write(std::string_view text, bool now, bool end_line) {
  if (broken_) {
    Target();  // until the descriptor names something else, nobody reads
    if (broken_) return;
  }
  if (dropping_ && head_ == buffer_.size()) Resume();
  // A burst within one loop pass may fill the buffer: only what the
  // descriptor does not take at once counts against the bound.
  const size_t size = text.size() + (end_line ? 1 : 0);
  if (!dropping_ && buffer_.size() - head_ + size > kBound) Flush();
  if (dropping_ || buffer_.size() - head_ + size > kBound) {
    dropping_ = true;
    dropped_ += static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) + (end_line ? 1 : 0);
    return;
  }
  buffer_.append(text);
  if (end_line) buffer_ += '\n';
  if (now) {
    Flush();
  } else if (!flush_posted_ && !watch_) {
    flush_posted_ = true;
    platform::EventLoop::Current().Post([this] {
      flush_posted_ = false;
      Flush();
    });
  }
}

void TerminalOutput::Resume() {
  buffer_ = "(" + std::to_string(dropped_) + " lines not shown: the terminal did not keep up)\n";
  head_ = 0;
  dropping_ = false;
  dropped_ = 0;
}

void TerminalOutput::Flush() {
  for (;;) {
    while (head_ < buffer_.size()) {
      const int target = Target();
      const char* data = buffer_.data() + head_;
      const size_t size = buffer_.size() - head_;
      const ssize_t n = target < 0              ? -1
                        : mode_ == Mode::Socket ? send(target, data, size, MSG_DONTWAIT | MSG_NOSIGNAL)
                                                : write(target, data, size);
      if (n > 0) {
        head_ += static_cast<size_t>(n);
      } else if (n < 0 && target >= 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        // Full: the rest waits for room.
        if (head_ > buffer_.size() / 2) buffer_.erase(0, std::exchange(head_, 0));
        Watch(true);
        return;
      } else if (n == 0 || target < 0 || errno != EINTR) {
        // The reader is gone or the descriptor is unusable: nobody will read.
        broken_ = true;
        dropping_ = false;
        break;
      }
    }
    buffer_.clear();
    head_ = 0;
    // Caught up after dropping: say so.
    if (!dropping_) break;
    Resume();
  }
  Watch(false);
}

void TerminalOutput::Drain(std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  for (;;) {
    Flush();
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (head_ == buffer_.size() || left.count() <= 0) return;
    pollfd ready{Target(), POLLOUT, 0};
    if (poll(&ready, 1, static_cast<int>(left.count())) <= 0) return;
  }
}

TerminalOutput& StandardOutput() {
  static auto* output = new TerminalOutput(STDOUT_FILENO);  // used until the very end
  return *output;
}

TerminalOutput& StandardError() {
  static auto* output = new TerminalOutput(STDERR_FILENO);
  return *output;
}

std::string TerminalText(std::wstring_view text) {
  const auto control = [](wchar_t w) {
    const auto c = static_cast<uint32_t>(w);
    return (c < 0x20 && c != L'\t') || (c >= 0x7F && c <= 0x9F) || platform::IsByteEscape(c);
  };
  // The common line has nothing to show differently: one conversion.
  if (std::none_of(text.begin(), text.end(), control)) return platform::ToUtf8(text);
  std::string shown;
  static const char kHex[] = "0123456789abcdef";
  size_t plain = 0;  // start of the run not yet converted
  const auto flush_plain = [&](size_t end) {
    if (end > plain) shown += platform::ToUtf8(text.substr(plain, end - plain));
  };
  for (size_t i = 0; i < text.size(); ++i) {
    if (!control(text[i])) continue;
    flush_plain(i);
    plain = i + 1;
    const auto c = static_cast<uint32_t>(text[i]);
    const bool raw_byte = platform::IsByteEscape(c);  // a byte platform::FromUtf8 could not decode
    if (c < 0x20 || c == 0x7F) {
      shown += '^';
      shown += static_cast<char>(c ^ 0x40);
    } else {
      const uint32_t value = raw_byte ? platform::EscapedByte(c) : c;
      shown += raw_byte ? "\\x" : "\\u00";
      shown += kHex[value >> 4];
      shown += kHex[value & 0xF];
    }
  }
  flush_plain(text.size());
  return shown;
}

bool ShowsAsIs(std::string_view bytes) {
  // Runs of printable ASCII (as a rule the whole line) between tabs.
  size_t i = platform::PrintableAsciiLength(bytes);
  while (i < bytes.size() && bytes[i] == '\t') i += 1 + platform::PrintableAsciiLength(bytes.substr(i + 1));
  return i == bytes.size();
}

}  // namespace framework::forms::posix
