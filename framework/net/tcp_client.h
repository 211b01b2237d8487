#pragma once
// The client TCP component of one exchange: resolves the host and connects
// (the outcome arrives through OnConnected on the loop's thread, or shows in
// Connected()), sends text, and reads lines. Connected and DataToSend are the
// component's properties, but their setters are not plain stores: they are
// the exchange's steps, each of which may wait up to Timeout and throws
// SystemError when it fails. SetConnected(true) serves the loop while it
// waits for the resolver; SetDataToSend and GetLine wait on the socket alone,
// holding the loop up.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/loop.h"

namespace framework::net {

class TcpClient {
 public:
  // (client, status code: 0 connected, else the failure's code, description)
  using ConnectedHandler = std::function<void(TcpClient&, int32_t, const std::wstring&)>;

  explicit TcpClient(platform::EventLoop& loop);
  ~TcpClient();  // releases an open connection or an attempt under way
  TcpClient(const TcpClient&) = delete;
  TcpClient& operator=(const TcpClient&) = delete;

  bool SingleLineMode = false;
  int Timeout = 60;  // seconds, for every blocking operation
  // GetLine fails rather than buffer more than this without a line end.
  size_t MaxLineLength = 64 * 1024;

  const std::wstring& RemoteHost() const;
  void SetRemoteHost(const std::wstring& host);
  int RemotePort() const;
  // Throws SystemError for a value outside 0..65535.
  void SetRemotePort(int port);

  bool Connected() const;
  // true resolves RemoteHost, serving the loop while the system's resolver
  // works, then starts the connection attempt and returns before it ends.
  // It throws SystemError when the host has no address or is not resolved
  // within Timeout; the attempt fails (OnConnected with an error) once
  // Timeout has passed since the call. false closes, and throws SystemError
  // when closing fails.
  void SetConnected(bool connected);

  // Sends all of `bytes`, which the caller has in the system's encoding;
  // throws SystemError on failure or after Timeout seconds.
  void SetDataToSend(std::string_view bytes);
  // The next received line without its terminator (LF, or CR LF). Throws
  // SystemError on failure, on MaxLineLength, or after Timeout seconds.
  std::wstring GetLine();

  ConnectedHandler OnConnected;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace framework::net
