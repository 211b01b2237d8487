#pragma once
// The "Set Environment" dialog: the agent's host and port, stored in the
// settings section "Send".
#include <string>

#include "framework/forms/forms.h"

class TFormSetEnvX : public framework::forms::Form {
 public:
  // Owned by the native window `owner` (the control's), or by none.
  explicit TFormSetEnvX(void* owner);
  ~TFormSetEnvX() override;

  framework::forms::Control& btnSave;
  framework::forms::Control& GroupBox1;
  framework::forms::Control& edtHostIp;
  framework::forms::Control& edtPort;

  void FormShow();
  void btnSaveClick();
  void FormClose();
};

// Whether an agent can ever be reached at `port`: its integer value, as the
// exchange converts it, lies in 1..65535. Save accepts no other port, and a
// stored port that fails this counts as none.
bool IsUsablePort(const std::wstring& port);

// The open dialog, while one is open (set by its creator).
extern TFormSetEnvX* FormSetEnvX;
