#include "common/CommonFunc2014.h"

#include <algorithm>
#include <cstdio>
#include <deque>
#include <memory>
#include <utility>

#include "platform/fs.h"
#include "platform/locale.h"
#include "platform/loop.h"
#include "platform/text.h"
#include "framework/forms/forms.h"

std::wstring ExeDir;
std::wstring ExeBaseName;
std::wstring IniPath;
std::wstring LogDir;
std::wstring LogFile;

namespace {

std::wstring Digits(int value, int width) {
  wchar_t buffer[16];
  swprintf(buffer, 16, L"%0*d", width, value);
  return buffer;
}

std::wstring YearMonth(int year, int month) { return Digits(year, 4) + Digits(month, 2); }

// "YYYYMMDD_<name>.log": the daily files these programs write. The log folder
// may be shared with other programs, whose files stay.
bool IsDailyLogName(const std::wstring& name) {
  constexpr size_t kDate = 8;
  // At least one character of name between the underscore and ".log".
  if (name.size() <= kDate + 1 + 4 || name[kDate] != L'_') return false;
  for (size_t i = 0; i < kDate; ++i)
    if (name[i] < L'0' || name[i] > L'9') return false;
  return true;
}

}  // namespace

void ShowInfoMessage(const std::wstring& text) { framework::forms::ShowInfoBox(text); }

void AppendLogPrefix(std::string& out, const platform::LocalTime& t, std::string_view sep) {
  // Written out by hand: this runs once per received line.
  const auto put = [&out](int value, int width) {
    char digits[8];
    for (int i = width - 1; i >= 0; --i, value /= 10) digits[i] = static_cast<char>('0' + value % 10);
    out.append(digits, static_cast<size_t>(width));
  };
  put(t.year, 4), out += '.', put(t.month, 2), out += '.', put(t.day, 2), out += ' ';
  put(t.hour, 2), out += sep, put(t.minute, 2), out += sep, put(t.second, 2);
  out += '.', put(t.millisecond, 3), out += ' ';
}

namespace {

std::wstring Lines(size_t n) { return std::to_wstring(n) + (n == 1 ? L" line" : L" lines"); }

// The log lines LogFile did not take, in order, and the outage they belong to:
// from the first line refused to the last one caught up.
class LogBacklog : public std::enable_shared_from_this<LogBacklog> {
 public:
  explicit LogBacklog(std::function<void(const LogNotice&)> notice) : notice_(std::move(notice)) {}

  // Lines wait: a new one goes behind them.
  bool Holding() const { return !lines_.empty(); }

  void Add(std::string_view line) {
    const size_t cost = line.size() + kLogBacklogLineCost;
    if (bytes_ + cost > kLogBacklogBytes) {
      ++dropped_;
      return;
    }
    lines_.emplace_back(line);
    bytes_ += cost;
  }

  // The first line of an outage, unless the file or its folder had only
  // disappeared.
  void Refused(std::string_view line) {
    if (Write(line)) return;
    Add(line);
    notice_({LogNotice::Kind::Refused, LogFile, reason_, lines_.size() + dropped_, 0});
    delay_ms_ = kFirstRetryMs;
    Schedule();
  }

  // Writes what waits, a few batches a turn unless `all`; then either nothing
  // waits, or the file refused and a retry is due, or the next turn is queued.
  void CatchUp(bool all) {
    Unschedule();
    for (int batch = 0; !lines_.empty(); ++batch) {
      if (!all && batch == kBatchesPerTurn) {
        queued_ = true;
        platform::EventLoop::Current().Post([weak = weak_from_this()] {
          if (const auto self = weak.lock(); self && self->queued_) self->CatchUp(false);
        });
        return;
      }
      std::string bytes;
      size_t count = 0;
      for (auto it = lines_.begin(); it != lines_.end() && (count == 0 || bytes.size() + it->size() <= kBatchBytes);
           ++it, ++count)
        bytes += *it;
      if (!Write(bytes)) {
        // A file with room for less than the batch takes the first line alone.
        if (count == 1 || !Write(lines_.front())) return Retry();
        count = 1;
      }
      for (; count > 0; --count, ++caught_up_) {
        bytes_ -= lines_.front().size() + kLogBacklogLineCost;
        lines_.pop_front();
      }
    }
    notice_({LogNotice::Kind::WrittenAgain, LogFile, {}, caught_up_, dropped_});
    caught_up_ = dropped_ = 0;
  }

  // One last try; tells what is still not written and returns how many.
  size_t End() {
    if (Holding()) CatchUp(true);
    const size_t unwritten = lines_.size() + dropped_;
    if (unwritten) notice_({LogNotice::Kind::NotWritten, LogFile, reason_, unwritten, 0});
    return unwritten;
  }

 private:
  static constexpr uint32_t kFirstRetryMs = 100;
  static constexpr uint32_t kLastRetryMs = 1000;
  static constexpr size_t kBatchBytes = 64 * 1024;
  static constexpr int kBatchesPerTurn = 16;

  // Appends whole lines, making the file (and its folder chain) again where
  // they disappeared, as PrepareLogFile makes them.
  bool Write(std::string_view bytes) {
    if (platform::AppendToFile(LogFile, bytes, platform::IfMissing::Create, &reason_)) return true;
    ForceDirectoryChain(LogFile.substr(0, LogFile.rfind(platform::kPathDelim) + 1));
    return platform::AppendToFile(LogFile, bytes, platform::IfMissing::Create, &reason_);
  }

  // From the loop's timer, less often the longer the file refuses: nothing
  // spins while a disk stays full.
  void Retry() {
    delay_ms_ = std::min(delay_ms_ * 2, kLastRetryMs);
    Schedule();
  }

  void Schedule() {
    timer_ = platform::EventLoop::Current().StartTimer(delay_ms_, [weak = weak_from_this()] {
      if (const auto self = weak.lock()) {
        self->timer_ = 0;
        self->CatchUp(false);
      }
    });
  }

  void Unschedule() {
    queued_ = false;
    if (timer_) platform::EventLoop::Current().StopTimer(std::exchange(timer_, 0));
  }

  std::function<void(const LogNotice&)> notice_;
  std::deque<std::string> lines_;
  size_t bytes_ = 0;      // their cost
  size_t dropped_ = 0;    // in this outage, the backlog being full
  size_t caught_up_ = 0;  // in this outage
  std::wstring reason_;   // the file's last refusal
  uint32_t delay_ms_ = kFirstRetryMs;
  platform::EventLoop::TimerId timer_ = 0;
  bool queued_ = false;  // the next turn of CatchUp waits on the loop
};

std::shared_ptr<LogBacklog> g_backlog;

// The one writer of log lines: the stamp, the text (`text` in front of
// `bytes`, which are already in the system's encoding) and CR LF, formatted
// into one buffer and appended with one open, write and close.
void AppendLogLine(std::wstring_view text, std::string_view bytes) {
  // Without a backlog a line that cannot be written is lost without a word;
  // LogFile empty (nothing prepared yet) fails the same way.
  if (LogFile.empty()) return;
  // Read once, as the class library reads the regional settings at start-up:
  // a look-up per line would cost every line a call into the system.
  static const std::string separator = platform::ToSystemText(platform::TimeSeparator());
  thread_local std::string line;
  line.clear();
  AppendLogPrefix(line, platform::LocalNow(), separator);
  platform::AppendSystemText(line, text);
  line.append(bytes).append("\r\n");
  // Lines that wait keep their order: a new one waits behind them.
  if (g_backlog && g_backlog->Holding()) return g_backlog->Add(line);
  if (!platform::AppendToFile(LogFile, line) && g_backlog) g_backlog->Refused(line);
}

}  // namespace

std::wstring LogNotice::Text() const {
  if (kind == Kind::WrittenAgain)
    return path + L" written again: " + Lines(lines) + L" caught up, " + std::to_wstring(lost) + L" lost";
  return L"Cannot write " + path + L": " + reason + L"; " + Lines(lines) +
         (kind == Kind::Refused ? L" waiting" : L" not written");
}

void WriteLogLine(const std::wstring& text, const std::wstring& show) {
  AppendLogLine(text, {});
  if (show == L"Y") ShowInfoMessage(text);
}

void WriteLogLine(std::wstring_view text, std::string_view bytes, const std::wstring& show) {
  AppendLogLine(text, bytes);
  if (show == L"Y") ShowInfoMessage(std::wstring(text) + platform::FromSystemText(bytes));
}

void KeepUnwrittenLogLines(std::function<void(const LogNotice&)> notice) {
  g_backlog = std::make_shared<LogBacklog>(std::move(notice));
}

void WriteWaitingLogLines() {
  if (g_backlog && g_backlog->Holding()) g_backlog->CatchUp(true);
}

size_t EndKeepingLogLines() {
  const std::shared_ptr<LogBacklog> backlog = std::move(g_backlog);
  return backlog ? backlog->End() : 0;
}

void ForceDirectoryChain(const std::wstring& path) {
  std::wstring rest = path;
  std::wstring built;
  for (size_t cut; (cut = rest.find(platform::kPathDelim)) != std::wstring::npos;) {
    built += rest.substr(0, cut + 1);
    rest.erase(0, cut + 1);
    platform::CreateFolder(built);
  }
  if (!rest.empty()) platform::CreateFolder(built + rest);
}

std::vector<std::wstring> PurgeMonthPrefixes(const platform::LocalTime& today) {
  std::vector<std::wstring> months;
  for (int n = 2; n <= 13; ++n) {
    // Only year and month matter, so clamping the day changes nothing here.
    const int index = today.year * 12 + (today.month - 1) - n;
    months.push_back(YearMonth(index / 12, index % 12 + 1));
  }
  return months;
}

void PrepareLogFile(const std::wstring& folder, const std::wstring& tag) {
  ForceDirectoryChain(folder);
  const platform::LocalTime today = platform::LocalNow();
  // A run keeps its start day's file, however long it lasts: a name of an old
  // month may hold last week's lines. Files written in the months kept stay.
  const auto written_lately = [&today](const std::wstring& path) {
    const std::optional<platform::LocalTime> written = platform::LastWriteTime(path);
    return written && written->year * 12 + written->month >= today.year * 12 + today.month - 1;
  };
  for (const std::wstring& month : PurgeMonthPrefixes(today)) {
    // One search per month; a file that cannot be deleted stays and is not
    // tried again.
    for (const std::wstring& name : platform::FindFiles(folder, month, L".log"))
      if (IsDailyLogName(name) && !written_lately(folder + name)) platform::DeleteFileAt(folder + name);
  }
  LogFile = folder + YearMonth(today.year, today.month) + Digits(today.day, 2) + L'_' + tag + L".log";
  platform::OpenOrCreateFile(LogFile);
}

void SetProgramPaths(const std::wstring& executable_path) {
  ExeDir = executable_path.substr(0, executable_path.rfind(platform::kPathDelim) + 1);  // npos + 1 == 0
  ExeBaseName = platform::FileBaseName(executable_path);
  IniPath = platform::ChangeFileExtension(executable_path, L".ini");
}

bool TryStrToInt(const std::wstring& text, int32_t& value) {
  size_t i = text.find_first_not_of(L' ');
  if (i == std::wstring::npos) return false;
  bool negative = false;
  if (text[i] == L'+' || text[i] == L'-') negative = text[i++] == L'-';

  unsigned base = 10;
  if (i < text.size() && (text[i] == L'$' || text[i] == L'x' || text[i] == L'X')) {
    base = 16, i += 1;
  } else if (i + 1 < text.size() && text[i] == L'0' && (text[i + 1] == L'x' || text[i + 1] == L'X')) {
    base = 16, i += 2;
  }
  if (i == text.size()) return false;

  uint64_t magnitude = 0;
  for (; i < text.size(); ++i) {
    const wchar_t c = text[i];
    unsigned digit;
    if (c >= L'0' && c <= L'9') {
      digit = c - L'0';
    } else if (base == 16 && c >= L'a' && c <= L'f') {
      digit = c - L'a' + 10;
    } else if (base == 16 && c >= L'A' && c <= L'F') {
      digit = c - L'A' + 10;
    } else {
      return false;
    }
    magnitude = magnitude * base + digit;
    if (magnitude > 0xFFFFFFFFull) return false;
  }
  if (base == 16) {
    // A 32-bit pattern: $FFFFFFFF is -1.
    const uint32_t pattern = static_cast<uint32_t>(magnitude);
    value = static_cast<int32_t>(negative ? 0u - pattern : pattern);
    return true;
  }
  if (magnitude > (negative ? 0x80000000ull : 0x7FFFFFFFull)) return false;
  value = negative ? static_cast<int32_t>(0 - magnitude) : static_cast<int32_t>(magnitude);
  return true;
}
