#include "control/uVornalActiveForm.h"

#include <memory>

#include "common/CommonFunc2014.h"
#include "common/CommonFunc2014Reg.h"
#include "control/uVornalSetEnv.h"
#include "platform/error.h"
#include "platform/fs.h"
#include "platform/settings_paths.h"

const platform::DefaultFolder kControlLogFolder = {L"C:\\Vornal\\Log\\", platform::XdgBase::State, "vornal/log/"};

namespace {

const wchar_t kAgentPort[] = L"9001";
const wchar_t kFormFont[] = L"맑은 고딕";
constexpr uint32_t kBtnFace = 0xFF00000F;  // clBtnFace

// The form design: sizes in pixels at 96 pixels per inch; the fonts in ANSI
// and the window-text colour, as FontDesc has them unless set.
framework::activex::FormDesign Design() {
  framework::activex::FontDesc form_font;
  form_font.name = kFormFont;
  form_font.height = -13;
  framework::activex::FontDesc label_font;
  label_font.name = kFormFont;
  label_font.height = -21;
  label_font.bold = true;
  const framework::activex::FormLabel label1{L"Label1", L"Vornal ActiveX", 120, 80, 121, 30, label_font, false};
  return {L"TVornalActiveForm", L"VornalActiveForm", 373, 185, kBtnFace, 96, form_font, {label1}};
}
const wchar_t kRegistryRoot[] = L"Software\\Vornal\\";

bool HasLineBreak(const std::wstring& text) { return text.find_first_of(L"\r\n") != std::wstring::npos; }

// What a command sends or logs is one line: a CR or LF would end the
// protocol line early (the rest reaching the agent as a command of its own)
// or start a forged line in the log.
void RefuseLineBreak(const wchar_t* what, const std::wstring& text) {
  if (HasLineBreak(text))
    throw platform::SystemError(std::wstring(L"The ") + what + L" must not contain a line break (CR or LF)");
}

}  // namespace

TVornalActiveForm::TVornalActiveForm() : ActiveForm(Design()) {
  // The form design binds OnCreate to the creation handler; Initialize rebinds it.
  OnCreate = [this] { ActiveFormCreate(); };
  Create();
}

TVornalActiveForm::~TVornalActiveForm() { Destroying(); }

void TVornalActiveForm::ActiveFormCreate() { RegistryRoot = kRegistryRoot; }

std::vector<std::wstring> TVornalActiveForm::ListPropertyPages() { return {}; }

void TVornalActiveForm::SetEventSink(VornalEventsSink* sink) {
  // Stored first, so that the OnCreate of the first connection reaches it.
  FEvents = platform::CountedRef<VornalEventsSink>(sink);
  SinkChanged(sink != nullptr);
}

void TVornalActiveForm::Initialize() {
  ActiveForm::Initialize();
  OnActivate = [this] { FireOnActivate(); };
  OnClick = [this] { FireOnClick(); };
  OnCreate = [this] { FireOnCreate(); };
  OnDblClick = [this] { FireOnDblClick(); };
  OnDeactivate = [this] { FireOnDeactivate(); };
  OnDestroy = [this] { FireOnDestroy(); };
  OnKeyPress = [this](wchar_t& key) { FireOnKeyPress(key); };
  OnMouseEnter = [this] { FireOnMouseEnter(); };
  OnMouseLeave = [this] { FireOnMouseLeave(); };
  OnPaint = [this] { FireOnPaint(); };
}

void TVornalActiveForm::Fire(int32_t dispid) {
  if (FEvents) FEvents.get()->Invoke(dispid, nullptr);
}

void TVornalActiveForm::FireOnActivate() { Fire(kOnActivate); }
void TVornalActiveForm::FireOnClick() { Fire(kOnClick); }
void TVornalActiveForm::FireOnCreate() { Fire(kOnCreate); }
void TVornalActiveForm::FireOnDblClick() { Fire(kOnDblClick); }
void TVornalActiveForm::FireOnDeactivate() { Fire(kOnDeactivate); }
void TVornalActiveForm::FireOnDestroy() { Fire(kOnDestroy); }
void TVornalActiveForm::FireOnMouseEnter() { Fire(kOnMouseEnter); }
void TVornalActiveForm::FireOnMouseLeave() { Fire(kOnMouseLeave); }
void TVornalActiveForm::FireOnPaint() { Fire(kOnPaint); }

void TVornalActiveForm::FireOnKeyPress(wchar_t& Key) {
  int16_t k = static_cast<int16_t>(Key);
  if (FEvents) FEvents.get()->Invoke(kOnKeyPress, &k);
  // Copied back in every case: the host may have replaced the key.
  Key = static_cast<wchar_t>(static_cast<uint16_t>(k));
}

void TVornalActiveForm::PrepareControlLog() {
  RegistryRoot = kRegistryRoot;
  LogDir = ReadRegString(L"Env", L"PathLogFile", platform::FolderOf(kControlLogFolder));
  if (LogDir.empty() || LogDir.back() != platform::kPathDelim) LogDir += platform::kPathDelim;
  WriteRegString(L"Env", L"PathLogFile", LogDir);
  // The name tag is the form's class name.
  PrepareLogFile(LogDir, ClassName());
}

void TVornalActiveForm::ItemClear() {
  PTNO.clear();
  SNDDATA.clear();
}

void TVornalActiveForm::AddItem(const std::wstring& pPtNo, const std::wstring& pSmpNo, std::wstring& pReturn) {
  pReturn.clear();
  RefuseLineBreak(L"patient number", pPtNo);
  RefuseLineBreak(L"sample number", pSmpNo);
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
  RefuseLineBreak(L"host", pHostIp);
  PrepareControlLog();
  WriteLogLine(pHostIp + L" " + kAgentPort + L" " + SNDDATA, L"N");
  pReturn = std::to_wstring(SendToAgent(pHostIp, kAgentPort, SNDDATA));
  WriteLogLine(L"return : " + pReturn, L"N");
  if (pReturn == L"-1") WriteLogLine(L"Tcp Info Process Error!!!", L"N");
}

void TVornalActiveForm::TransData(const std::wstring& pHostIp, const std::wstring& pPort, const std::wstring& pData,
                                  std::wstring& pReturn) {
  pReturn = L"-1";
  RefuseLineBreak(L"host", pHostIp);
  RefuseLineBreak(L"port", pPort);
  RefuseLineBreak(L"data", pData);
  PrepareControlLog();
  std::wstring host = pHostIp;
  std::wstring port = pPort;
  const auto read_settings = [&] {
    host = ReadRegString(L"Send", L"HostIp", L"");
    port = ReadRegString(L"Send", L"Port", L"");
    // A stored endpoint that can never work counts as none: the user is asked.
    if (HasLineBreak(host)) host.clear();
    if (!IsUsablePort(port)) port.clear();
  };
  // Both come from the settings when either is missing.
  if (host.empty() || port.empty()) read_settings();
  if (host.empty() || port.empty()) {
    auto dialog = std::make_unique<TFormSetEnvX>(NativeWindow);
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
