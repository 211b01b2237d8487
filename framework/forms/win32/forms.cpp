// Forms and controls as real windows. A form is a top-level window of its own
// class (the form's class name); panels are plain child windows of ours; the
// rest are the system's controls. Buttons are drawn by us: bitmap glyph left
// of a bold caption.
#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <map>
#include <set>

#include "platform/command_line.h"
#include "platform/error.h"
#include "platform/fs.h"
#include "platform/loop.h"
#include "framework/forms/forms.h"
#include "platform/win32/display.h"
#include "platform/win32/handles.h"
#include "platform/win32/loop_win32.h"
#include "framework/forms/win32/memo.h"

namespace framework::forms {

namespace w32 = ::platform::win32;

namespace {

const wchar_t kPanelClass[] = L"VornalPanel";
// Child ids start above the dialog manager's IDOK and IDCANCEL.
constexpr int kFirstControlId = 100;
// Between a labelled edit and its label.
constexpr int kLabelSpacing = 3;

Form* g_main_form = nullptr;

// A colour of the design on the screen; the system colour of its part
// (`part`) where the user's colours leave no room for it.
COLORREF ToColorRef(uint32_t color, int part) {
  if (color & 0xFF000000) return GetSysColor(static_cast<int>(color & 0xFF));
  return w32::DesignColoursGiveWay() ? GetSysColor(part) : static_cast<COLORREF>(color);
}

std::wstring WindowText(HWND hwnd) {
  std::wstring text(GetWindowTextLengthW(hwnd) + 1, L'\0');
  text.resize(GetWindowTextW(hwnd, text.data(), static_cast<int>(text.size())));
  return text;
}

bool IsContainer(Kind kind) { return kind == Kind::Panel || kind == Kind::GroupBox; }
bool IsFocusable(const Control& c) {
  return c.tab_order >= 0 && (c.kind == Kind::Edit || c.kind == Kind::Memo || c.kind == Kind::Button);
}

// The 32-bit pixels `from` (width w, height h) at `to_w` x `to_h`: each pixel
// the average of what it covers, so that a glyph drawn at 96 DPI keeps its
// shapes at any scale instead of doubling some rows of pixels and not others.
std::vector<uint32_t> Resampled(const uint32_t* from, int w, int h, int to_w, int to_h) {
  std::vector<uint32_t> to(static_cast<size_t>(to_w) * to_h);
  for (int y = 0; y < to_h; ++y) {
    const double y0 = static_cast<double>(y) * h / to_h, y1 = static_cast<double>(y + 1) * h / to_h;
    for (int x = 0; x < to_w; ++x) {
      const double x0 = static_cast<double>(x) * w / to_w, x1 = static_cast<double>(x + 1) * w / to_w;
      double sum[3] = {}, area = 0;
      for (int sy = static_cast<int>(y0); sy < h && sy < y1; ++sy) {
        const double cover_y = std::min<double>(sy + 1, y1) - std::max<double>(sy, y0);
        for (int sx = static_cast<int>(x0); sx < w && sx < x1; ++sx) {
          const double cover = cover_y * (std::min<double>(sx + 1, x1) - std::max<double>(sx, x0));
          const uint32_t p = from[static_cast<size_t>(sy) * w + sx];
          for (int c = 0; c < 3; ++c) sum[c] += cover * ((p >> (8 * c)) & 0xFF);
          area += cover;
        }
      }
      uint32_t pixel = 0;
      for (int c = 0; c < 3; ++c) pixel |= static_cast<uint32_t>(sum[c] / area + 0.5) << (8 * c);
      to[static_cast<size_t>(y) * to_w + x] = pixel;
    }
  }
  return to;
}

// A bitmap resource with its bottom-left pixel's colour made the button face,
// as a form designer's glyphs are drawn, at the size of `dpi`.
w32::UniqueGdiObject LoadGlyph(int resource, UINT dpi) {
  const w32::UniqueGdiObject loaded(
      LoadImageW(w32::PlatformModule(), MAKEINTRESOURCEW(resource), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
  BITMAP info;
  if (!loaded || !GetObjectW(loaded.get(), sizeof info, &info)) return {};
  BITMAPINFO format{};
  format.bmiHeader.biSize = sizeof format.bmiHeader;
  const int width = w32::Scaled(info.bmWidth, dpi), height = w32::Scaled(info.bmHeight, dpi);
  format.bmiHeader.biWidth = width;
  format.bmiHeader.biHeight = -height;  // top-down
  format.bmiHeader.biPlanes = 1;
  format.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  w32::UniqueGdiObject glyph(CreateDIBSection(nullptr, &format, DIB_RGB_COLORS, &bits, nullptr, 0));
  if (!glyph) return {};
  // The design's pixels, 32 bits each, top-down.
  std::vector<uint32_t> pixels(static_cast<size_t>(info.bmWidth) * info.bmHeight);
  BITMAPINFO design = format;
  design.bmiHeader.biWidth = info.bmWidth;
  design.bmiHeader.biHeight = -info.bmHeight;
  const HDC screen = GetDC(nullptr);
  const int rows = GetDIBits(screen, static_cast<HBITMAP>(loaded.get()), 0, info.bmHeight, pixels.data(), &design,
                             DIB_RGB_COLORS);
  ReleaseDC(nullptr, screen);
  if (rows != info.bmHeight) return {};
  const uint32_t transparent = pixels[pixels.size() - info.bmWidth] & 0xFFFFFF;
  const COLORREF face = GetSysColor(COLOR_BTNFACE);
  const uint32_t face_pixel = (GetRValue(face) << 16) | (GetGValue(face) << 8) | GetBValue(face);
  for (uint32_t& pixel : pixels)
    if ((pixel & 0xFFFFFF) == transparent) pixel = face_pixel;
  const std::vector<uint32_t> scaled = Resampled(pixels.data(), info.bmWidth, info.bmHeight, width, height);
  GdiFlush();
  std::copy(scaled.begin(), scaled.end(), static_cast<uint32_t*>(bits));
  return glyph;
}

LRESULT CALLBACK FormProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
LRESULT CALLBACK PanelProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
LRESULT CALLBACK ChildSubclassProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, UINT_PTR, DWORD_PTR data);

void RegisterWindowClass(const wchar_t* name, WNDPROC proc) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = proc;
  wc.hInstance = w32::PlatformModule();
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.lpszClassName = name;
  // A class registered before (another form of the same class) is reused.
  if (!RegisterClassExW(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
    throw platform::SystemError(std::wstring(L"Cannot register the window class ") + name + L": " +
                      platform::ErrorText(GetLastError()));
}

}  // namespace

struct Control::Peer {
  Control& control;
  int id;
  HWND hwnd = nullptr;  // a child of the form window, destroyed with it
  HWND label = nullptr;  // a labelled edit's label, left of it
  w32::UniqueGdiObject glyph;
  w32::UniqueGdiObject brush;  // the control's own background colour

  Peer(Control& c, int control_id) : control(c), id(control_id) {}
  static std::wstring& TextOf(Control& c) { return c.text_; }
  // A line at the end of a memo; kept as text while it has no window.
  static void AppendLine(Control& c, const std::wstring& line) {
    if (c.peer && c.peer->hwnd)
      win32::MemoAppendLine(c.peer->hwnd, line);
    else
      c.text_ += line + L"\r\n";
  }
};

struct Form::Peer {
  Form& form;
  HWND hwnd = nullptr;
  w32::UniqueGdiObject font, bold_font, brush;
  std::vector<std::unique_ptr<Control::Peer>> controls;
  HWND saved_focus = nullptr;
  bool modal = false;
  bool modal_done = false;
  UINT dpi = w32::kDesignDpi;  // the design's lengths are scaled to it

  explicit Peer(Form& f) : form(f) {}
  ~Peer() { Destroy(); }

  int S(int design) const { return w32::Scaled(design, dpi); }
  void Create(HWND owner);
  void MakeFonts();
  void RefreshColors();
  void ApplyDpi(UINT new_dpi, const RECT* suggested);
  void CreateControl(Control& c);
  void Layout();
  void OrderTabs();
  void FocusFirst();
  void Destroy();
  Control::Peer* ControlOf(HWND child) const;
  HBRUSH ColorFor(HWND child, HDC dc) const;
  void DrawButton(const DRAWITEMSTRUCT& item) const;
  bool Handle(UINT msg, WPARAM wp, LPARAM lp, LRESULT& result);
};

namespace {

Form::Peer* FormPeerOf(HWND form_window) {
  return reinterpret_cast<Form::Peer*>(GetWindowLongPtrW(form_window, GWLP_USERDATA));
}

// Children of panels and group boxes report to the form, which handles them all.
bool ForwardToForm(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, LRESULT& result) {
  switch (msg) {
    case WM_COMMAND:
    case WM_DRAWITEM:
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORBTN:
      result = SendMessageW(GetAncestor(hwnd, GA_ROOT), msg, wp, lp);
      return true;
    case WM_ERASEBKGND: {
      // Containers take the form's colour.
      Form::Peer* form = FormPeerOf(GetAncestor(hwnd, GA_ROOT));
      if (!form) return false;
      RECT r;
      GetClientRect(hwnd, &r);
      FillRect(reinterpret_cast<HDC>(wp), &r, static_cast<HBRUSH>(form->brush.get()));
      result = 1;
      return true;
    }
  }
  return false;
}

LRESULT CALLBACK PanelProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  LRESULT result = 0;
  if (ForwardToForm(hwnd, msg, wp, lp, result)) return result;
  return DefWindowProcW(hwnd, msg, wp, lp);
}

LRESULT CALLBACK ChildSubclassProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, UINT_PTR, DWORD_PTR data) {
  const auto& control = *reinterpret_cast<const Control*>(data);
  if (control.kind == Kind::GroupBox) {
    // The box erases its inside in the form's colour: a form clips its
    // children and paints nothing under them.
    LRESULT result = 0;
    if (ForwardToForm(hwnd, msg, wp, lp, result)) return result;
  }
  return DefSubclassProc(hwnd, msg, wp, lp);
}

LRESULT CALLBACK FormProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_NCCREATE) {
    auto* create = reinterpret_cast<const CREATESTRUCTW*>(lp);
    auto* peer = static_cast<Form::Peer*>(create->lpCreateParams);
    peer->hwnd = hwnd;
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(peer));
  }
  Form::Peer* peer = FormPeerOf(hwnd);
  if (!peer) return DefWindowProcW(hwnd, msg, wp, lp);
  // A handler's exception stops here: the system's code above us must not see it.
  try {
    LRESULT result = 0;
    if (peer->Handle(msg, wp, lp, result)) return result;
  } catch (const std::exception& e) {
    ShowException(e);
    return 0;
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

}  // namespace

void Form::Peer::Create(HWND owner) {
  RegisterWindowClass(kPanelClass, PanelProc);
  RegisterWindowClass(win32::kMemoClass, win32::MemoProc);
  RegisterWindowClass(form.class_name.c_str(), FormProc);

  DWORD style = WS_CLIPCHILDREN;
  DWORD ex_style = WS_EX_CONTROLPARENT;
  switch (form.border_style) {
    case BorderStyle::Sizeable:
      style |= WS_OVERLAPPEDWINDOW;
      break;
    case BorderStyle::Single:
      style |= WS_CAPTION | WS_SYSMENU;
      break;
    case BorderStyle::Dialog:
      style |= WS_CAPTION | WS_DLGFRAME;
      ex_style |= WS_EX_DLGMODALFRAME;
      break;
  }
  // The system DPI, or the owner's monitor's; the window's own once it is made.
  dpi = w32::DpiOf(owner);
  RECT frame{0, 0, S(form.client_width), S(form.client_height)};
  w32::AdjustFrame(frame, style, ex_style, dpi);
  const int width = frame.right - frame.left, height = frame.bottom - frame.top;

  RECT area;
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
  RECT around = area;
  if (form.position == Position::OwnerCenter && owner) GetWindowRect(owner, &around);
  const int x = std::max<int>(area.left, around.left + (around.right - around.left - width) / 2);
  const int y = std::max<int>(area.top, around.top + (around.bottom - around.top - height) / 2);

  MakeFonts();
  brush.reset(CreateSolidBrush(ToColorRef(form.color, COLOR_BTNFACE)));

  CreateWindowExW(ex_style, form.class_name.c_str(), form.caption.c_str(), style, x, y, width, height, owner,
                  nullptr, w32::PlatformModule(), this);
  if (!hwnd)
    throw platform::SystemError(L"Cannot create the window " + form.name + L": " + platform::ErrorText(GetLastError()));
  SendMessageW(hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(font.get()), FALSE);
  for (const auto& c : form.Controls()) CreateControl(*c);
  if (const UINT own = w32::DpiOf(hwnd); own != dpi) ApplyDpi(own, nullptr);
  Layout();
  OrderTabs();
}

void Form::Peer::MakeFonts() {
  const auto make = [&](int weight) {
    return CreateFontW(-S(form.font.height), 0, 0, 0, weight, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                       CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, form.font.name.c_str());
  };
  font.reset(make(form.font.bold ? FW_BOLD : FW_NORMAL));
  bold_font.reset(make(FW_BOLD));
}

// A new theme or new system colours: brushes and glyphs made again.
void Form::Peer::RefreshColors() {
  brush.reset(CreateSolidBrush(ToColorRef(form.color, COLOR_BTNFACE)));
  for (const auto& c : controls) {
    if (c->brush) c->brush.reset(CreateSolidBrush(ToColorRef(c->control.color, COLOR_BTNFACE)));
    if (c->glyph) c->glyph = LoadGlyph(c->control.glyph, dpi);
  }
  RedrawWindow(hwnd, nullptr, nullptr, RDW_ERASE | RDW_INVALIDATE | RDW_ALLCHILDREN);
}

// The window moved to a monitor of another scale (WM_DPICHANGED), or was
// made at one its owner did not have: fonts, glyphs and the layout follow.
void Form::Peer::ApplyDpi(UINT new_dpi, const RECT* suggested) {
  dpi = new_dpi;
  MakeFonts();
  SendMessageW(hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(font.get()), FALSE);
  for (const auto& c : controls) {
    SendMessageW(c->hwnd, WM_SETFONT, reinterpret_cast<WPARAM>((c->control.bold ? bold_font : font).get()), TRUE);
    if (c->label) SendMessageW(c->label, WM_SETFONT, reinterpret_cast<WPARAM>(font.get()), TRUE);
    if (c->glyph) c->glyph = LoadGlyph(c->control.glyph, dpi);
  }
  RECT frame{0, 0, S(form.client_width), S(form.client_height)};
  if (suggested) {
    frame = *suggested;
  } else {
    w32::AdjustFrame(frame, static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_STYLE)),
                     static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_EXSTYLE)), dpi);
    RECT now;
    GetWindowRect(hwnd, &now);
    OffsetRect(&frame, now.left - frame.left, now.top - frame.top);
  }
  SetWindowPos(hwnd, nullptr, frame.left, frame.top, frame.right - frame.left, frame.bottom - frame.top,
               SWP_NOZORDER | SWP_NOACTIVATE);
  Layout();
}

void Form::Peer::CreateControl(Control& c) {
  const HWND parent = c.parent && c.parent->peer ? c.parent->peer->hwnd : hwnd;
  const wchar_t* window_class = L"STATIC";
  DWORD style = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS;
  DWORD ex_style = 0;
  std::wstring text = c.caption;
  switch (c.kind) {
    case Kind::Panel:
      window_class = kPanelClass;
      ex_style = WS_EX_CONTROLPARENT;
      text.clear();
      break;
    case Kind::GroupBox:
      window_class = L"BUTTON";
      style |= BS_GROUPBOX | WS_CLIPCHILDREN;
      ex_style = WS_EX_CONTROLPARENT;
      break;
    case Kind::Label:
      style |= SS_NOPREFIX | (c.center_text ? SS_CENTER : SS_LEFT);
      break;
    case Kind::Edit:
      window_class = L"EDIT";
      style |= ES_AUTOHSCROLL | (c.read_only ? ES_READONLY : 0);
      ex_style = WS_EX_CLIENTEDGE;
      if (!Control::Peer::TextOf(c).empty()) text = Control::Peer::TextOf(c);
      break;
    case Kind::Memo:
      // Read-only by nature; only the vertical scroll bar is offered.
      window_class = win32::kMemoClass;
      style |= c.vertical_scroll ? WS_VSCROLL : 0;
      ex_style = WS_EX_CLIENTEDGE;
      text.clear();
      break;
    case Kind::Button:
      window_class = L"BUTTON";
      style |= BS_OWNERDRAW;
      break;
  }
  if (IsFocusable(c)) style |= WS_TABSTOP;

  auto peer = std::make_unique<Control::Peer>(c, kFirstControlId + static_cast<int>(controls.size()));
  peer->hwnd = CreateWindowExW(ex_style, window_class, text.c_str(), style, S(c.left), S(c.top), S(c.width),
                               S(c.height), parent, reinterpret_cast<HMENU>(INT_PTR{peer->id}),
                               w32::PlatformModule(), nullptr);
  if (!peer->hwnd)
    throw platform::SystemError(L"Cannot create the control " + c.name + L": " + platform::ErrorText(GetLastError()));
  SendMessageW(peer->hwnd, WM_SETFONT, reinterpret_cast<WPARAM>((c.bold ? bold_font : font).get()), FALSE);
  if (c.kind == Kind::Memo && !Control::Peer::TextOf(c).empty())
    win32::MemoSetText(peer->hwnd, Control::Peer::TextOf(c));
  if (c.kind == Kind::Edit && !c.label.empty()) {
    peer->label = CreateWindowExW(0, L"STATIC", c.label.c_str(),
                                  WS_CHILD | WS_VISIBLE | SS_NOPREFIX | SS_RIGHT | SS_CENTERIMAGE, 0, S(c.top),
                                  std::max(0, S(c.left - kLabelSpacing)), S(c.height), parent, nullptr,
                                  w32::PlatformModule(), nullptr);
    if (!peer->label)
      throw platform::SystemError(L"Cannot create the label of " + c.name + L": " +
                                  platform::ErrorText(GetLastError()));
    SendMessageW(peer->label, WM_SETFONT, reinterpret_cast<WPARAM>(font.get()), FALSE);
  }
  if (c.kind == Kind::GroupBox)
    SetWindowSubclass(peer->hwnd, ChildSubclassProc, 1, reinterpret_cast<DWORD_PTR>(&c));
  if (c.color != clDefault) peer->brush.reset(CreateSolidBrush(ToColorRef(c.color, COLOR_BTNFACE)));
  if (c.kind == Kind::Button && c.glyph) peer->glyph = LoadGlyph(c.glyph, dpi);
  c.peer = peer.get();
  controls.push_back(std::move(peer));
}

void Form::Peer::Layout() {
  if (!hwnd || controls.size() != form.Controls().size()) return;  // still being built
  RECT client;
  GetClientRect(hwnd, &client);
  std::map<const Control*, RECT> placed;  // in the parent's client coordinates
  auto size_now = [&](const Control* parent) -> SIZE {
    if (!parent) return {client.right, client.bottom};
    const RECT& r = placed[parent];
    return {r.right - r.left, r.bottom - r.top};
  };

  std::vector<const Control*> parents{nullptr};
  for (const auto& c : form.Controls()) parents.push_back(c.get());
  for (const Control* parent : parents) {
    std::vector<const Control*> children;
    for (const auto& c : form.Controls())
      if (c->parent == parent) children.push_back(c.get());
    if (children.empty()) continue;
    const SIZE now = size_now(parent);
    const SIZE design = parent ? SIZE{S(parent->width), S(parent->height)}
                               : SIZE{S(form.client_width), S(form.client_height)};
    RECT free{0, 0, now.cx, now.cy};

    // Top-aligned controls stack down from the top in their design order,
    // bottom-aligned ones up from the bottom, and a client-aligned one fills the rest.
    std::stable_sort(children.begin(), children.end(),
                     [](const Control* a, const Control* b) { return a->top < b->top; });
    for (const Control* c : children)
      if (c->align == Align::Top) {
        placed[c] = {free.left, free.top, free.right, free.top + S(c->height)};
        free.top += S(c->height);
      }
    for (auto it = children.rbegin(); it != children.rend(); ++it)
      if ((*it)->align == Align::Bottom) {
        placed[*it] = {free.left, free.bottom - S((*it)->height), free.right, free.bottom};
        free.bottom -= S((*it)->height);
      }
    for (const Control* c : children) {
      if (c->align == Align::Client) {
        placed[c] = free;
      } else if (c->align == Align::None) {
        const int dw = now.cx - design.cx, dh = now.cy - design.cy;
        int x = S(c->left), y = S(c->top), w = S(c->width), h = S(c->height);
        if (c->anchors & akRight) (c->anchors & akLeft) ? w += dw : x += dw;
        if (c->anchors & akBottom) (c->anchors & akTop) ? h += dh : y += dh;
        placed[c] = {x, y, x + w, y + h};
      }
    }
  }
  for (const auto& peer : controls) {
    const RECT& r = placed[&peer->control];
    MoveWindow(peer->hwnd, r.left, r.top, r.right - r.left, r.bottom - r.top, TRUE);
    // The label fills the room left of its edit, its text against the edit.
    if (peer->label)
      MoveWindow(peer->label, 0, r.top, std::max(0, static_cast<int>(r.left) - S(kLabelSpacing)), r.bottom - r.top,
                 TRUE);
  }
}

namespace {

// A parent's children in tab order; those outside it come last.
std::vector<Control*> InTabOrder(const Form& form, const Control* parent) {
  std::vector<Control*> children;
  for (const auto& c : form.Controls())
    if (c->parent == parent) children.push_back(c.get());
  std::stable_sort(children.begin(), children.end(), [](const Control* a, const Control* b) {
    return (a->tab_order < 0 ? INT_MAX : a->tab_order) < (b->tab_order < 0 ? INT_MAX : b->tab_order);
  });
  return children;
}

Control* FirstTabStop(const Form& form, const Control* parent) {
  for (Control* c : InTabOrder(form, parent)) {
    if (IsFocusable(*c)) return c;
    if (IsContainer(c->kind))
      if (Control* inner = FirstTabStop(form, c)) return inner;
  }
  return nullptr;
}

}  // namespace

void Form::Peer::OrderTabs() {
  // The dialog manager tabs through siblings in Z-order.
  std::vector<const Control*> parents{nullptr};
  for (const auto& c : form.Controls()) parents.push_back(c.get());
  for (const Control* parent : parents) {
    HWND previous = HWND_TOP;
    for (Control* c : InTabOrder(form, parent)) {
      SetWindowPos(c->peer->hwnd, previous, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
      previous = c->peer->hwnd;
    }
  }
}

void Form::Peer::FocusFirst() {
  if (Control* first = FirstTabStop(form, nullptr)) ::SetFocus(first->peer->hwnd);
}

void Form::Peer::Destroy() {
  if (hwnd) DestroyWindow(hwnd);
}

Control::Peer* Form::Peer::ControlOf(HWND child) const {
  const int id = GetDlgCtrlID(child) - kFirstControlId;
  if (id < 0 || id >= static_cast<int>(controls.size()) || controls[id]->hwnd != child) return nullptr;
  return controls[id].get();
}

HBRUSH Form::Peer::ColorFor(HWND child, HDC dc) const {
  const Control::Peer* c = ControlOf(child);
  // Where the user's colours rule, text on the face is the face's own pair.
  const bool edit = c && c->control.kind == Kind::Edit;
  SetTextColor(dc, GetSysColor(!edit && w32::DesignColoursGiveWay() ? COLOR_BTNTEXT : COLOR_WINDOWTEXT));
  if (c && c->brush) {
    SetBkColor(dc, ToColorRef(c->control.color, COLOR_BTNFACE));
    return static_cast<HBRUSH>(c->brush.get());
  }
  if (edit) {
    // Read-only fields too keep the window colour.
    SetBkColor(dc, GetSysColor(COLOR_WINDOW));
    return GetSysColorBrush(COLOR_WINDOW);
  }
  SetBkColor(dc, ToColorRef(form.color, COLOR_BTNFACE));
  return static_cast<HBRUSH>(brush.get());
}

void Form::Peer::DrawButton(const DRAWITEMSTRUCT& item) const {
  const Control::Peer* c = ControlOf(item.hwndItem);
  if (!c) return;
  const HDC dc = item.hDC;
  RECT r = item.rcItem;
  const bool pressed = item.itemState & ODS_SELECTED;
  DrawFrameControl(dc, &r, DFC_BUTTON, DFCS_BUTTONPUSH | (pressed ? DFCS_PUSHED : 0));

  const std::wstring& caption = c->control.caption;
  const HGDIOBJ old_font = SelectObject(dc, (c->control.bold ? bold_font : font).get());
  SIZE text{};
  GetTextExtentPoint32W(dc, caption.c_str(), static_cast<int>(caption.size()), &text);
  BITMAP glyph{};
  if (c->glyph) GetObjectW(c->glyph.get(), sizeof glyph, &glyph);
  const int gap = c->glyph && !caption.empty() ? S(4) : 0;
  const int shift = pressed ? 1 : 0;
  const int left = r.left + (r.right - r.left - glyph.bmWidth - gap - text.cx) / 2 + shift;
  const int middle = (r.top + r.bottom) / 2 + shift;

  if (c->glyph) {
    const HDC memory = CreateCompatibleDC(dc);
    const HGDIOBJ old_bitmap = SelectObject(memory, c->glyph.get());
    BitBlt(dc, left, middle - glyph.bmHeight / 2, glyph.bmWidth, glyph.bmHeight, memory, 0, 0, SRCCOPY);
    SelectObject(memory, old_bitmap);
    DeleteDC(memory);
  }
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, GetSysColor((item.itemState & ODS_DISABLED) ? COLOR_GRAYTEXT : COLOR_BTNTEXT));
  TextOutW(dc, left + glyph.bmWidth + gap, middle - text.cy / 2, caption.c_str(), static_cast<int>(caption.size()));
  SelectObject(dc, old_font);
  // The focus shows whether the keyboard was used yet or not.
  if (item.itemState & ODS_FOCUS) {
    InflateRect(&r, -S(4), -S(4));
    DrawFocusRect(dc, &r);
  }
}

bool Form::Peer::Handle(UINT msg, WPARAM wp, LPARAM lp, LRESULT& result) {
  switch (msg) {
    case WM_COMMAND:
      if (HIWORD(wp) == BN_CLICKED && lp) {
        const Control::Peer* c = ControlOf(reinterpret_cast<HWND>(lp));
        if (c && c->control.OnClick) c->control.OnClick();
      }
      return true;
    case WM_CLOSE:
      form.Close();
      return true;
    case WM_QUERYENDSESSION:
      // Nothing to ask: what the program holds is saved as it closes.
      result = TRUE;
      return true;
    case WM_ENDSESSION:
      // The system may end the process as soon as every window has returned
      // (learn.microsoft.com/windows/win32/shutdown/wm-endsession): the main
      // form closes now, its OnClose included, whatever modal loop is open.
      // So does the Restart Manager's request (ENDSESSION_CLOSEAPP), when an
      // installer must replace the program's files and starts it again after.
      if (wp && &form == g_main_form) form.Close();
      return true;
    case WM_SIZE:
      Layout();
      return true;
    case WM_DPICHANGED:
      ApplyDpi(HIWORD(wp), reinterpret_cast<const RECT*>(lp));
      return true;
    case WM_SETTINGCHANGE:
      if (wp != SPI_SETHIGHCONTRAST) return false;
      RefreshColors();
      return false;
    case WM_SYSCOLORCHANGE:
    case WM_THEMECHANGED:
      RefreshColors();
      return false;
    case WM_ERASEBKGND: {
      RECT r;
      GetClientRect(hwnd, &r);
      FillRect(reinterpret_cast<HDC>(wp), &r, static_cast<HBRUSH>(brush.get()));
      result = 1;
      return true;
    }
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORBTN:
      result = reinterpret_cast<LRESULT>(ColorFor(reinterpret_cast<HWND>(lp), reinterpret_cast<HDC>(wp)));
      return true;
    case WM_DRAWITEM:
      DrawButton(*reinterpret_cast<const DRAWITEMSTRUCT*>(lp));
      result = TRUE;
      return true;
    case WM_ACTIVATE:
      // The focus comes back to the control that had it.
      if (LOWORD(wp) == WA_INACTIVE) {
        const HWND focus = GetFocus();
        if (focus && IsChild(hwnd, focus)) saved_focus = focus;
        return false;
      }
      if (saved_focus && IsWindow(saved_focus)) {
        ::SetFocus(saved_focus);
        return true;
      }
      return false;
    case WM_DESTROY:
      // The texts outlive the windows.
      for (const auto& c : controls) {
        if (c->control.kind == Kind::Edit) Control::Peer::TextOf(c->control) = WindowText(c->hwnd);
        if (c->control.kind == Kind::Memo) Control::Peer::TextOf(c->control) = win32::MemoText(c->hwnd);
        RemoveWindowSubclass(c->hwnd, ChildSubclassProc, 1);
      }
      return false;
    case WM_NCDESTROY:
      for (const auto& c : controls) c->control.peer = nullptr;
      controls.clear();
      SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
      hwnd = nullptr;
      saved_focus = nullptr;
      return false;
  }
  return false;
}

std::wstring Control::Text() const {
  if (peer && peer->hwnd) return kind == Kind::Memo ? win32::MemoText(peer->hwnd) : WindowText(peer->hwnd);
  return kind == Kind::Edit && text_.empty() ? caption : text_;
}

void Control::SetText(const std::wstring& text) {
  text_ = text;
  if (!peer || !peer->hwnd) return;
  if (kind == Kind::Memo)
    win32::MemoSetText(peer->hwnd, text);
  else
    SetWindowTextW(peer->hwnd, text.c_str());
}

void Control::SetFocus() {
  if (peer && peer->hwnd) ::SetFocus(peer->hwnd);
}

void Control::AppendLine(const platform::SystemText& line) { Peer::AppendLine(*this, line.Wide()); }

void Control::AppendNotice(const std::wstring& text) {
  // A program started without one has no standard error: then only the memo.
  platform::WriteText(stderr, text + L"\n");
  Peer::AppendLine(*this, text);
}

Form::Form(std::wstring form_name, std::wstring window_class)
    : name(std::move(form_name)), class_name(std::move(window_class)) {}

Form::~Form() {
  // The window goes while the controls it reads on its way out still exist.
  if (peer) peer->Destroy();
  if (g_main_form == this) g_main_form = nullptr;
}

void Form::Show() {
  if (!peer) peer = std::make_unique<Peer>(*this);
  if (!peer->hwnd) {
    peer->Create(owner && owner->peer ? owner->peer->hwnd : nullptr);
    if (OnShow) OnShow();
  }
  ShowWindow(peer->hwnd, SW_SHOW);
  SetForegroundWindow(peer->hwnd);
  peer->FocusFirst();
}

void Form::ShowModal() {
  if (!peer) peer = std::make_unique<Peer>(*this);
  // A native owner may be a child window (a control in its container): the
  // top-level window around it is the one that waits.
  HWND owner_window = owner && owner->peer ? owner->peer->hwnd
                      : this->owner_window ? GetAncestor(static_cast<HWND>(this->owner_window), GA_ROOT)
                                           : GetActiveWindow();
  peer->Create(owner_window);
  if (OnShow) OnShow();
  // The owner takes no input while the form is up.
  const bool disable_owner = owner_window && IsWindowEnabled(owner_window);
  if (disable_owner) EnableWindow(owner_window, FALSE);
  peer->modal = true;
  peer->modal_done = false;
  ShowWindow(peer->hwnd, SW_SHOW);
  SetForegroundWindow(peer->hwnd);
  peer->FocusFirst();
  platform::EventLoop::Current().Run();
  peer->modal = false;
  // Enabled again before the form goes, so that the owner is activated.
  if (disable_owner) {
    EnableWindow(owner_window, TRUE);
    SetActiveWindow(owner_window);
  }
  peer->Destroy();
  if (OnClose) OnClose();
}

void Form::Close() {
  if (!peer || !peer->hwnd) return;
  if (peer->modal) {
    if (!peer->modal_done) platform::EventLoop::Current().Quit();
    peer->modal_done = true;
    return;
  }
  peer->Destroy();
  if (OnClose) OnClose();
  // Ends every loop, modal forms' and message boxes' included.
  if (this == g_main_form) PostQuitMessage(0);
}

bool Form::Visible() const { return peer && peer->hwnd && IsWindowVisible(peer->hwnd); }

void RunApplication(Form& main_form) {
  g_main_form = &main_form;
  // An installer that closes the program through the Restart Manager starts it
  // again when it is done (if it ran a minute or more); a crash, a hang or a
  // restart of the computer does not (where the logon entry, if any, starts
  // it: two would meet at the single-instance lock). Without arguments.
  // (learn.microsoft.com/windows/win32/api/winbase/nf-winbase-registerapplicationrestart)
  RegisterApplicationRestart(nullptr, RESTART_NO_CRASH | RESTART_NO_HANG | RESTART_NO_REBOOT);
  main_form.Show();
  if (main_form.Visible()) platform::EventLoop::Current().Run();
  g_main_form = nullptr;
  // The loop may have ended otherwise (a WM_QUIT of someone else's).
  main_form.Close();
  // The quit that ended the loop ends no later one.
  MSG quit;
  PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE);
}

void ShowInfoBox(const std::wstring& text) {
  // Task-modal: every window of the thread waits, and the box's own loop
  // keeps serving sockets.
  MessageBoxW(nullptr, text.c_str(), L"Information", MB_OK | MB_ICONINFORMATION | MB_TASKMODAL);
}

void ShowErrorBox(const std::wstring& caption, const std::wstring& text) {
  MessageBoxW(nullptr, text.c_str(), caption.c_str(), MB_OK | MB_ICONERROR | MB_TASKMODAL);
}

void ShowException(const std::exception& e) {
  // Captioned with the program's name, as its title.
  ShowErrorBox(platform::FileBaseName(platform::ExecutablePath()), platform::MessageOf(e));
}

bool Interactive() { return true; }

namespace {

// Tab, Shift+Tab and the arrow keys move between the controls of the form
// that a message is for: the dialog manager takes them.
bool TakeDialogMessage(MSG& msg) {
  if (!msg.hwnd) return false;
  const HWND root = GetAncestor(msg.hwnd, GA_ROOT);
  return root && reinterpret_cast<WNDPROC>(GetClassLongPtrW(root, GCLP_WNDPROC)) == FormProc &&
         IsDialogMessageW(root, &msg);
}

// Every loop serves the forms from the start, nested loops and sockets'
// callbacks included: set as this code is loaded, before any loop runs.
[[maybe_unused]] const bool g_loop_hooked = (w32::SetLoopHooks(TakeDialogMessage, ShowException), true);

}  // namespace
}  // namespace framework::forms
