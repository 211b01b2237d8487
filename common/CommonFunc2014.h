#pragma once
// Helpers both deliverables compile: message box, time-stamped log lines,
// folder creation and the daily log file with its monthly purge. Each process
// has its own copy of this state.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/text.h"

// Program-wide paths, set once by the listener's start-up. Folder paths end
// with the path separator.
extern std::wstring ExeDir;
extern std::wstring ExeBaseName;
extern std::wstring IniPath;
extern std::wstring LogDir;
// The current daily log file; empty until the first PrepareLogFile.
extern std::wstring LogFile;

// A modal information box ("Information", one OK button).
void ShowInfoMessage(const std::wstring& text);

// Appends "<time stamp> <text>" CR LF to LogFile; never fails and never creates
// the file. Then, only when `show` is exactly "Y", shows the text.
void WriteLogLine(const std::wstring& text, const std::wstring& show);
// The same for a received line behind a prefix (`L"Recv : " + line`): the
// line's bytes go into the file as they came.
void WriteLogLine(const platform::PrefixedText& text, const std::wstring& show);

// Tries to create every folder along `path`; never fails.
void ForceDirectoryChain(const std::wstring& path);

// Creates the folder chain, deletes the daily log files (YYYYMMDD_<name>.log,
// whoever wrote them) of the 2nd to 13th month back, and sets LogFile to <folder><YYYYMMDD>_<tag>.log, creating it when
// missing. Throws SystemError when the file can be neither opened nor created.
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
