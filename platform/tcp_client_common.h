#pragma once
// What every platform's client shares: the endpoint, where the connection
// stands and the line reader. Each TcpClient::Impl derives from it and adds
// its socket and the calls that use it.
#include <string>

#include "platform/stream_io.h"

namespace platform {

struct TcpClientCommon : StreamSocket {
  enum class State { Closed, Connecting, Open };

  std::wstring host;
  int port = 0;
  State state = State::Closed;
  LineReader reader;

 protected:
  ~TcpClientCommon() = default;
};

}  // namespace platform
