// Drives one control from the command line, without COM:
//   vornal-send CMD [ARGS] [CMD [ARGS]]...
// The commands run in order on the same control; each pReturn is printed on
// its own line.
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "control/uVornalActiveForm.h"
#include "platform/entry.h"
#include "platform/error.h"
#include "platform/text.h"

namespace {

const char kUsage[] =
    "usage: vornal-send CMD [ARGS] [CMD [ARGS]]...\n"
    "  itemclear\n"
    "  additem PTNO SMPNO\n"
    "  transfer HOSTIP\n"
    "  transdata HOSTIP PORT DATA\n";

struct Command {
  std::wstring name;
  size_t arity;
  std::function<void(TVornalActiveForm&, const std::vector<std::wstring>&, std::wstring&)> run;
  bool has_return;
};

const std::vector<Command>& Commands() {
  static const std::vector<Command> commands = {
      {L"itemclear", 0, [](TVornalActiveForm& f, const auto&, std::wstring&) { f.ItemClear(); }, false},
      {L"additem", 2, [](TVornalActiveForm& f, const auto& a, std::wstring& r) { f.AddItem(a[0], a[1], r); }, true},
      {L"transfer", 1, [](TVornalActiveForm& f, const auto& a, std::wstring& r) { f.Transfer(a[0], r); }, true},
      {L"transdata", 3,
       [](TVornalActiveForm& f, const auto& a, std::wstring& r) { f.TransData(a[0], a[1], a[2], r); }, true},
  };
  return commands;
}

void Print(std::FILE* stream, const std::wstring& line) {
  const std::string bytes = platform::ToSystemText(line + L"\n");
  std::fwrite(bytes.data(), 1, bytes.size(), stream);
  std::fflush(stream);
}

}  // namespace

int ProgramMain() {
  struct Step {
    const Command* command;
    std::vector<std::wstring> args;
  };
  const std::vector<std::wstring> args = platform::ProgramArguments();
  std::vector<Step> steps;
  for (size_t i = 0; i < args.size();) {
    const Command* command = nullptr;
    for (const Command& c : Commands())
      if (c.name == args[i]) command = &c;
    if (!command) {
      Print(stderr, L"vornal-send: unknown command '" + args[i] + L"'");
      std::fputs(kUsage, stderr);
      return 2;
    }
    if (args.size() - i - 1 < command->arity) {
      Print(stderr, L"vornal-send: " + command->name + L" needs " + std::to_wstring(command->arity) + L" arguments");
      std::fputs(kUsage, stderr);
      return 2;
    }
    steps.push_back({command, {args.begin() + i + 1, args.begin() + i + 1 + command->arity}});
    i += 1 + command->arity;
  }
  if (steps.empty()) {
    std::fputs(kUsage, stderr);
    return 2;
  }

  TVornalActiveForm form;
  form.Initialize();
  for (const Step& step : steps) {
    std::wstring result;
    try {
      step.command->run(form, step.args, result);
    } catch (const std::exception& e) {
      Print(stderr, platform::MessageOf(e));
      return 1;
    }
    if (step.command->has_return) Print(stdout, result);
  }
  return 0;
}
