#pragma once
// Forms and standard controls, described as the form designer describes them
// (bounds, anchors, fonts, captions, tab order) and realised by the platform:
// real windows on Windows, the terminal elsewhere. Handlers run on the loop's
// thread; an exception that leaves a handler is shown by ShowException and the
// loop goes on.
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/text.h"

namespace framework::forms {

enum Anchor : unsigned { akLeft = 1, akTop = 2, akRight = 4, akBottom = 8 };
enum class Align { None, Top, Bottom, Client };
// Single: fixed border with the system menu and close box only.
// Dialog: fixed dialog border without system menu or close box.
enum class BorderStyle { Sizeable, Single, Dialog };
enum class Position { ScreenCenter, OwnerCenter };
enum class Kind { Panel, GroupBox, Label, Edit, Memo, Button };

// Colours as the form designer writes them: 0x00BBGGRR, or 0xFF000000 plus a
// system colour index.
constexpr uint32_t clBtnFace = 0xFF00000F;
constexpr uint32_t clWindowText = 0xFF000008;
constexpr uint32_t clCream = 0x00F0FBFF;
constexpr uint32_t clDefault = 0x20000000;  // the parent's colour

// The font every form of the product is designed in.
inline constexpr wchar_t kDesignFont[] = L"맑은 고딕";

struct Font {
  std::wstring name = kDesignFont;
  int height = 13;  // character height in pixels
  bool bold = false;
};

class Form;

class Control {
 public:
  Control(Form& form, Kind kind, std::wstring name, Control* parent);
  Control(const Control&) = delete;
  Control& operator=(const Control&) = delete;

  Form& form;
  const Kind kind;
  const std::wstring name;
  Control* const parent;  // nullptr: the form's client area

  int left = 0, top = 0, width = 0, height = 0;
  unsigned anchors = akLeft | akTop;
  Align align = Align::None;
  std::wstring caption;  // of a label, button or group box; an edit's initial text
  std::wstring label;    // a labelled edit's label, placed to its left
  bool bold = false;
  bool center_text = false;
  uint32_t color = clDefault;
  bool read_only = false;
  bool vertical_scroll = false;
  // Position in the tab order among the controls of the same parent, as the
  // form designer numbers it; -1: not a tab stop (a container's children
  // still are, at the container's position).
  int tab_order = -1;
  int glyph = 0;       // a button's bitmap glyph, by resource number
  std::function<void()> OnClick;

  // The text shown now (an edit's current contents).
  std::wstring Text() const;
  void SetText(const std::wstring& text);
  void SetFocus();
  // Appends one line, as received, at the end of a memo.
  void AppendLine(const platform::SystemText& line);
  // A word about the program itself beside a memo's lines, without waiting
  // for anyone: on standard error, and on Windows also as a line of the memo.
  // (On a terminal the memo is standard output, which keeps only the lines.)
  void AppendNotice(const std::wstring& text);

  struct Peer;
  Peer* peer = nullptr;  // the realisation, while the form is shown

 private:
  std::wstring text_;
  friend struct Peer;
};

class Form {
 public:
  Form(std::wstring name, std::wstring class_name);
  virtual ~Form();
  Form(const Form&) = delete;
  Form& operator=(const Form&) = delete;

  const std::wstring name;
  const std::wstring class_name;  // the window class on Windows
  std::wstring caption;
  int client_width = 0, client_height = 0;
  BorderStyle border_style = BorderStyle::Sizeable;
  Position position = Position::ScreenCenter;
  Font font;
  uint32_t color = clBtnFace;
  Form* owner = nullptr;
  // A native window outside these forms that owns this one (an ActiveX
  // control's window inside its container), when `owner` is none.
  void* owner_window = nullptr;

  Control& Add(Kind kind, std::wstring name, Control* parent, int left, int top, int width, int height);
  Control* Find(const std::wstring& name) const;
  const std::vector<std::unique_ptr<Control>>& Controls() const { return controls_; }

  std::function<void()> OnShow;   // before the form first appears
  std::function<void()> OnClose;  // after the form has closed, however

  void Show();       // modeless
  void ShowModal();  // runs a nested loop until the form closes
  void Close();
  bool Visible() const;

  struct Peer;
  std::unique_ptr<Peer> peer;

 private:
  std::vector<std::unique_ptr<Control>> controls_;
};

// The application object: shows the main form and serves the loop until that
// form closes (Close, the close box, the end of the Windows session or the
// Restart Manager's request to close, or on a terminal SIGINT, SIGTERM and
// SIGHUP), and ends every modal form and box still open. Its OnClose runs
// once, however it closed; at the end of the session before the system is
// answered, since it may end the process then. On Windows the program is
// registered with the Restart Manager, which starts it again after an
// installer closed it.
void RunApplication(Form& main_form);

// A modal information box: caption "Information", one OK button.
void ShowInfoBox(const std::wstring& text);
// A modal error box with the given caption.
void ShowErrorBox(const std::wstring& caption, const std::wstring& text);
// The platform's default report of an error that escaped a handler.
void ShowException(const std::exception& e);

// Whether a user is there to answer forms and boxes (on a terminal: standard
// input is one). A modal form shown without one counts as closed at once.
bool Interactive();

}  // namespace framework::forms
