#pragma once
// The listening TCP component: accepts every connection on LocalPort, cuts each
// connection's data into lines at its EOL and raises OnConnected and OnDataIn
// on the loop's thread, in arrival order. It never sends.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/loop.h"
#include "platform/text.h"

namespace platform {

class TcpDaemon {
 public:
  // (daemon, connection id, status code, description)
  using ConnectedHandler = std::function<void(TcpDaemon&, int32_t, int32_t, const std::wstring&)>;
  // (daemon, connection id, text, eol): text is the line without its terminator,
  // as received (the system's encoding); eol is false for a piece cut at
  // DefaultMaxLineLength.
  using DataInHandler = std::function<void(TcpDaemon&, int32_t, const SystemText&, bool)>;

  explicit TcpDaemon(EventLoop& loop);
  ~TcpDaemon();  // closes the listening socket and every connection
  TcpDaemon(const TcpDaemon&) = delete;
  TcpDaemon& operator=(const TcpDaemon&) = delete;

  bool Listening() const;
  // false stops accepting (open connections stay) and never fails: at the end
  // of the loop's pass the port takes what already waits on it and closes.
  // true listens on LocalPort on every local interface, IPv6 and IPv4, or
  // throws SystemError; on the port it listened on before (or 0) it keeps the
  // socket, so that no connection waiting on it is lost.
  void SetListening(bool listening);

  // The port asked for; once listening, the port listened on.
  int LocalPort() const;
  // Throws SystemError for a value outside 0..65535.
  void SetLocalPort(int port);

  // Applies to connections accepted afterwards; throws SystemError below 1.
  int DefaultMaxLineLength() const;
  void SetDefaultMaxLineLength(int length);

  // The line terminator of one connection (bytes); empty hands data on as it comes.
  std::string EOL(int32_t connection_id) const;
  void SetEOL(int32_t connection_id, const std::string& eol);

  // Connections open now.
  int ConnectionCount() const;

  // The end of reception that loses nothing taken: stops accepting (peers
  // still waiting on the port are refused) and reading, hands every line
  // already cut and then each connection's unfinished line to OnDataIn (as
  // when its peer closes), then closes every connection. It costs what the
  // component holds, never what peers keep sending: the cut lines wait within
  // a bound, and each connection holds at most one unfinished line.
  // SetListening(true) afterwards starts afresh.
  void Drain();

  // Handlers may re-enter the component, destroy it, run a nested loop (which
  // goes on delivering) or throw (the loop shows the error; what is queued is
  // delivered on later passes).
  ConnectedHandler OnConnected;
  DataInHandler OnDataIn;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform
