#include "listener/UnitMainQV.h"

#include <memory>

#include "common/CommonFunc2014.h"
#include "common/CommonFunc2014Ini.h"
#include "listener/EventReports.h"
#include "listener/UnitEnvQV.h"
#include "platform/error.h"

using framework::forms::Align;
using framework::forms::Kind;

std::wstring QvHost, QvPort, TmHost, TmPort, KsHost, KsPort, MachCd;

TFormMainQv* FormMainQv = nullptr;

TFormMainQv::TFormMainQv()
    : Form(L"FormMainQv", L"TFormMainQv"),
      Panel1(Add(Kind::Panel, L"Panel1", nullptr, 0, 0, 570, 65)),
      IPDaemon(platform::EventLoop::Current()),
      Memo1(Add(Kind::Memo, L"Memo1", nullptr, 0, 65, 570, 282)),
      btnClose(Add(Kind::Button, L"btnClose", &Panel1, 477, 6, 82, 48)),
      btnEnv(Add(Kind::Button, L"btnEnv", &Panel1, 395, 6, 83, 48)) {
  caption = L"Quorvin";
  client_width = 570;
  client_height = 347;
  border_style = framework::forms::BorderStyle::Sizeable;
  position = framework::forms::Position::ScreenCenter;

  Panel1.align = Align::Top;
  Panel1.tab_order = 1;

  Memo1.align = Align::Client;
  Memo1.read_only = true;
  Memo1.vertical_scroll = true;
  Memo1.tab_order = 0;  // first, so it has the focus when the window opens

  btnEnv.caption = L"환경";
  btnEnv.anchors = framework::forms::akTop | framework::forms::akRight;
  btnEnv.bold = true;
  btnEnv.glyph = 1;
  btnEnv.tab_order = 0;
  btnEnv.OnClick = [this] { btnEnvClick(); };

  btnClose.caption = L"닫기";
  btnClose.anchors = framework::forms::akTop | framework::forms::akRight;
  btnClose.bold = true;
  btnClose.glyph = 2;
  btnClose.tab_order = 1;
  btnClose.OnClick = [this] { btnCloseClick(); };

  OnClose = [this] { FormClose(); };
  // Every line received is to reach the log: what the file refuses waits
  // (CommonFunc2014), and the user is told in the window, the administrator
  // in the system's log.
  KeepUnwrittenLogLines([this](const LogNotice& notice) {
    Memo1.AppendNotice(notice.Text());
    ReportLogNotice(notice);
  });

  IPDaemon.SetDefaultMaxLineLength(8192);
  IPDaemon.OnConnected = [this](framework::net::TcpDaemon& sender, int32_t id, int32_t status,
                                const std::wstring& description) {
    IPDaemonConnected(sender, id, status, description);
  };
  IPDaemon.OnDataIn = [this](framework::net::TcpDaemon& sender, int32_t id, const platform::SystemText& text,
                             bool eol) {
    IPDaemonDataIn(sender, id, text, eol);
  };

  // As the class library does with a creation handler's error: it is shown,
  // and the window is created all the same (here: not listening).
  try {
    FormCreate();
  } catch (const std::exception& e) {
    framework::forms::ShowException(e);
  }
}

void TFormMainQv::FormCreate() {
  caption = L"Quorvin";
  LoadSettings();
}

void TFormMainQv::LoadSettings() {
  // All seven or none: a file that cannot be read leaves the current
  // settings, and the port, as they are.
  std::wstring read[7];
  for (size_t i = 0; i < 7; ++i) read[i] = ReadIniString(L"Env", kEnvSettings[i].key, kEnvSettings[i].default_value);
  std::wstring* const values[] = {&QvHost, &QvPort, &TmHost, &TmPort, &KsHost, &KsPort, &MachCd};
  for (size_t i = 0; i < 7; ++i) *values[i] = std::move(read[i]);
  StartListening();
}

void TFormMainQv::StartListening() {
  WriteLogLine(L"Port Listening!!!", L"N");
  IPDaemon.SetListening(false);
  try {
    int32_t port = 0;
    if (!TryStrToInt(QvPort, port)) throw platform::SystemError(L"'" + QvPort + L"' is not a valid integer value");
    IPDaemon.SetLocalPort(port);
    IPDaemon.SetListening(true);
  } catch (const std::exception& e) {
    // The window stays and runs without listening; closing the environment
    // dialog tries again. Reported before the box, which waits for a click
    // that may never come.
    ReportRunEvent(QV_PORT_NOT_OPENED, {QvPort, platform::MessageOf(e), IniPath});
    ShowInfoMessage(L"TCP Port가 열리지 않았습니다.\r\n프로그램을 다시 시작하세요!!!");
    return;
  }
  ReportRunEvent(QV_LISTENING, {std::to_wstring(IPDaemon.LocalPort())});
}

void TFormMainQv::IPDaemonConnected(framework::net::TcpDaemon& sender, int32_t connection_id, int32_t,
                                    const std::wstring&) {
  sender.SetEOL(connection_id, "\n");
}

// The line stays in the bytes it came in: the log writes them as they are, and
// the memo converts them only if it shows text.
void TFormMainQv::IPDaemonDataIn(framework::net::TcpDaemon&, int32_t, const platform::SystemText& text, bool) {
  const size_t nul = text.FindNul();
  const platform::SystemText cut = nul == std::string::npos ? platform::SystemText() : text.Before(nul);
  const platform::SystemText& line = nul == std::string::npos ? text : cut;
  WriteLogLine(L"Recv : ", line.Bytes(), L"N");
  Memo1.AppendLine(line);
}

void TFormMainQv::btnEnvClick() {
  {
    auto dialog = std::make_unique<TFormEnvQV>(this);
    FormEnvQV = dialog.get();
    struct Forget {
      ~Forget() { FormEnvQV = nullptr; }
    } forget;
    dialog->ShowModal();
  }
  // A program that ended while the dialog was open (the end of the session)
  // opens its port no more.
  if (!closed_) LoadSettings();
}

void TFormMainQv::btnCloseClick() { Close(); }

// The close button, the close box, the end of the session, SIGTERM, SIGINT,
// SIGHUP and "close" on the terminal all end here, once. Draining costs what
// the component holds, never what peers keep sending; then the log gets one
// more try at lines it could not take.
void TFormMainQv::FormClose() {
  closed_ = true;
  IPDaemon.Drain();
  WriteWaitingLogLines();
}
