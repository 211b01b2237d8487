#include "control/uVornalActiveForm.h"

#include <memory>

#include "common/CommonFunc2014.h"
#include "common/CommonFunc2014Reg.h"
#include "control/uVornalSetEnv.h"
#include "framework/forms/forms.h"
#include "framework/net/tcp_client.h"
#include "platform/clock.h"
#include "platform/error.h"
#include "platform/fs.h"
#include "platform/loop.h"
#include "platform/settings_paths.h"
#include "platform/text.h"

const platform::DefaultFolder kControlLogFolder = {L"C:\\Vornal\\Log\\", platform::XdgBase::State, "vornal/log/"};

namespace {

const wchar_t kAgentPort[] = L"9001";
constexpr uint32_t kBtnFace = 0xFF00000F;  // clBtnFace

// The form design: sizes in pixels at 96 pixels per inch; the fonts in ANSI
// and the window-text colour, as FontDesc has them unless set.
framework::activex::FormDesign Design() {
  framework::activex::FontDesc form_font;
  form_font.name = framework::forms::kDesignFont;
  form_font.height = -13;
  framework::activex::FontDesc label_font;
  label_font.name = framework::forms::kDesignFont;
  label_font.height = -21;
  label_font.bold = true;
  const framework::activex::FormLabel label1{L"Label1", L"Vornal ActiveX", 120, 80, 121, 30, label_font, false};
  return {L"TVornalActiveForm", L"VornalActiveForm", 373, 185, kBtnFace, 96, form_font, {label1}};
}
const wchar_t kRegistryRoot[] = L"Software\\Vornal\\";
// The exchange's limit: the wait for the connection, and each blocking step
// of the client after it.
constexpr int kExchangeSeconds = 2;

bool HasLineBreak(std::wstring_view text) { return text.find_first_of(L"\r\n") != std::wstring_view::npos; }

// What a command sends or logs is one line: a CR or LF would end the
// protocol line early (the rest reaching the agent as a command of its own)
// or start a forged line in the log.
void RefuseLineBreak(const wchar_t* what, std::wstring_view text) {
  if (HasLineBreak(text))
    throw platform::SystemError(std::wstring(L"The ") + what + L" must not contain a line break (CR or LF)");
}

// The integer in a port text or a reply line; 0 when it holds none.
int32_t IntOrZero(const std::wstring& text) {
  int32_t value = 0;
  return TryStrToInt(text, value) ? value : 0;
}

// Receives the client's connected event of one exchange.
class TIPPortHandler {
 public:
  // Set when the attempt reports failure (a status code other than 0), which
  // ends the wait for the connection at once. Each exchange has a handler of
  // its own, so that an exchange started while another waits can neither end
  // nor prolong the other's wait.
  bool ConnectFinished = false;

  void IPPortConnected(framework::net::TcpClient& Sender, int32_t StatusCode, const std::wstring& Description);
};

void TIPPortHandler::IPPortConnected(framework::net::TcpClient&, int32_t StatusCode, const std::wstring&) {
  if (StatusCode != 0) ConnectFinished = true;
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

void TVornalActiveForm::AddItem(std::wstring_view pPtNo, std::wstring_view pSmpNo, std::wstring& pReturn) {
  pReturn.clear();
  RefuseLineBreak(L"patient number", pPtNo);
  RefuseLineBreak(L"sample number", pSmpNo);
  if (pPtNo != PTNO) {
    // A message of another patient is dropped unsent.
    PTNO = pPtNo;
    SNDDATA.assign(L"M3INSERT|").append(pPtNo).append(L"|").append(pSmpNo);
  } else {
    SNDDATA.append(L",").append(pSmpNo);
  }
  pReturn = SNDDATA;
}

void TVornalActiveForm::Transfer(std::wstring_view pHostIp, std::wstring& pReturn) {
  pReturn = L"-1";
  RefuseLineBreak(L"host", pHostIp);
  PrepareControlLog();
  const std::wstring host(pHostIp);
  // The item message in the system's encoding, once: the bytes logged are
  // the bytes sent.
  std::string data = platform::ToSystemText(SNDDATA);
  WriteLogLine(host + L" " + kAgentPort + L" ", data, L"N");
  pReturn = std::to_wstring(SendToAgent(host, kAgentPort, std::move(data)));
  WriteLogLine(L"return : " + pReturn, L"N");
  if (pReturn == L"-1") WriteLogLine(L"Tcp Info Process Error!!!", L"N");
}

void TVornalActiveForm::TransData(std::wstring_view pHostIp, std::wstring_view pPort, std::wstring_view pData,
                                  std::wstring& pReturn) {
  pReturn = L"-1";
  RefuseLineBreak(L"host", pHostIp);
  RefuseLineBreak(L"port", pPort);
  RefuseLineBreak(L"data", pData);
  PrepareControlLog();
  std::wstring host(pHostIp);
  std::wstring port(pPort);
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

  // The data in the system's encoding, once: the bytes logged are the bytes
  // sent.
  std::string data = platform::ToSystemText(pData);
  WriteLogLine(L"Info : " + host + L" " + port + L" ", data, L"N");
  pReturn = std::to_wstring(SendToAgent(host, port, std::move(data)));
  WriteLogLine(L"return : " + pReturn, L"N");
  if (pReturn == L"-1") WriteLogLine(L"Tcp Info Process Error!!!", L"N");
}

int32_t TVornalActiveForm::SendToAgent(std::wstring host, std::wstring port, std::string data) {
  int32_t result = -1;
  platform::EventLoop& loop = platform::EventLoop::Current();
  // Both live until the call ends, whatever happens.
  framework::net::TcpClient client(loop);
  TIPPortHandler handler;
  client.OnConnected = [&handler](framework::net::TcpClient& sender, int32_t status, const std::wstring& description) {
    handler.IPPortConnected(sender, status, description);
  };

  // A failure here (a port out of range) is the caller's.
  client.SingleLineMode = true;
  client.Timeout = kExchangeSeconds;
  client.SetRemoteHost(host);
  client.SetRemotePort(IntOrZero(port));

  try {
    client.SetConnected(true);
    // Serve the thread's events until the attempt ends; the deadline first,
    // then the outcome. The subtraction stays right when the tick count wraps.
    constexpr uint32_t kConnectWaitMs = kExchangeSeconds * 1000;
    const uint32_t start = platform::TickCount();
    for (;;) {
      const uint32_t elapsed = platform::TickCount() - start;
      if (elapsed >= kConnectWaitMs) break;
      if (client.Connected() || handler.ConnectFinished) break;
      loop.WaitAndServe(kConnectWaitMs - elapsed);
    }
    if (client.Connected()) {
      data += '\n';
      client.SetDataToSend(data);
      const std::wstring reply = client.GetLine();
      result = IntOrZero(reply);
      client.SetConnected(false);
    } else {
      WriteLogLine(L"Vornal ActiveX Send Error !!!", L"N");
    }
  } catch (const std::exception&) {
    WriteLogLine(L"Vornal ActiveX Connect Error !!! IP Addr: " + host + L" Port: " + port, L"N");
  }
  return result;
}
