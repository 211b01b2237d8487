#include "control/uVornalActiveForm.h"

#include <memory>

#include "common/CommonFunc2014.h"
#include "common/CommonFunc2014Reg.h"
#include "control/uVornalSetEnv.h"
#include "platform/fs.h"
#include "platform/settings_paths.h"

namespace {

const wchar_t kAgentPort[] = L"9001";
const wchar_t kRegistryRoot[] = L"Software\\Vornal\\";

}  // namespace

TVornalActiveForm::TVornalActiveForm() : Form(L"VornalActiveForm", L"TVornalActiveForm") { ActiveFormCreate(); }

void TVornalActiveForm::ActiveFormCreate() { RegistryRoot = kRegistryRoot; }

void TVornalActiveForm::PrepareControlLog() {
  RegistryRoot = kRegistryRoot;
  LogDir = ReadRegString(L"Env", L"PathLogFile", platform::DefaultControlLogFolder());
  if (LogDir.empty() || LogDir.back() != platform::kPathDelim) LogDir += platform::kPathDelim;
  WriteRegString(L"Env", L"PathLogFile", LogDir);
  PrepareLogFile(LogDir, L"TVornalActiveForm");
}

void TVornalActiveForm::ItemClear() {
  PTNO.clear();
  SNDDATA.clear();
}

void TVornalActiveForm::AddItem(const std::wstring& pPtNo, const std::wstring& pSmpNo, std::wstring& pReturn) {
  pReturn.clear();
  if (pPtNo != PTNO) {
    // A message of another patient is dropped unsent.
    PTNO = pPtNo;
    SNDDATA = L"M3INSERT|" + pPtNo + L"|" + pSmpNo;
  } else {
    SNDDATA += L"," + pSmpNo;
  }
  pReturn = SNDDATA;
}

void TVornalActiveForm::Transfer(const std::wstring& pHostIp, std::wstring& pReturn) {
  pReturn = L"-1";
  PrepareControlLog();
  WriteLogLine(pHostIp + L" " + kAgentPort + L" " + SNDDATA, L"N");
  pReturn = std::to_wstring(SendToAgent(pHostIp, kAgentPort, SNDDATA));
  WriteLogLine(L"return : " + pReturn, L"N");
  if (pReturn == L"-1") WriteLogLine(L"Tcp Info Process Error!!!", L"N");
}

void TVornalActiveForm::TransData(const std::wstring& pHostIp, const std::wstring& pPort, const std::wstring& pData,
                                  std::wstring& pReturn) {
  pReturn = L"-1";
  PrepareControlLog();
  std::wstring host = pHostIp;
  std::wstring port = pPort;
  const auto read_settings = [&] {
    host = ReadRegString(L"Send", L"HostIp", L"");
    port = ReadRegString(L"Send", L"Port", L"");
  };
  // Both come from the settings when either is missing.
  if (host.empty() || port.empty()) read_settings();
  if (host.empty() || port.empty()) {
    auto dialog = std::make_unique<TFormSetEnvX>(this);
    FormSetEnvX = dialog.get();
    dialog->ShowModal();
    read_settings();
  }
  if (host.empty() || port.empty()) return;

  WriteLogLine(L"Info : " + host + L" " + port + L" " + pData, L"N");
  pReturn = std::to_wstring(SendToAgent(host, port, pData));
  WriteLogLine(L"return : " + pReturn, L"N");
  if (pReturn == L"-1") WriteLogLine(L"Tcp Info Process Error!!!", L"N");
}
