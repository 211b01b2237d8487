// One exchange with the agent: connect, send one line, read one line back.
#include "control/SendToAgent.h"

#include "common/CommonFunc2014.h"
#include "control/uVornalActiveForm.h"
#include "platform/clock.h"
#include "platform/loop.h"

namespace {

constexpr uint32_t kConnectWaitMs = 2000;

int HexValue(wchar_t c) {
  if (c >= L'0' && c <= L'9') return c - L'0';
  if (c >= L'a' && c <= L'f') return c - L'a' + 10;
  if (c >= L'A' && c <= L'F') return c - L'A' + 10;
  return -1;
}

}  // namespace

int32_t TextToInt32(std::wstring_view text) {
  size_t i = text.find_first_not_of(L' ');
  if (i == std::wstring_view::npos) return 0;
  bool negative = false;
  if (text[i] == L'+' || text[i] == L'-') negative = text[i++] == L'-';
  bool hex = false;
  if (i < text.size() && (text[i] == L'$' || text[i] == L'x' || text[i] == L'X')) {
    hex = true;
    i += 1;
  } else if (i + 1 < text.size() && text[i] == L'0' && (text[i + 1] == L'x' || text[i + 1] == L'X')) {
    hex = true;
    i += 2;
  }
  if (i == text.size()) return 0;
  const uint64_t base = hex ? 16 : 10;
  // Decimal: up to 2^31 (the magnitude of the lowest value); hex: 32 bits.
  const uint64_t limit = hex ? 0xFFFFFFFFull : (negative ? 0x80000000ull : 0x7FFFFFFFull);
  uint64_t value = 0;
  for (; i < text.size(); ++i) {
    const int digit = HexValue(text[i]);
    if (digit < 0 || static_cast<uint64_t>(digit) >= base) return 0;
    value = value * base + static_cast<uint64_t>(digit);
    if (value > limit) return 0;
  }
  const uint32_t pattern = static_cast<uint32_t>(value);
  return static_cast<int32_t>(negative ? 0u - pattern : pattern);
}

void TIPPortHandler::IPPortConnected(platform::TcpClient&, int32_t StatusCode, const std::wstring&) {
  if (StatusCode != 0) ConnectFinished = true;
}

int32_t TVornalActiveForm::SendToAgent(std::wstring host, std::wstring port, std::wstring data) {
  int32_t result = -1;
  platform::EventLoop& loop = platform::EventLoop::Current();
  // Both live until the call ends, whatever happens.
  platform::TcpClient client(loop);
  TIPPortHandler handler;
  client.OnConnected = [&handler](platform::TcpClient& sender, int32_t status, const std::wstring& description) {
    handler.IPPortConnected(sender, status, description);
  };

  // A failure here (a port out of range) is the caller's.
  client.SingleLineMode = true;
  client.Timeout = 2;
  client.SetRemoteHost(host);
  client.SetRemotePort(TextToInt32(port));

  handler.ConnectFinished = false;
  try {
    client.SetConnected(true);
    // Serve the thread's events until the attempt ends; the subtraction stays
    // right when the tick count wraps.
    const uint32_t start = platform::TickCount();
    for (;;) {
      if (client.Connected() || handler.ConnectFinished) break;
      const uint32_t elapsed = platform::TickCount() - start;
      if (elapsed >= kConnectWaitMs) break;
      loop.WaitAndServe(kConnectWaitMs - elapsed);
    }
    if (client.Connected()) {
      client.SetDataToSend(data + L"\n");
      const std::wstring reply = client.GetLine();
      result = TextToInt32(reply);
      client.SetConnected(false);
    } else {
      WriteLogLine(L"Vornal ActiveX Send Error !!!", L"N");
    }
  } catch (const std::exception&) {
    WriteLogLine(L"Vornal ActiveX Connect Error !!! IP Addr: " + host + L" Port: " + port, L"N");
  }
  return result;
}
