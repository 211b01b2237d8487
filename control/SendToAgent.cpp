// One exchange with the agent: connect, send one line, read one line back.
#include "control/SendToAgent.h"

#include "common/CommonFunc2014.h"
#include "control/uVornalActiveForm.h"
#include "platform/clock.h"
#include "platform/loop.h"

namespace {

constexpr uint32_t kConnectWaitMs = 2000;

// The integer in a port text or a reply line; 0 when it holds none.
int32_t IntOrZero(const std::wstring& text) {
  int32_t value = 0;
  return TryStrToInt(text, value) ? value : 0;
}

}  // namespace

void TIPPortHandler::IPPortConnected(framework::net::TcpClient&, int32_t StatusCode, const std::wstring&) {
  if (StatusCode != 0) ConnectFinished = true;
}

int32_t TVornalActiveForm::SendToAgent(std::wstring host, std::wstring port, std::wstring data) {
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
  client.Timeout = 2;
  client.SetRemoteHost(host);
  client.SetRemotePort(IntOrZero(port));

  handler.ConnectFinished = false;
  try {
    client.SetConnected(true);
    // Serve the thread's events until the attempt ends; the deadline first,
    // then the outcome. The subtraction stays right when the tick count wraps.
    const uint32_t start = platform::TickCount();
    for (;;) {
      const uint32_t elapsed = platform::TickCount() - start;
      if (elapsed >= kConnectWaitMs) break;
      if (client.Connected() || handler.ConnectFinished) break;
      loop.WaitAndServe(kConnectWaitMs - elapsed);
    }
    if (client.Connected()) {
      client.SetDataToSend(data + L"\n");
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
