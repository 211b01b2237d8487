#pragma once
// The form that an ActiveX control shows inside its container: the standard
// property set of such a form, its events, and the values a new form takes
// from the product's design (FormDesign). Free of COM so that it builds and
// runs everywhere; on Windows a window realisation follows the changes
// through the Apply hook, elsewhere values are only held.
//
// Two kinds of property: those changed through a setter take effect at once
// (the Apply hook runs after the value changed); the stored ones are plain
// fields and nothing happens when they change.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace framework::activex {

// Border styles, print scales and popup modes as the form holds them: 8 bits.
// Values outside the named members are kept as given; see BorderOf.
enum : uint8_t { afbNone = 0, afbSingle = 1, afbSunken = 2, afbRaised = 3 };
enum : uint8_t { poNone = 0, poProportional = 1, poPrintToFit = 2 };
enum : uint8_t { pmNone = 0, pmAuto = 1, pmExplicit = 2 };

// A form's font as the form designer writes it. `height` follows the designer's
// sign rule: negative is the character height in pixels, positive the cell
// height. `color` uses the form colour encoding (0xFF000000 + system index).
struct FontDesc {
  std::wstring name;
  int height = -13;
  uint8_t charset = 0;  // ANSI_CHARSET
  uint32_t color = 0xFF000008;
  bool bold = false;
  bool italic = false;
  bool underline = false;
  bool strikeout = false;

  bool operator==(const FontDesc& other) const;
  bool operator!=(const FontDesc& other) const { return !(*this == other); }

  // Size in points as an OLE font holds it (a currency value: points * 10000)
  // at `pixels_per_inch`, and back. Round trips for whole-pixel heights.
  int64_t SizeCy(int pixels_per_inch) const;
  static int HeightFromCy(int64_t size_cy, int pixels_per_inch);
  // Weight as an OLE font holds it: 700 bold, 400 regular. Bold from >= 600.
  int16_t Weight() const { return bold ? 700 : 400; }
  static bool BoldFromWeight(int16_t weight) { return weight >= 600; }
};

// One label of the form, as the form designer places it.
struct FormLabel {
  std::wstring name;
  std::wstring caption;
  int left = 0, top = 0, width = 0, height = 0;
  FontDesc font;
  bool parent_font = false;
};

// What a border style draws; every 8-bit value maps to one of these.
enum class FormBorder { None, Single, Sunken, Raised };
FormBorder BorderOf(uint8_t ax_border_style);

// The form as the product designs it: what a new form shows.
struct FormDesign {
  std::wstring class_name;  // the form class's name, which its window class takes
  std::wstring caption;
  int32_t width = 0, height = 0;
  uint32_t color = 0;  // form colour encoding
  int32_t pixels_per_inch = 96;
  FontDesc font;
  std::vector<FormLabel> labels;
};

// The properties the form applies at once, XX(type, Name, initial): each has a
// getter Name(), a setter SetName() that stores the value and then runs the
// Apply hook, and a Property value. `initial` is what a new form holds; it is
// evaluated in the constructor, where `design` is the form's design.
#define FRAMEWORK_ACTIVE_FORM_APPLIED(XX)          \
  XX(bool, Visible, true)                          \
  XX(bool, AutoScroll, false)                      \
  XX(bool, AutoSize, false)                        \
  XX(uint8_t, AxBorderStyle, afbSingle)            \
  XX(int32_t, BorderWidth, 0)                      \
  XX(std::wstring, Caption, design.caption)        \
  XX(uint32_t, Color, design.color)                \
  XX(FontDesc, Font, design.font)                  \
  XX(int32_t, PixelsPerInch, design.pixels_per_inch) \
  XX(bool, Scaled, true)                           \
  XX(uint8_t, PopupMode, pmNone)                   \
  XX(bool, DockSite, false)                        \
  XX(bool, DoubleBuffered, false)                  \
  XX(bool, ParentDoubleBuffered, false)            \
  XX(bool, UseDockManager, false)                  \
  XX(bool, Enabled, true)                          \
  XX(bool, AlignWithMargins, false)                \
  XX(bool, ParentCustomHint, true)

class ActiveForm {
 public:
  // Which setter ran, for the Apply hook.
  enum class Property {
#define FRAMEWORK_PROPERTY_NAME(T, Name, initial) Name,
    FRAMEWORK_ACTIVE_FORM_APPLIED(FRAMEWORK_PROPERTY_NAME)
#undef FRAMEWORK_PROPERTY_NAME
  };

  explicit ActiveForm(const FormDesign& design);
  virtual ~ActiveForm();
  ActiveForm(const ActiveForm&) = delete;
  ActiveForm& operator=(const ActiveForm&) = delete;

  // Runs after every setter with the property that changed.
  std::function<void(Property)> Apply;

  // The form's events. The window realisation raises them through the Notify
  // operations below; the framework raises OnCreate and OnDestroy.
  std::function<void()> OnActivate, OnClick, OnCreate, OnDblClick, OnDeactivate, OnDestroy,
      OnMouseEnter, OnMouseLeave, OnPaint;
  std::function<void(wchar_t& key)> OnKeyPress;

  const std::wstring& ClassName() const { return class_name_; }
  // The form's labels, in the order of its design.
  std::vector<FormLabel> Labels;

  // The form's window while the window realisation shows it, as an opaque
  // handle: the owner of the form's dialogs. Null on a terminal.
  void* NativeWindow = nullptr;

  // Stored values: kept, and nothing happens when they change.
  bool KeyPreview = false;
  uint8_t PrintScale = poProportional;
  bool DropTarget = false;
  std::wstring HelpFile;
  bool ScreenSnap = false;
  int32_t SnapBuffer = 10;

  // Values applied at once.
#define FRAMEWORK_DECLARE_APPLIED(T, Name, initial) \
  const T& Name() const { return Name##_; }         \
  void Set##Name(const T& value);
  FRAMEWORK_ACTIVE_FORM_APPLIED(FRAMEWORK_DECLARE_APPLIED)
#undef FRAMEWORK_DECLARE_APPLIED

  // Read-only state.
  bool Active() const { return active_; }
  bool AlignDisabled() const { return false; }  // the form never suspends alignment
  bool MouseInClient() const { return mouse_in_client_; }
  int32_t VisibleDockClientCount() const { return 0; }  // nothing docks in the form
  int32_t ExplicitLeft() const { return 0; }
  int32_t ExplicitTop() const { return 0; }
  int32_t ExplicitWidth() const { return width_; }
  int32_t ExplicitHeight() const { return height_; }
  int32_t Width() const { return width_; }
  int32_t Height() const { return height_; }
  // The host sizes the form to its site.
  void SetBounds(int32_t width, int32_t height);

  // The framework's steps: OnCreate while the form is being built, Initialize
  // once afterwards, Destroying once before the form goes away.
  void Create();
  virtual void Initialize() {}
  void Destroying();

  // Class ids of the form's property pages.
  virtual std::vector<std::wstring> ListPropertyPages() { return {}; }

  // The base part of an events-sink change: the first change in the form's
  // life that connects a sink raises OnCreate; every change is counted.
  void SinkChanged(bool connected);
  int SinkChanges() const { return sink_changes_; }

  // The window realisation reports what the user did.
  void NotifyActivated(bool active);
  void NotifyMouseInClient(bool inside);
  void NotifyClick() { Raise(OnClick); }
  void NotifyDblClick() { Raise(OnDblClick); }
  void NotifyPaint() { Raise(OnPaint); }
  // The key as the handlers left it.
  wchar_t NotifyKeyPress(wchar_t key);

 private:
  static void Raise(const std::function<void()>& event) {
    if (event) event();
  }

  std::wstring class_name_;
#define FRAMEWORK_APPLIED_FIELD(T, Name, initial) T Name##_;
  FRAMEWORK_ACTIVE_FORM_APPLIED(FRAMEWORK_APPLIED_FIELD)
#undef FRAMEWORK_APPLIED_FIELD
  int32_t width_, height_;
  bool active_ = false;
  bool mouse_in_client_ = false;
  int sink_changes_ = 0;
  bool destroyed_ = false;
};

}  // namespace framework::activex
