#pragma once
// The environment dialog: shows the seven settings of the settings file and
// saves them. It works only through the file; the main window re-reads it
// when the dialog closes.
#include "framework/forms/forms.h"

// The seven keys of section "Env" in their fixed order, with their defaults.
struct EnvSetting {
  const wchar_t* key;
  const wchar_t* default_value;
};
extern const EnvSetting kEnvSettings[7];

class TFormEnvQV : public framework::forms::Form {
 public:
  explicit TFormEnvQV(framework::forms::Form* owner_form);

  framework::forms::Control& Panel1;
  framework::forms::Control& GroupBox2;
  framework::forms::Control& GroupBox3;
  framework::forms::Control& GroupBox4;
  framework::forms::Control& GroupBox1;
  framework::forms::Control& edtQvHost;
  framework::forms::Control& edtQvPort;
  framework::forms::Control& edtTmHost;
  framework::forms::Control& edtTmPort;
  framework::forms::Control& edtKsHost;
  framework::forms::Control& edtKsPort;
  framework::forms::Control& edtMachCd;
  framework::forms::Control& Panel2;
  framework::forms::Control& btnSave;
  framework::forms::Control& btnClose;

  void FormShow();
  void btnSaveClick();
  void btnCloseClick();

 private:
  // The fields in the order of the settings' keys.
  framework::forms::Control* fields_[7];
};

// The dialog while it exists.
extern TFormEnvQV* FormEnvQV;
