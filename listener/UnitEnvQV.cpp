#include "listener/UnitEnvQV.h"

#include <memory>

#include "common/CommonFunc2014Ini.h"
#include "listener/UnitMainQV.h"

using platform::ui::Align;
using platform::ui::Control;
using platform::ui::Kind;

TFormEnvQV* FormEnvQV = nullptr;

namespace {

Control& GroupBox(platform::ui::Form& form, const wchar_t* name, const wchar_t* caption, Control& parent, int left,
                  int top, int width, int tab_order) {
  Control& box = form.Add(Kind::GroupBox, name, &parent, left, top, width, 104);
  box.caption = caption;
  box.bold = true;
  box.tab_order = tab_order;
  return box;
}

// One row of a group box: a cream, centred label and its field to the right.
Control& Field(platform::ui::Form& form, const wchar_t* label_name, const wchar_t* label, const wchar_t* name,
               Control& box, int row, int width) {
  const int top = 28 + row * 36;
  Control& caption = form.Add(Kind::Label, label_name, &box, 12, top, 42, 23);
  caption.caption = label;
  caption.center_text = true;
  caption.color = platform::ui::clCream;
  Control& edit = form.Add(Kind::Edit, name, &box, 58, top, width, 23);
  edit.tab_order = row;
  return edit;
}

Control& Button(Control& button, const wchar_t* caption, int glyph, int tab_order) {
  button.caption = caption;
  button.bold = true;
  button.glyph = glyph;
  button.anchors = platform::ui::akTop | platform::ui::akRight;
  button.tab_order = tab_order;
  return button;
}

}  // namespace

TFormEnvQV::TFormEnvQV(platform::ui::Form* owner_form)
    : Form(L"FormEnvQV", L"TFormEnvQV"),
      Panel1(Add(Kind::Panel, L"Panel1", nullptr, 0, 0, 415, 233)),
      GroupBox2(GroupBox(*this, L"GroupBox2", L" Quorvin ", Panel1, 16, 10, 189, 1)),
      GroupBox3(GroupBox(*this, L"GroupBox3", L" Tamsel ", Panel1, 210, 10, 188, 2)),
      GroupBox4(GroupBox(*this, L"GroupBox4", L" Kisper ", Panel1, 16, 119, 189, 3)),
      GroupBox1(GroupBox(*this, L"GroupBox1", L" Machine ", Panel1, 210, 119, 188, 0)),
      edtQvHost(Field(*this, L"Label1", L"Host", L"edtQvHost", GroupBox2, 0, 122)),
      edtQvPort(Field(*this, L"Label2", L"Port", L"edtQvPort", GroupBox2, 1, 80)),
      edtTmHost(Field(*this, L"Label3", L"Host", L"edtTmHost", GroupBox3, 0, 122)),
      edtTmPort(Field(*this, L"Label4", L"Port", L"edtTmPort", GroupBox3, 1, 75)),
      edtKsHost(Field(*this, L"Label5", L"Host", L"edtKsHost", GroupBox4, 0, 122)),
      edtKsPort(Field(*this, L"Label6", L"Port", L"edtKsPort", GroupBox4, 1, 80)),
      edtMachCd(Field(*this, L"Label7", L"번호", L"edtMachCd", GroupBox1, 0, 75)),
      Panel2(Add(Kind::Panel, L"Panel2", nullptr, 0, 233, 415, 71)),
      btnSave(Button(Add(Kind::Button, L"btnSave", &Panel2, 234, 12, 83, 49), L"저장", 3, 0)),
      btnClose(Button(Add(Kind::Button, L"btnClose", &Panel2, 316, 12, 82, 49), L"닫기", 2, 1)),
      fields_{&edtQvHost, &edtQvPort, &edtTmHost, &edtTmPort, &edtKsHost, &edtKsPort, &edtMachCd} {
  owner = owner_form;
  caption = L"환경";
  client_width = 415;
  client_height = 304;
  border_style = platform::ui::BorderStyle::Single;
  position = platform::ui::Position::OwnerCenter;

  Panel1.align = Align::Client;
  Panel1.tab_order = 0;
  Panel2.align = Align::Bottom;
  Panel2.tab_order = 1;
  for (size_t i = 0; i < 7; ++i) fields_[i]->caption = kEnvSettings[i].default_value;

  OnShow = [this] { FormShow(); };
  btnSave.OnClick = [this] { btnSaveClick(); };
  btnClose.OnClick = [this] { btnCloseClick(); };
}

void TFormEnvQV::FormShow() {
  // A file that cannot be read throws here and the dialog does not open:
  // showing defaults would invite saving them over the real settings.
  std::wstring read[7];
  for (size_t i = 0; i < 7; ++i) read[i] = ReadIniString(L"Env", kEnvSettings[i].key, kEnvSettings[i].default_value);
  for (size_t i = 0; i < 7; ++i) fields_[i]->SetText(read[i]);
}

void TFormEnvQV::btnSaveClick() {
  // Stored exactly as typed; a refused write stops at that key and reaches
  // the default error box, the dialog staying open.
  for (size_t i = 0; i < 7; ++i) WriteIniString(L"Env", kEnvSettings[i].key, fields_[i]->Text());
}

void TFormEnvQV::btnCloseClick() { Close(); }

void TFormMainQv::btnEnvClick() {
  {
    auto dialog = std::make_unique<TFormEnvQV>(this);
    FormEnvQV = dialog.get();
    struct Forget {
      ~Forget() { FormEnvQV = nullptr; }
    } forget;
    dialog->ShowModal();
  }
  // A program that ended while the dialog was open (the end of the session)
  // opens its port no more.
  if (!closed_) LoadSettings();
}
