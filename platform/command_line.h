#pragma once
// What a program run from a shell says about itself: its usage on --help or -h,
// its name and version on --version, and its usage after a mistake.
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace platform {

struct ProgramUsage {
  std::wstring name;     // as the user calls it, first on every message
  std::wstring version;  // "1.0.0.0"
  std::wstring text;     // "usage: ..." and what follows, ending in a line feed
};

// Writes the text to the stream in the system's encoding and flushes it.
// False when the stream would not take it all (a full disk, a closed pipe).
bool WriteText(std::FILE* stream, const std::wstring& text);

// Answers a first argument of --help or -h with the usage, or --version with
// "<name> <version>", on standard output: the exit code 0, or 1 (said on
// standard error) when standard output would not take the answer. Only the first
// argument counts, so that a later one may be any data. Nothing for any other
// command line.
std::optional<int> AnswerHelpOrVersion(const std::vector<std::wstring>& arguments, const ProgramUsage& usage);

// "<name>: <message>" and the usage on standard error: the exit code 2.
int RefuseCommandLine(const ProgramUsage& usage, const std::wstring& message);

// Standard output would not take what it was given: "<name>: cannot write to
// standard output" on standard error, and the exit code 1.
int CannotWriteStandardOutput(const ProgramUsage& usage);

}  // namespace platform
