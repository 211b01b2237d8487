#pragma once
// The pieces of one exchange with the agent (TVornalActiveForm::SendToAgent).
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/tcp_client.h"

// The integer in a port text or a reply line: leading blanks, an optional sign,
// then decimal digits or, after $, x, X, 0x or 0X, hexadecimal digits taken as a
// 32-bit pattern ("$FFFFFFFF" is -1). Anything else, trailing characters, a
// decimal value outside the 32-bit range or a hexadecimal one above FFFFFFFF
// gives 0.
int32_t TextToInt32(std::wstring_view text);

// Receives the client's connected event for one exchange. The flag belongs to
// this exchange alone, so that an exchange started while another waits cannot
// end or prolong the other's wait.
class TIPPortHandler {
 public:
  // True once this exchange's connection attempt has reported failure.
  bool ConnectFinished = false;

  void IPPortConnected(platform::TcpClient& Sender, int32_t StatusCode, const std::wstring& Description);
};
