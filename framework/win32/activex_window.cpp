#include "framework/win32/activex_window.h"

#include <windowsx.h>

#include <algorithm>
#include <utility>

#include "platform/error.h"
#include "platform/ui.h"
#include "platform/win32/display.h"

namespace framework::activex {

namespace w32 = ::platform::win32;

COLORREF ScreenColor(uint32_t color, int part) {
  const uint32_t kind = color & 0xFF000000;
  if (kind == 0xFF000000 || kind == 0x80000000) return GetSysColor(static_cast<int>(color & 0xFF));
  return w32::DesignColoursGiveWay() ? GetSysColor(part) : static_cast<COLORREF>(color & 0x00FFFFFF);
}

void DrawForm(const ActiveForm& form, HDC dc, const RECT& bounds, UINT dpi) {
  const auto S = [dpi](int design) { return w32::Scaled(design, dpi); };
  const w32::UniqueGdiObject brush(CreateSolidBrush(ScreenColor(form.Color(), COLOR_BTNFACE)));
  FillRect(dc, &bounds, static_cast<HBRUSH>(brush.get()));

  RECT inside = bounds;
  switch (BorderOf(form.AxBorderStyle())) {
    case FormBorder::None:
      break;
    case FormBorder::Single:
      FrameRect(dc, &inside, GetSysColorBrush(COLOR_WINDOWFRAME));
      InflateRect(&inside, -1, -1);
      break;
    case FormBorder::Sunken:
      DrawEdge(dc, &inside, EDGE_SUNKEN, BF_RECT | BF_ADJUST);
      break;
    case FormBorder::Raised:
      DrawEdge(dc, &inside, EDGE_RAISED, BF_RECT | BF_ADJUST);
      break;
  }

  // The border width is room inside the border; the labels sit in what is left.
  const int room = S(std::max(0, form.BorderWidth()));
  InflateRect(&inside, -room, -room);

  // Clipped to the inside of the border, as the labels are children of the form.
  const int saved = SaveDC(dc);
  IntersectClipRect(dc, inside.left, inside.top, inside.right, inside.bottom);
  SetBkMode(dc, TRANSPARENT);
  for (const FormLabel& label : form.Labels) {
    const FontDesc& f = label.parent_font ? form.Font() : label.font;
    const w32::UniqueGdiObject font(CreateFontW(S(f.height), 0, 0, 0, f.bold ? FW_BOLD : FW_NORMAL, f.italic,
                                                f.underline, f.strikeout, f.charset, OUT_DEFAULT_PRECIS,
                                                CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE,
                                                f.name.c_str()));
    const HGDIOBJ before = SelectObject(dc, font.get());
    SetTextColor(dc, ScreenColor(f.color, COLOR_BTNTEXT));
    // A label sizes itself to its caption: the design's width is not a limit.
    RECT text{inside.left + S(label.left), inside.top + S(label.top), inside.left + S(label.left + label.width),
              inside.top + S(label.top + label.height)};
    DrawTextW(dc, label.caption.c_str(), static_cast<int>(label.caption.size()), &text,
              DT_LEFT | DT_TOP | DT_NOPREFIX | DT_SINGLELINE | DT_NOCLIP);
    SelectObject(dc, before);
  }
  RestoreDC(dc, saved);
}

FormWindow::FormWindow(ActiveForm& form) : form_(form) {
  form_.Apply = [this](ActiveForm::Property p) { Applied(p); };
}

FormWindow::~FormWindow() {
  form_.Apply = nullptr;
  Destroy();
}

void FormWindow::Create(HWND parent, const RECT& rect) {
  if (window_) {
    SetParent(window_.get(), parent);
    SetRect(rect);
    return;
  }
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.style = CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = Proc;
  wc.hInstance = w32::PlatformModule();
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.lpszClassName = form_.ClassName().c_str();
  if (!RegisterClassExW(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
    throw platform::SystemError(L"Cannot register the control's window class: " + w32::SystemMessage(GetLastError()));

  DWORD style = WS_CHILD | WS_CLIPCHILDREN | WS_CLIPSIBLINGS | WS_TABSTOP;
  if (form_.Visible()) style |= WS_VISIBLE;
  if (!form_.Enabled()) style |= WS_DISABLED;
  const HWND hwnd =
      CreateWindowExW(WS_EX_CONTROLPARENT, form_.ClassName().c_str(), form_.Caption().c_str(), style, rect.left, rect.top,
                      rect.right - rect.left, rect.bottom - rect.top, parent, nullptr, w32::PlatformModule(), this);
  if (!hwnd) throw platform::SystemError(L"Cannot create the control's window: " + w32::SystemMessage(GetLastError()));
  window_.reset(hwnd);
  form_.NativeWindow = hwnd;
  form_.SetBounds(rect.right - rect.left, rect.bottom - rect.top);
}

void FormWindow::Destroy() { window_.reset(); }

void FormWindow::SetRect(const RECT& rect) {
  form_.SetBounds(rect.right - rect.left, rect.bottom - rect.top);
  if (window_)
    SetWindowPos(window_.get(), nullptr, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top,
                 SWP_NOZORDER | SWP_NOACTIVATE);
}

void FormWindow::Applied(ActiveForm::Property property) {
  const HWND hwnd = window_.get();
  if (!hwnd) return;
  switch (property) {
    case ActiveForm::Property::Visible:
      ShowWindow(hwnd, form_.Visible() ? SW_SHOWNA : SW_HIDE);
      break;
    case ActiveForm::Property::Enabled:
      EnableWindow(hwnd, form_.Enabled());
      break;
    case ActiveForm::Property::Caption:
      SetWindowTextW(hwnd, form_.Caption().c_str());
      break;
    default:
      // Colour, border, font and the rest show at the next paint.
      InvalidateRect(hwnd, nullptr, TRUE);
      break;
  }
}

LRESULT CALLBACK FormWindow::Proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_NCCREATE)
    SetWindowLongPtrW(hwnd, GWLP_USERDATA,
                      reinterpret_cast<LONG_PTR>(reinterpret_cast<const CREATESTRUCTW*>(lp)->lpCreateParams));
  auto* self = reinterpret_cast<FormWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (!self) return DefWindowProcW(hwnd, msg, wp, lp);
  if (msg == WM_NCDESTROY) {
    // Gone, also when the container destroyed it with its own window.
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
    self->window_.release();
    self->form_.NativeWindow = nullptr;
  }
  // The container's code above us must not see a handler's exception.
  try {
    if (msg == WM_NCDESTROY) {
      self->form_.NotifyMouseInClient(false);
      return DefWindowProcW(hwnd, msg, wp, lp);
    }
    return self->OnMessage(hwnd, msg, wp, lp);
  } catch (const std::exception& e) {
    try {
      platform::ui::ShowException(e);
    } catch (...) {
      // no memory left even to say so
    }
  } catch (...) {
  }
  return msg == WM_NCDESTROY ? DefWindowProcW(hwnd, msg, wp, lp) : 0;
}

LRESULT FormWindow::OnMessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_ERASEBKGND:
      return 1;  // WM_PAINT draws the whole form
    case WM_PAINT: {
      PAINTSTRUCT ps;
      const HDC dc = BeginPaint(hwnd, &ps);
      RECT client;
      GetClientRect(hwnd, &client);
      DrawForm(form_, dc, client, w32::DpiOf(hwnd));
      // The keyboard's place is always in sight.
      if (GetFocus() == hwnd) {
        InflateRect(&client, -w32::Scaled(2, w32::DpiOf(hwnd)), -w32::Scaled(2, w32::DpiOf(hwnd)));
        SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
        SetBkColor(dc, ScreenColor(form_.Color(), COLOR_BTNFACE));
        DrawFocusRect(dc, &client);
      }
      EndPaint(hwnd, &ps);
      form_.NotifyPaint();
      return 0;
    }
    case WM_GETDLGCODE:
      return DLGC_WANTCHARS | DLGC_WANTARROWS;
    // A click is a press and a release inside the form; the press that
    // makes a double click starts none.
    case WM_LBUTTONDOWN:
      if (GetFocus() != hwnd) SetFocus(hwnd);
      SetCapture(hwnd);
      clicked_ = true;
      return 0;
    case WM_LBUTTONDBLCLK:
      SetCapture(hwnd);
      form_.NotifyDblClick();
      return 0;
    case WM_LBUTTONUP: {
      if (GetCapture() == hwnd) ReleaseCapture();
      const bool clicked = std::exchange(clicked_, false);
      RECT client;
      GetClientRect(hwnd, &client);
      if (clicked && PtInRect(&client, POINT{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)})) form_.NotifyClick();
      return 0;
    }
    case WM_MOUSEMOVE:
      if (!form_.MouseInClient()) {
        TRACKMOUSEEVENT track{sizeof track, TME_LEAVE, hwnd, 0};
        TrackMouseEvent(&track);
        form_.NotifyMouseInClient(true);
      }
      return 0;
    case WM_MOUSELEAVE:
      form_.NotifyMouseInClient(false);
      return 0;
    case WM_CHAR: {
      // The form goes on with the key as the handlers left it; none when they
      // swallowed it.
      const wchar_t key = form_.NotifyKeyPress(static_cast<wchar_t>(wp));
      if (key == 0) return 0;
      return DefWindowProcW(hwnd, msg, key, lp);
    }
    case WM_SETFOCUS:
      InvalidateRect(hwnd, nullptr, FALSE);
      if (OnFocus) OnFocus();
      form_.NotifyActivated(true);
      return 0;
    case WM_KILLFOCUS:
      InvalidateRect(hwnd, nullptr, FALSE);
      form_.NotifyActivated(false);
      return 0;
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

}  // namespace framework::activex
