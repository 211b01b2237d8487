#pragma once
// The program's entry, called by the platform's main after it has set up the
// process. An exception that leaves it is reported in an error box titled
// "Application Error" and the process exits with code 1.
#include <string>
#include <vector>

int ProgramMain();

namespace framework::forms {

// The command-line arguments after the program's name, as text.
std::vector<std::wstring> ProgramArguments();

// Whether the program talks through standard output and error: every program
// on POSIX, console programs on Windows. A Windows GUI program has no console,
// so it answers nothing on its command line.
bool IsConsoleProgram();

}  // namespace framework::forms
