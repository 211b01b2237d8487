#pragma once
// Helpers both deliverables compile: message box, time-stamped log lines,
// folder creation and the daily log file with its monthly purge. Each process
// has its own copy of this state.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/text.h"

// Program-wide paths; folder paths end with the path separator. The
// listener's start-up sets them all but LogFile, once. The control sets only
// LogDir, again before each command that logs, from its settings.
extern std::wstring ExeDir;
extern std::wstring ExeBaseName;
extern std::wstring IniPath;
extern std::wstring LogDir;
// The current daily log file; empty until the first PrepareLogFile.
extern std::wstring LogFile;

// A modal information box ("Information", one OK button).
void ShowInfoMessage(const std::wstring& text);

// Appends "<time stamp> <text>" CR LF to LogFile and never fails; a line the
// file does not take is lost, unless lines are kept (below). Then, only when
// `show` is exactly "Y", shows the text.
void WriteLogLine(const std::wstring& text, const std::wstring& show);
// The same for `text` followed by `bytes`, which are in the system's encoding
// already (a received line, the data a command sends): they go into the file
// as they are.
void WriteLogLine(std::wstring_view text, std::string_view bytes, const std::wstring& show);

// From now on a log line the file does not take is kept (the listener's
// choice; the control prepares its log anew for every command): a file or
// folder that disappeared is made again at once, as PrepareLogFile makes it;
// a file that cannot be written (a full disk, no access, an I/O error) gets
// its lines later, in order, with their own time stamps, as soon as it takes
// them again (tried from the loop's timer, less often the longer it refuses).
// Up to kLogBacklogBytes wait (each line its bytes and kLogBacklogLineCost);
// beyond, newer lines are counted and dropped. `notice` is told once per
// outage: Refused, then WrittenAgain.
constexpr size_t kLogBacklogBytes = size_t{64} << 20;
constexpr size_t kLogBacklogLineCost = 64;
struct LogNotice {
  enum class Kind {
    Refused,       // the first line of an outage waits: `lines` wait
    WrittenAgain,  // the outage is over: `lines` caught up, `lost` dropped
    NotWritten,    // at the end: `lines` never written (the dropped included)
  };
  Kind kind;
  std::wstring path;
  std::wstring reason;  // the file's last refusal (Refused, NotWritten)
  size_t lines;
  size_t lost;
  // The words for the user: "Cannot write <path>: <reason>; <N> lines
  // waiting", "<path> written again: <N> lines caught up, <M> lost", "Cannot
  // write <path>: <reason>; <N> lines not written".
  std::wstring Text() const;
};
void KeepUnwrittenLogLines(std::function<void(const LogNotice&)> notice);
// Tries at once to write every line that waits.
void WriteWaitingLogLines();
// The end of keeping: one last try, and when lines still wait, `notice` is
// told NotWritten. Returns their count; from now on unwritten lines are lost
// again.
size_t EndKeepingLogLines();

// Tries to create every folder along `path`; never fails.
void ForceDirectoryChain(const std::wstring& path);

// Creates the folder chain, deletes the daily log files (YYYYMMDD_<name>.log,
// whoever wrote them) of the 2nd to 13th month back, except those last
// written this month or the month before, and sets LogFile to
// <folder><YYYYMMDD>_<tag>.log, creating it when missing. Throws SystemError
// when the file can be neither opened nor created.
void PrepareLogFile(const std::wstring& folder, const std::wstring& tag);

// The pieces above, for their tests.
// Appends "YYYY.MM.DD HH:NN:SS.ZZZ " (the separator in the system's encoding).
void AppendLogPrefix(std::string& out, const platform::LocalTime& t, std::string_view time_separator);
std::vector<std::wstring> PurgeMonthPrefixes(const platform::LocalTime& today);

// Sets ExeDir, ExeBaseName and IniPath from the executable's full path.
void SetProgramPaths(const std::wstring& executable_path);

// Text to a 32-bit integer: leading blanks, an optional sign, then decimal
// digits or, after $, x, X, 0x or 0X, at most eight hexadecimal digits taken as
// a 32-bit pattern; nothing may follow. False for anything else.
bool TryStrToInt(const std::wstring& text, int32_t& value);
