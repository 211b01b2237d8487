#include "framework/activex/active_form.h"

#include <cmath>
#include <iterator>

namespace framework::activex {

bool FontDesc::operator==(const FontDesc& o) const {
  return name == o.name && height == o.height && charset == o.charset && color == o.color &&
         bold == o.bold && italic == o.italic && underline == o.underline && strikeout == o.strikeout;
}

int64_t FontDesc::SizeCy(int pixels_per_inch) const {
  if (pixels_per_inch <= 0) pixels_per_inch = 96;
  // Points = pixels * 72 / dpi, rounded to the 1/10000 a currency value holds.
  return std::llround(std::abs(static_cast<double>(height)) * 72.0 * 10000.0 / pixels_per_inch);
}

int FontDesc::HeightFromCy(int64_t size_cy, int pixels_per_inch) {
  if (pixels_per_inch <= 0) pixels_per_inch = 96;
  return -static_cast<int>(std::llround(static_cast<double>(size_cy) * pixels_per_inch / (72.0 * 10000.0)));
}

FormBorder BorderOf(uint8_t ax_border_style) {
  static const FormBorder kBorders[] = {FormBorder::None, FormBorder::Single, FormBorder::Sunken,
                                        FormBorder::Raised};
  // A value outside the members draws no border rather than reading past the table.
  if (ax_border_style >= std::size(kBorders)) return FormBorder::None;
  return kBorders[ax_border_style];
}

ActiveForm::ActiveForm(const FormDesign& design)
    : Labels(design.labels),
      class_name_(design.class_name),
#define FRAMEWORK_INITIAL_VALUE(T, Name, initial) Name##_(initial),
      FRAMEWORK_ACTIVE_FORM_APPLIED(FRAMEWORK_INITIAL_VALUE)
#undef FRAMEWORK_INITIAL_VALUE
      width_(design.width),
      height_(design.height) {
}

ActiveForm::~ActiveForm() = default;

#define FRAMEWORK_DEFINE_SETTER(T, Name, initial) \
  void ActiveForm::Set##Name(const T& value) {   \
    Name##_ = value;                             \
    if (Apply) Apply(Property::Name);            \
  }
FRAMEWORK_ACTIVE_FORM_APPLIED(FRAMEWORK_DEFINE_SETTER)
#undef FRAMEWORK_DEFINE_SETTER

void ActiveForm::SetBounds(int32_t width, int32_t height) {
  width_ = width;
  height_ = height;
}

void ActiveForm::Create() { Raise(OnCreate); }

void ActiveForm::Destroying() {
  if (destroyed_) return;
  destroyed_ = true;
  Raise(OnDestroy);
}

void ActiveForm::SinkChanged(bool connected) {
  const bool first = sink_changes_ == 0;
  ++sink_changes_;
  if (first && connected) Raise(OnCreate);
}

void ActiveForm::NotifyActivated(bool active) {
  if (active_ == active) return;
  active_ = active;
  Raise(active ? OnActivate : OnDeactivate);
}

void ActiveForm::NotifyMouseInClient(bool inside) {
  if (mouse_in_client_ == inside) return;
  mouse_in_client_ = inside;
  Raise(inside ? OnMouseEnter : OnMouseLeave);
}

wchar_t ActiveForm::NotifyKeyPress(wchar_t key) {
  if (OnKeyPress) OnKeyPress(key);
  return key;
}

}  // namespace framework::activex
