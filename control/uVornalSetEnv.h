#pragma once
// The "Set Environment" dialog: the agent's host and port, stored in the
// settings section "Send".
#include "platform/ui.h"

class TFormSetEnvX : public platform::ui::Form {
 public:
  // Owned by the native window `owner` (the control's), or by none.
  explicit TFormSetEnvX(void* owner);
  ~TFormSetEnvX() override;

  platform::ui::Control& btnSave;
  platform::ui::Control& GroupBox1;
  platform::ui::Control& edtHostIp;
  platform::ui::Control& edtPort;

  void FormShow();
  void btnSaveClick();
  void FormClose();
};

// The open dialog, while one is open (set by its creator).
extern TFormSetEnvX* FormSetEnvX;
