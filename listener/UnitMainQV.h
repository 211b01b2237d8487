#pragma once
// The listener's main window: a TCP listener on QvPort whose every received
// line goes to the log file and to the memo.
#include <cstdint>
#include <string>

#include "framework/net/tcp_daemon.h"
#include "framework/forms/forms.h"

// The listener's current settings, one per key of section "Env" of the
// settings file (kEnvSettings). Only QvPort is acted on; the others are kept
// for the sibling programs.
extern std::wstring QvHost, QvPort, TmHost, TmPort, KsHost, KsPort, MachCd;

class TFormMainQv : public framework::forms::Form {
 public:
  TFormMainQv();

  framework::forms::Control& Panel1;
  framework::net::TcpDaemon IPDaemon;
  framework::forms::Control& Memo1;
  framework::forms::Control& btnClose;
  framework::forms::Control& btnEnv;

  void FormCreate();
  void IPDaemonConnected(framework::net::TcpDaemon& sender, int32_t connection_id, int32_t status_code,
                         const std::wstring& description);
  void IPDaemonDataIn(framework::net::TcpDaemon& sender, int32_t connection_id, const platform::SystemText& text,
                      bool eol);
  void btnCloseClick();
  void btnEnvClick();  // the environment dialog (UnitEnvQV), then the settings again
  // However the program ends, last: reception stops and every line already
  // taken is logged.
  void FormClose();

 private:
  void LoadSettings();
  void StartListening();

  bool closed_ = false;
};

extern TFormMainQv* FormMainQv;
