#include "platform/command_line.h"

#include "platform/text.h"

namespace platform {

bool WriteText(std::FILE* stream, const std::wstring& text) {
  const std::string bytes = ToSystemText(text);
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), stream) == bytes.size();
  return std::fflush(stream) == 0 && written;
}

std::optional<int> AnswerHelpOrVersion(const std::vector<std::wstring>& arguments, const ProgramUsage& usage) {
  if (arguments.empty()) return std::nullopt;
  std::wstring answer;
  if (arguments[0] == L"--help" || arguments[0] == L"-h") {
    answer = usage.text;
  } else if (arguments[0] == L"--version") {
    answer = usage.name + L" " + usage.version + L"\n";
  } else {
    return std::nullopt;
  }
  return WriteText(stdout, answer) ? 0 : CannotWriteStandardOutput(usage);
}

int RefuseCommandLine(const ProgramUsage& usage, const std::wstring& message) {
  WriteText(stderr, usage.name + L": " + message + L"\n" + usage.text);
  return 2;
}

int CannotWriteStandardOutput(const ProgramUsage& usage) {
  WriteText(stderr, usage.name + L": cannot write to standard output\n");
  return 1;
}

}  // namespace platform
