#pragma once
// An ActiveX form as a real child window of its container: the form drawn in
// its colour, border and caption label, its changes applied at once, and the
// user's clicks, keys, mouse and focus reported to the form as its events.
#include <windows.h>

#include <functional>

#include "framework/active_form.h"
#include "platform/win32/handles.h"

namespace framework::activex {

// Draws `form` (background, border, labels) into `bounds` of `dc`, its
// design's lengths and fonts scaled from 96 to `dpi`.
void DrawForm(const ActiveForm& form, HDC dc, const RECT& bounds, UINT dpi);

// A colour as the form holds it (0xFF000000 or 0x80000000 plus a system
// colour index, else 0x00BBGGRR) as the screen shows it; the system colour
// `part` where the user's colours leave no room for the form's own.
COLORREF ScreenColor(uint32_t color, int part);

class FormWindow {
 public:
  // Follows the form's setters from now on.
  explicit FormWindow(ActiveForm& form);
  ~FormWindow();
  FormWindow(const FormWindow&) = delete;
  FormWindow& operator=(const FormWindow&) = delete;

  // Runs when the window takes the focus, before the form hears of it.
  std::function<void()> OnFocus;

  // A child of `parent` at `rect` (the parent's client coordinates). Throws
  // SystemError when the window cannot be made.
  void Create(HWND parent, const RECT& rect);
  void Destroy();
  void SetRect(const RECT& rect);
  HWND Handle() const { return window_.get(); }

 private:
  static LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
  LRESULT OnMessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
  void Applied(ActiveForm::Property property);

  ActiveForm& form_;
  platform::win32::UniqueWindow window_;
  bool clicked_ = false;  // a press inside the form waits for its release
};

}  // namespace framework::activex
