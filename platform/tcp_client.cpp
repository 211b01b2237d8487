// The client's members that no socket call is needed for, one copy for every
// platform.
#include "platform/tcp_client.h"

#include "platform/error.h"
#include "platform/tcp_client_common.h"
#include "platform/text.h"

namespace platform {

// Each accessor goes through Common(), the state shared with the platform's Impl; setting the host
// only stores it and checks nothing.
const std::wstring& TcpClient::RemoteHost() const { return Common().host; }
void TcpClient::SetRemoteHost(const std::wstring& host) { Common().host = host; }
int TcpClient::RemotePort() const { return Common().port; }

// A bad port throws before anything is stored, so Common().port always stays within 0..65535; 0
// passes.
void TcpClient::SetRemotePort(int port) {
  if (port < 0 || port > 65535) throw SystemError(L"Invalid port " + std::to_wstring(port));
  Common().port = port;
}

// Only Open counts: while a connect is pending (Connecting), SetDataToSend and GetLine throw "Not
// connected".
bool TcpClient::Connected() const { return Common().state == TcpClientCommon::State::Open; }

void TcpClient::SetDataToSend(const std::wstring& text) {
  if (!Connected()) throw SystemError(L"Not connected");
  // One absolute deadline, Timeout seconds from now, is taken for the whole text: with Timeout 5,
  // everything must be sent within 5 s.
  SendAll(Common(), ToSystemText(text), StreamClock::now() + std::chrono::seconds(Timeout));
}

std::wstring TcpClient::GetLine() {
  if (!Connected()) throw SystemError(L"Not connected");
  TcpClientCommon& common = Common();
  // The reader reads through `common`, which is the socket too; lines are capped at MaxLineLength
  // bytes and come back as wide text.
  return FromSystemText(common.reader.GetLine(common, MaxLineLength, StreamClock::now() + std::chrono::seconds(Timeout)));
}

}  // namespace platform
