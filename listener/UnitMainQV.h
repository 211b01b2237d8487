#pragma once
// The listener's main window: a TCP listener on QvPort whose every received
// line goes to the log file and to the memo.
#include <cstdint>
#include <string>

#include "platform/tcp_daemon.h"
#include "platform/ui.h"

// The listener's current settings, one per key of section "Env" of the
// settings file. Only QvPort is acted on; the others are kept for the sibling
// programs.
extern std::wstring QvHost, QvPort, TmHost, TmPort, KsHost, KsPort, MachCd;

// The seven keys in their fixed order, with their defaults.
struct EnvSetting {
  const wchar_t* key;
  const wchar_t* default_value;
};
extern const EnvSetting kEnvSettings[7];

class TFormMainQv : public platform::ui::Form {
 public:
  TFormMainQv();

  platform::ui::Control& Panel1;
  platform::TcpDaemon IPDaemon;
  platform::ui::Control& Memo1;
  platform::ui::Control& btnClose;
  platform::ui::Control& btnEnv;

  void FormCreate();
  void IPDaemonConnected(platform::TcpDaemon& sender, int32_t connection_id, int32_t status_code,
                         const std::wstring& description);
  void IPDaemonDataIn(platform::TcpDaemon& sender, int32_t connection_id, const platform::SystemText& text,
                      bool eol);
  void btnCloseClick();
  void btnEnvClick();  // opens the environment dialog (UnitEnvQV)
  // However the program ends, last: reception stops and every line already
  // taken is logged.
  void FormClose();

 private:
  void LoadSettings();
  void StartListening();

  bool closed_ = false;
};

extern TFormMainQv* FormMainQv;
