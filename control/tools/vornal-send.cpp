// Drives one control from the command line, without COM:
//   vornal-send CMD [ARGS] [CMD [ARGS]]...
// The commands run in order on the same control; each pReturn is printed on
// its own line.
#include <functional>
#include <string>
#include <vector>

#include "control/uVornalActiveForm.h"
#include "platform/command_line.h"
#include "platform/entry.h"
#include "platform/error.h"
#include "platform/registry.h"
#include "platform/settings_paths.h"
#include "vornal_version.h"

namespace {

platform::ProgramUsage Usage() {
  return {L"vornal-send", L"" VORNAL_VERSION_TEXT,
          L"usage: vornal-send CMD [ARGS] [CMD [ARGS]]...\n"
          L"       vornal-send --help | --version\n"
          L"\n"
          L"Runs the commands in order on one control; each that returns a value prints it\n"
          L"on its own line:\n"
          L"  itemclear                   empties the item message; prints nothing\n"
          L"  additem PTNO SMPNO          adds a sample; prints the item message\n"
          L"                              (M3INSERT|PTNO|SMPNO,...), a new one for another PTNO\n"
          L"  transfer HOSTIP             sends the item message to the agent at HOSTIP:9001;\n"
          L"                              prints the agent's answer, -1 when none came\n"
          L"  transdata HOSTIP PORT DATA  sends DATA to the agent at HOSTIP:PORT, or when either\n"
          L"                              is empty at the stored endpoint (else it asks for one);\n"
          L"                              prints the agent's answer, -1 when none came\n"
          L"\n"
          L"Settings: Software\\Vornal\\Env (PathLogFile), Software\\Vornal\\Send (HostIp, Port)\n"
          L"          in " + platform::UserRegistry::Location() + L"\n"
          L"Logs:     YYYYMMDD_TVornalActiveForm.log, one file a day, in the PathLogFile\n"
          L"          folder, by default " + platform::FolderOf(kControlLogFolder) + L"\n"
          L"\n"
          L"Exit codes: 0 every command ran; 1 a command failed, or its result could not\n"
          L"be written to standard output (the error on standard error, the commands after\n"
          L"it not run); 2 a wrong command line (nothing run).\n"};
}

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

}  // namespace

int ProgramMain() {
  struct Step {
    const Command* command;
    std::vector<std::wstring> args;
  };
  const std::vector<std::wstring> args = platform::ProgramArguments();
  if (const std::optional<int> answered = platform::AnswerHelpOrVersion(args, Usage())) return *answered;
  std::vector<Step> steps;
  for (size_t i = 0; i < args.size();) {
    const Command* command = nullptr;
    for (const Command& c : Commands())
      if (c.name == args[i]) command = &c;
    if (!command) return platform::RefuseCommandLine(Usage(), L"unknown command '" + args[i] + L"'");
    if (args.size() - i - 1 < command->arity)
      return platform::RefuseCommandLine(
          Usage(), command->name + L" needs " + std::to_wstring(command->arity) + L" arguments");
    steps.push_back({command, {args.begin() + i + 1, args.begin() + i + 1 + command->arity}});
    i += 1 + command->arity;
  }
  if (steps.empty()) return platform::RefuseCommandLine(Usage(), L"no command given");

  TVornalActiveForm form;
  form.Initialize();
  for (const Step& step : steps) {
    std::wstring result;
    try {
      step.command->run(form, step.args, result);
    } catch (const std::exception& e) {
      platform::WriteText(stderr, platform::MessageOf(e) + L"\n");
      return 1;
    }
    // A result nobody could read is no success: the commands after it do not run.
    if (step.command->has_return && !platform::WriteText(stdout, result + L"\n"))
      return platform::CannotWriteStandardOutput(Usage());
  }
  return 0;
}
