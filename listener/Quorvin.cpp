// The listener's entry: program paths, one instance per session, the day's
// log file, then the main window until it closes. The agent records of
// VornalFunc live from start to end beside it (linked in as an object).
#include "common/CommonFunc2014.h"
#include "framework/forms/entry.h"
#include "listener/EventReports.h"
#include "listener/UnitMainQV.h"
#include "platform/command_line.h"
#include "platform/error.h"
#include "platform/fs.h"
#include "platform/instance.h"
#include "vornal_version.h"

namespace {

platform::ProgramUsage Usage() {
  return {ExeBaseName, L"" VORNAL_VERSION_TEXT,
          L"usage: " + ExeBaseName + L" [--help | --version]\n"
          L"\n"
          L"Listens on the TCP port of its settings (QvPort, 23710 by default), records\n"
          L"every line it receives in the day's log file and shows it on standard output.\n"
          L"It never answers. While it runs, a second start gives way to it.\n"
          L"On a terminal, type \"env\" to change the settings and \"close\" to end it;\n"
          L"Ctrl+C, SIGTERM and SIGHUP end it too. However it ends, every line it has\n"
          L"taken is logged first.\n"
          L"\n"
          L"Settings: " + IniPath + L", section [Env]\n"
          L"Logs:     " + LogDir + L"YYYYMMDD_" + ExeBaseName + L".log, the file of the day\n"
          L"          the run started, kept for the whole run\n"
          L"\n"
          L"Exit codes: 0 ended or gave way; 1 a start-up error, such as a log file that\n"
          L"cannot be created; 2 a wrong command line; 3 lines that the log file would not\n"
          L"take by the end (their count on standard error).\n"};
}

// The run after the start-up checks, reported from its start to its end.
int Run() {
  // The only preparation of the run: a run past midnight keeps this file.
  PrepareLogFile(LogDir, ExeBaseName);
  ReportRunEvent(QV_RUN_STARTED, {L"" VORNAL_VERSION_TEXT, platform::ExecutablePath(), LogFile});

  TFormMainQv form;
  FormMainQv = &form;
  framework::forms::RunApplication(form);
  FormMainQv = nullptr;
  // Lines the log file never took: their count on standard error, and no success.
  const int code = EndKeepingLogLines() == 0 ? 0 : 3;
  ReportRunEvent(QV_RUN_ENDED, {std::to_wstring(code)});
  return code;
}

}  // namespace

int ProgramMain() {
  SetProgramPaths(platform::ExecutablePath());
  LogDir = ExeDir + L"Log" + platform::kPathDelim;

  // Answered before anything is read, locked, opened or created. The listener
  // takes no arguments; a program without a console leaves its command line
  // unread, as it always has.
  if (framework::forms::IsConsoleProgram()) {
    const std::vector<std::wstring> arguments = framework::forms::ProgramArguments();
    if (const std::optional<int> answered = platform::AnswerHelpOrVersion(arguments, Usage())) return *answered;
    if (!arguments.empty()) return platform::RefuseCommandLine(Usage(), L"unexpected argument '" + arguments[0] + L"'");
  }

  // Never released: the lock lives exactly as long as the process.
  if (platform::AcquireInstanceLock(ExeBaseName) == platform::InstanceLock::AlreadyRunning) {
    ShowInfoMessage(L"이미 \"" + ExeBaseName + L"\" 가 실행 중 입니다.\n\n" +
                    L"기존 프로세스를 종료한 이후에 다시 실행하여 주십시요.");
    platform::ActivateInstanceWindow(L"TFormMainQv", L"Quorvin");
    return 0;
  }

  try {
    return Run();
  } catch (const std::exception& e) {
    // The error box that follows waits for someone at the screen.
    ReportRunEvent(QV_RUN_FAILED, {platform::MessageOf(e)});
    throw;
  }
}
