// The whole task at its floor, as a Windows program: a minimal receiver to
// measure Quorvin.exe against under the same Wine. One thread, select() and
// recv(); the bytes are cut at LF and, per line, GetLocalTime and
// "<time stamp> Recv : <line>" CR LF written with CreateFile, WriteFile and
// CloseHandle. No text conversion, no window.
//
// Usage: floor_receiver.exe PORT LOGFILE   (listens on 127.0.0.1:PORT; LOGFILE
// is created once, then only appended to, as the listener does)
#define FD_SETSIZE 1024  // more than the 64 of winsock2.h: a hundred senders
#include <winsock2.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "bench/floor_lines.h"

namespace {

std::wstring g_log;
std::string g_line;  // one buffer for every log line

void LogLine(const char* text, size_t size) {
  SYSTEMTIME t;
  GetLocalTime(&t);
  floor_lines::Format(g_line, t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond, t.wMilliseconds, text,
                      size);
  const HANDLE file = CreateFileW(g_log.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  WriteFile(file, g_line.data(), static_cast<DWORD>(g_line.size()), &written, nullptr);
  CloseHandle(file);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s PORT LOGFILE\n", argv[0]);
    return 2;
  }
  g_log.assign(argv[2], argv[2] + std::strlen(argv[2]));
  CloseHandle(CreateFileW(g_log.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                          FILE_ATTRIBUTE_NORMAL, nullptr));

  WSADATA wsa;
  WSAStartup(MAKEWORD(2, 2), &wsa);
  const SOCKET listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<u_short>(std::atoi(argv[1])));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(listener, SOMAXCONN) != 0) {
    std::fprintf(stderr, "listen failed: %d\n", WSAGetLastError());
    return 1;
  }
  u_long non_blocking = 1;
  ioctlsocket(listener, FIONBIO, &non_blocking);

  std::map<SOCKET, std::string> rests;  // per connection: its unfinished line
  static char buffer[64 * 1024];
  for (;;) {
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(listener, &readable);
    for (const auto& c : rests) FD_SET(c.first, &readable);
    if (select(0, &readable, nullptr, nullptr, nullptr) == SOCKET_ERROR) return 1;
    if (FD_ISSET(listener, &readable)) {
      for (SOCKET c; rests.size() + 1 < FD_SETSIZE && (c = accept(listener, nullptr, nullptr)) != INVALID_SOCKET;) {
        ioctlsocket(c, FIONBIO, &non_blocking);
        rests[c];
      }
    }
    for (auto it = rests.begin(); it != rests.end();) {
      if (!FD_ISSET(it->first, &readable)) {
        ++it;
        continue;
      }
      const int got = recv(it->first, buffer, sizeof buffer, 0);
      if (got <= 0) {
        if (got < 0 && WSAGetLastError() == WSAEWOULDBLOCK) {
          ++it;
          continue;
        }
        closesocket(it->first);
        it = rests.erase(it);
        continue;
      }
      floor_lines::Cut(it->second, buffer, static_cast<size_t>(got), LogLine);
      ++it;
    }
  }
}
