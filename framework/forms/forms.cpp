// The platform-neutral half of the form library: the description of forms and
// controls. Showing them is each platform's (posix/forms.cpp, win32/forms.cpp).
#include "framework/forms/forms.h"

namespace framework::forms {

Control::Control(Form& owner_form, Kind control_kind, std::wstring control_name, Control* parent_control)
    : form(owner_form), kind(control_kind), name(std::move(control_name)), parent(parent_control) {}

Control& Form::Add(Kind kind, std::wstring control_name, Control* parent, int left, int top, int width,
                   int height) {
  controls_.push_back(std::make_unique<Control>(*this, kind, std::move(control_name), parent));
  Control& c = *controls_.back();
  c.left = left;
  c.top = top;
  c.width = width;
  c.height = height;
  return c;
}

Control* Form::Find(const std::wstring& control_name) const {
  for (const auto& c : controls_)
    if (c->name == control_name) return c.get();
  return nullptr;
}

}  // namespace framework::forms
