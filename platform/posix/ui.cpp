// Forms on the terminal. Standard output is the memo, and at a terminal also
// shows the forms; message boxes go to standard error. A user at the terminal
// drives the innermost open form (or box) with typed lines; without one, modal
// forms close at once, boxes do not wait and standard output holds only the
// memo's lines. Neither stream ever holds the loop up (terminal_output.h).
#include "platform/ui.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cwctype>
#include <optional>
#include <utility>

#include "platform/error.h"
#include "platform/fs.h"
#include "platform/loop.h"
#include "platform/posix/loop_posix.h"
#include "platform/posix/terminal_output.h"
#include "platform/text.h"

namespace platform::ui {

struct Control::Peer {
  static void ShowCaption(Control& control) { control.text_ = control.caption; }
};

namespace {

// One modal level: a form being served, or a box waiting for Enter. The
// innermost level gets the typed lines, and nothing at the end of input.
struct Level {
  std::function<void(const std::optional<std::wstring>&)> input;
  bool done = false;
};

std::vector<Level*> g_levels;
bool g_quitting = false;  // a signal asked the program to end

// Forms and boxes are written at once; the memo's lines once per loop pass.
void Write(posix::TerminalOutput& output, const std::wstring& text) { output.Write(ToUtf8(text), true); }

// Typed lines, read only while a level wants them and only from a terminal.
class TerminalInput {
 public:
  void Open() {
    if (!watch_ && Interactive())
      watch_ = posix::WatchFd(EventLoop::Current(), STDIN_FILENO, posix::kReadable, [this](unsigned) { Read(); });
  }

  void Close() {
    if (watch_) posix::Unwatch(EventLoop::Current(), watch_);
    watch_ = 0;
  }

  // Lines typed ahead go to the level that is innermost when they are served.
  void HandOnLater() {
    if (ended_ || buffer_.find('\n') != std::string::npos) EventLoop::Current().Post([this] { HandOn(); });
  }

 private:
  void Read() {
    // A nested level may already have taken what made the descriptor ready.
    pollfd ready{STDIN_FILENO, POLLIN, 0};
    if (poll(&ready, 1, 0) <= 0) return;
    char chunk[4096];
    const ssize_t n = read(STDIN_FILENO, chunk, sizeof chunk);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
    if (n > 0)
      buffer_.append(chunk, static_cast<size_t>(n));
    else
      ended_ = true;  // end of input, or the terminal is gone
    HandOn();
  }

  void HandOn() {
    // Each line leaves the buffer before its handler runs: a handler may open
    // a level that reads on. A level that is done takes no more.
    while (!g_levels.empty() && !g_levels.back()->done) {
      std::optional<std::wstring> line;
      const size_t lf = buffer_.find('\n');
      if (lf != std::string::npos) {
        std::string bytes = buffer_.substr(0, lf);
        buffer_.erase(0, lf + 1);
        if (!bytes.empty() && bytes.back() == '\r') bytes.pop_back();
        line = FromUtf8(bytes);
      } else if (!ended_) {
        return;
      } else if (!buffer_.empty()) {
        line = FromUtf8(buffer_);
        buffer_.clear();
      } else {
        // The end closes the innermost level; each further end the next one.
        ended_ = false;
      }
      g_levels.back()->input(line);
    }
  }

  posix::WatchId watch_ = 0;
  std::string buffer_;
  bool ended_ = false;
};

TerminalInput g_input;

// Serves the loop until `level` is done; the innermost level takes the input.
void Serve(Level& level) {
  struct Scope {
    explicit Scope(Level& l) : level(l) {
      g_levels.push_back(&level);
      g_input.Open();
      g_input.HandOnLater();
    }
    ~Scope() {
      g_levels.erase(std::find(g_levels.begin(), g_levels.end(), &level));
      if (g_levels.empty())
        g_input.Close();
      else
        g_input.HandOnLater();
    }
    Level& level;
  } scope(level);
  auto& loop = EventLoop::Current();
  while (!level.done) {
    try {
      loop.WaitAndServe(UINT32_MAX);
    } catch (const std::exception& e) {
      ShowException(e);
    }
  }
}

void CloseEverything() {
  g_quitting = true;
  for (Level* level : g_levels) level->done = true;
}

bool Waits() { return Interactive() && !g_quitting; }

std::wstring Lower(std::wstring text) {
  for (auto& c : text) c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
  return text;
}

std::wstring Trimmed(const std::wstring& text) {
  const size_t first = text.find_first_not_of(L" \t");
  if (first == std::wstring::npos) return {};
  return text.substr(first, text.find_last_not_of(L" \t") - first + 1);
}

// The word that presses a button: its name without "btn", in lower case.
std::wstring ButtonWord(const Control& button) {
  std::wstring word = button.name;
  if (word.rfind(L"btn", 0) == 0) word.erase(0, 3);
  return Lower(word);
}

// Where a control stands in the tab order: its own position among its
// siblings after those of its containers; no position sorts last.
std::vector<unsigned> TabPath(const Control& control) {
  std::vector<unsigned> path;
  for (const Control* c = &control; c; c = c->parent) path.insert(path.begin(), static_cast<unsigned>(c->tab_order));
  return path;
}

std::vector<Control*> OfKind(const Form& form, Kind kind) {
  std::vector<Control*> found;
  for (const auto& c : form.Controls())
    if (c->kind == kind) found.push_back(c.get());
  std::stable_sort(found.begin(), found.end(),
                   [](const Control* a, const Control* b) { return TabPath(*a) < TabPath(*b); });
  return found;
}

std::wstring ButtonList(const Form& form) {
  std::wstring list;
  for (const Control* button : OfKind(form, Kind::Button))
    list += (list.empty() ? L"" : L", ") + ButtonWord(*button) + L" (" + button->caption + L")";
  return list;
}

void PrintMain(const Form& form) {
  Write(posix::StandardOutput(), form.caption + L": type " + ButtonList(form) + L"\n");
}

// What the form shows beside an edit: its own label, or else the label on its
// row just left of it, as the window has it.
std::wstring LabelOf(const Form& form, const Control& edit) {
  if (!edit.label.empty()) return edit.label;
  const Control* nearest = nullptr;
  for (const auto& c : form.Controls()) {
    const bool beside = c->kind == Kind::Label && c->parent == edit.parent && c->left + c->width <= edit.left &&
                        c->top < edit.top + edit.height && edit.top < c->top + c->height;
    if (beside && (!nearest || c->left > nearest->left)) nearest = c.get();
  }
  return nearest ? nearest->caption : edit.name;
}

// The group box an edit stands in, if any.
const Control* GroupOf(const Control& edit) {
  for (const Control* c = edit.parent; c; c = c->parent)
    if (c->kind == Kind::GroupBox) return c;
  return nullptr;
}

void PrintModal(const Form& form) {
  std::string text = ToUtf8(L"== " + form.caption + L" ==\n");
  const auto edits = OfKind(form, Kind::Edit);
  const Control* group = nullptr;
  for (size_t i = 0; i < edits.size(); ++i) {
    const Control& edit = *edits[i];
    const Control* now = GroupOf(edit);
    if (now && now != group && !now->caption.empty()) text += ToUtf8(L"  [" + now->caption + L"]\n");
    group = now;
    text += ToUtf8(L"  " + std::to_wstring(i + 1) + L") " + LabelOf(form, edit) + L": ") +
            posix::TerminalText(edit.Text()) + "\n";
  }
  text += ToUtf8(L"  Buttons: " + ButtonList(form) + L"\n");
  if (!edits.empty()) text += "  \"N text\" or \"N=text\" sets field N.\n";
  posix::StandardOutput().Write(text, true);
}

// Starts showing a form: the texts come from the captions on its first showing.
void Appear(Form& form, bool first_time) {
  if (first_time)
    for (const auto& c : form.Controls()) Control::Peer::ShowCaption(*c);
  if (form.OnShow) form.OnShow();
}

}  // namespace

struct Form::Peer {
  bool visible = false;
  bool shown_before = false;
  Level* level = nullptr;  // while ShowModal or RunApplication serves the form
  bool main = false;

  // Shows the form as a level and serves it until it closes.
  static void Run(Form& form, bool main);
  static void Input(Form& form, const std::optional<std::wstring>& line);
  static void Print(const Form& form) {
    if (form.peer->main)
      PrintMain(form);
    else
      PrintModal(form);
  }
};

void Form::Peer::Run(Form& form, bool main) {
  Peer& peer = *form.peer;
  Level level;
  level.input = [&form](const std::optional<std::wstring>& line) { Input(form, line); };
  peer.level = &level;
  peer.main = main;
  const bool appeared = std::exchange(peer.visible, true);
  struct Closing {
    ~Closing() {
      form.peer->level = nullptr;
      form.peer->visible = false;
    }
    Form& form;
  } closing{form};
  if (!appeared) Appear(form, !std::exchange(peer.shown_before, true));
  // A modal form counts as closed at once when no one can answer it.
  if (!main && !Waits()) level.done = true;
  if (!level.done && Interactive()) Print(form);
  Serve(level);
}

void Form::Peer::Input(Form& form, const std::optional<std::wstring>& line) {
  if (!line) {
    form.Close();
    return;
  }
  const std::wstring& command = *line;
  // "N text" or "N=text": the rest of the line, exactly, becomes field N.
  size_t digits = 0;
  while (digits < command.size() && command[digits] >= L'0' && command[digits] <= L'9') ++digits;
  if (digits > 0 && digits <= 4 && (digits == command.size() || command[digits] == L' ' || command[digits] == L'=')) {
    const auto edits = OfKind(form, Kind::Edit);
    const size_t n = std::stoul(command.substr(0, digits));
    if (n >= 1 && n <= edits.size()) {
      edits[n - 1]->SetText(digits < command.size() ? command.substr(digits + 1) : L"");
      Print(form);
      return;
    }
  }
  const std::wstring word = Trimmed(command);
  if (word.empty()) {
    Print(form);
    return;
  }
  for (Control* button : OfKind(form, Kind::Button)) {
    if (ButtonWord(*button) != Lower(word) && button->caption != word) continue;
    try {
      if (button->OnClick) button->OnClick();
    } catch (const std::exception& e) {
      ShowException(e);
    }
    if (form.peer->level && !form.peer->level->done) Print(form);
    return;
  }
  if (Lower(word) == L"close") {
    form.Close();
    return;
  }
  Write(posix::StandardOutput(), L"Unknown command: " + word + L"\n");
  Print(form);
}

std::wstring Control::Text() const { return text_; }

void Control::SetText(const std::wstring& text) { text_ = text; }

// The terminal has no focus to move.
void Control::SetFocus() {}

void Control::AppendLine(const SystemText& line) {
  // The terminal is the memo: its scrollback keeps the lines, so a copy here
  // would only grow with every line of a long run. A peer's bytes must not
  // drive the terminal: its controls are shown, not sent. The common line is
  // written as it came, without a conversion.
  auto& out = posix::StandardOutput();
  if (posix::ShowsAsIs(line.Bytes()))
    out.Write(line.Bytes(), false, true);
  else
    out.Write(posix::TerminalText(line.Wide()), false, true);
}

void Control::AppendNotice(const std::wstring& text) {
  posix::StandardError().Write(posix::TerminalText(text), true, true);
}

Form::Form(std::wstring form_name, std::wstring form_class)
    : name(std::move(form_name)), class_name(std::move(form_class)), peer(std::make_unique<Peer>()) {}

Form::~Form() = default;

void Form::Show() {
  if (peer->visible) return;
  peer->visible = true;
  Appear(*this, !std::exchange(peer->shown_before, true));
}

void Form::ShowModal() {
  Peer::Run(*this, false);
  if (OnClose) OnClose();
}

void Form::Close() {
  if (peer->level) {
    peer->level->done = true;
  } else if (peer->visible) {
    peer->visible = false;
    if (OnClose) OnClose();
  }
}

bool Form::Visible() const { return peer->visible; }

void RunApplication(Form& main_form) {
  auto& loop = EventLoop::Current();
  // SIGHUP: the terminal closed. Each ends the program as "close" does.
  for (const int signo : {SIGINT, SIGTERM, SIGHUP}) posix::OnSignal(loop, signo, CloseEverything);
  Form::Peer::Run(main_form, true);
  if (main_form.OnClose) main_form.OnClose();
}

void ShowInfoBox(const std::wstring& text) { ShowErrorBox(L"Information", text); }

void ShowErrorBox(const std::wstring& caption, const std::wstring& text) {
  Write(posix::StandardError(), L"[" + caption + L"] " + text + L"\n");
  if (!Waits()) return;
  Write(posix::StandardError(), L"(Enter to go on)\n");
  Level level;
  level.input = [&level](const std::optional<std::wstring>&) { level.done = true; };
  Serve(level);
}

void ShowException(const std::exception& e) {
  ShowErrorBox(FileBaseName(ExecutablePath()), MessageOf(e));
}

bool Interactive() { return isatty(STDIN_FILENO) == 1; }

}  // namespace platform::ui
