#pragma once
// The environment dialog: shows the seven settings of the settings file and
// saves them. It works only through the file; the main window re-reads it
// when the dialog closes.
#include "framework/forms/forms.h"

class TFormEnvQV : public platform::ui::Form {
 public:
  explicit TFormEnvQV(platform::ui::Form* owner_form);

  platform::ui::Control& Panel1;
  platform::ui::Control& GroupBox2;
  platform::ui::Control& GroupBox3;
  platform::ui::Control& GroupBox4;
  platform::ui::Control& GroupBox1;
  platform::ui::Control& edtQvHost;
  platform::ui::Control& edtQvPort;
  platform::ui::Control& edtTmHost;
  platform::ui::Control& edtTmPort;
  platform::ui::Control& edtKsHost;
  platform::ui::Control& edtKsPort;
  platform::ui::Control& edtMachCd;
  platform::ui::Control& Panel2;
  platform::ui::Control& btnSave;
  platform::ui::Control& btnClose;

  void FormShow();
  void btnSaveClick();
  void btnCloseClick();

 private:
  // The fields in the order of the settings' keys.
  platform::ui::Control* fields_[7];
};

// The dialog while it exists.
extern TFormEnvQV* FormEnvQV;
