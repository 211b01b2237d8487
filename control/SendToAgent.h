#pragma once
// The pieces of one exchange with the agent (TVornalActiveForm::SendToAgent).
#include <cstdint>
#include <string>

#include "framework/net/tcp_client.h"

// Receives the client's connected event for one exchange. The flag belongs to
// this exchange alone, so that an exchange started while another waits cannot
// end or prolong the other's wait.
class TIPPortHandler {
 public:
  // True once this exchange's connection attempt has reported failure.
  bool ConnectFinished = false;

  void IPPortConnected(framework::net::TcpClient& Sender, int32_t StatusCode, const std::wstring& Description);
};
