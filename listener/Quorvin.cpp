// The listener's entry: program paths, one instance per session, the day's
// log file, then the main window until it closes.
#include "common/CommonFunc2014.h"
#include "listener/UnitMainQV.h"
#include "listener/VornalFunc.h"
#include "platform/entry.h"
#include "platform/fs.h"
#include "platform/instance.h"

int ProgramMain() {
  SetProgramPaths(platform::ExecutablePath());

  // Never released: the lock lives exactly as long as the process.
  if (platform::AcquireInstanceLock(ExeBaseName) == platform::InstanceLock::AlreadyRunning) {
    ShowInfoMessage(L"이미 \"" + ExeBaseName + L"\" 가 실행 중 입니다.\n\n" +
                    L"기존 프로세스를 종료한 이후에 다시 실행하여 주십시요.");
    platform::ActivateInstanceWindow(L"TFormMainQv", L"Quorvin");
    return 0;
  }

  LogDir = ExeDir + L"Log" + platform::kPathDelim;
  // The only preparation of the run: a run past midnight keeps this file.
  PrepareLogFile(LogDir, ExeBaseName);

  TFormMainQv form;
  FormMainQv = &form;
  platform::ui::RunApplication(form);
  FormMainQv = nullptr;
  return 0;
}
