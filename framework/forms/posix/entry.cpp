// The process entry of the programs on POSIX systems.
#include "framework/forms/entry.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/error.h"
#include "framework/forms/posix/terminal_output.h"
#include "platform/text.h"
#include "framework/forms/forms.h"

namespace {

std::vector<std::wstring> g_arguments;

// Descriptors 0 to 2 open on /dev/null where they were closed: otherwise the
// next file opened (the single-instance lock, a log file) would take the
// number and receive what is meant for the terminal. False when /dev/null
// cannot be opened.
bool OpenStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    // The lowest free number, which is this one.
    if (open("/dev/null", O_RDWR) != fd) return false;
  }
  return true;
}

int Run() {
  try {
    return ProgramMain();
  } catch (const std::exception& e) {
    framework::forms::ShowErrorBox(L"Application Error", platform::MessageOf(e));
  } catch (...) {
    framework::forms::ShowErrorBox(L"Application Error", L"Unknown exception");
  }
  return 1;
}

}  // namespace

namespace framework::forms {

std::vector<std::wstring> ProgramArguments() { return g_arguments; }

bool IsConsoleProgram() { return true; }

}  // namespace framework::forms

int main(int argc, char** argv) {
  if (!OpenStandardDescriptors()) return 1;
  for (int i = 1; i < argc; ++i) g_arguments.push_back(platform::FromUtf8(argv[i]));
  const int code = Run();
  // What the terminal has not taken yet gets a moment; one that does not read
  // does not hold the end up for long.
  using namespace std::chrono_literals;
  framework::forms::posix::StandardOutput().Drain(500ms);
  framework::forms::posix::StandardError().Drain(500ms);
  return code;
}
