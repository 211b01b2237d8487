#include "platform/win32/memo.h"

#include <windowsx.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>
#include <unordered_map>
#include <vector>

#include "platform/memo_lines.h"
#include "platform/ui.h"
#include "platform/win32/display.h"
#include "platform/win32/handles.h"
#include "platform/win32/memo_accessible.h"

namespace platform::ui::win32 {

const wchar_t kMemoClass[] = L"VornalMemo";

namespace {

namespace w32 = ::platform::win32;

constexpr int kMargin = 2;  // at 96 DPI
// Painting while lines pour in: at most this often, whether the queue is busy
// or idle (a paint lays out and draws every row in sight, a cost that lines
// arriving in small bursts would otherwise pay once per burst).
constexpr DWORD kPaintInterval = 100;
constexpr UINT_PTR kRepaintTimer = 1;
// Lines whose rows are kept for the current width; those in sight are a few dozen.
constexpr size_t kRowsKept = 1024;
enum MenuCommand : UINT { kCopy = 1, kSelectAll };

// One row of the view: a line, and which of its rows.
struct Row {
  uint64_t line = 0;
  size_t index = 0;
  friend bool operator<(const Row& a, const Row& b) {
    return a.line != b.line ? a.line < b.line : a.index < b.index;
  }
  friend bool operator==(const Row& a, const Row& b) { return a.line == b.line && a.index == b.index; }
};

// The memo's font selected into a device context of its window, for measuring.
class MeasuringDc {
 public:
  MeasuringDc(HWND hwnd, HFONT font) : hwnd_(hwnd), dc_(GetDC(hwnd)), old_(SelectObject(dc_, font)) {}
  ~MeasuringDc() {
    SelectObject(dc_, old_);
    ReleaseDC(hwnd_, dc_);
  }
  MeasuringDc(const MeasuringDc&) = delete;
  MeasuringDc& operator=(const MeasuringDc&) = delete;
  HDC get() const { return dc_; }

 private:
  HWND hwnd_;
  HDC dc_;
  HGDIOBJ old_;
};

// The width of each prefix of the text: extents[i] is that of text[0..i].
std::vector<int> Extents(HDC dc, const wchar_t* text, size_t length) {
  std::vector<int> extents(length);
  if (length == 0) return extents;
  int fit = 0;
  SIZE size{};
  GetTextExtentExPointW(dc, text, static_cast<int>(length), INT_MAX, &fit, extents.data(), &size);
  return extents;
}

int TextWidth(HDC dc, const wchar_t* text, size_t length) {
  SIZE size{};
  if (length) GetTextExtentPoint32W(dc, text, static_cast<int>(length), &size);
  return size.cx;
}

bool CopyToClipboard(HWND owner, const std::wstring& text) {
  const size_t bytes = (text.size() + 1) * sizeof(wchar_t);
  w32::UniqueGlobal memory(GlobalAlloc(GMEM_MOVEABLE, bytes));
  if (!memory) return false;
  void* data = GlobalLock(memory.get());
  if (!data) return false;
  std::memcpy(data, text.c_str(), bytes);
  GlobalUnlock(memory.get());
  if (!OpenClipboard(owner)) return false;
  struct Closer {
    ~Closer() { CloseClipboard(); }
  } closer;
  EmptyClipboard();
  if (!SetClipboardData(CF_UNICODETEXT, memory.get())) return false;
  memory.release();  // the clipboard's now
  return true;
}

struct Memo {
  explicit Memo(HWND window) : hwnd(window) {}

  HWND hwnd;
  MemoLines lines;
  HFONT font = nullptr;
  int line_height = 16;
  int margin = kMargin;  // at the window's DPI
  Row top;                // the first row in sight
  bool following = true;  // the view keeps the last row in sight as lines come
  // The selection runs between anchor and caret; the keys move the caret.
  TextPosition anchor, caret;
  int caret_x = -1;  // where Up and Down aim, while they repeat
  bool dragging = false;
  bool has_caret = false;
  DWORD painted_at = 0;
  bool scroll_stale = false;  // lines came since the scroll bar was set
  // The whole client area waits for WM_PAINT, or for kRepaintTimer to ask
  // for it: lines that come meanwhile need not say so again (each
  // InvalidateRect is a call into the window manager, under Wine a round trip
  // to its server).
  bool invalid = false;
  bool repaint_timer = false;
  // The text changed since readers were told (at a paint: not once a line).
  bool value_changed = false;
  int wrap_width = -1;
  std::unordered_map<uint64_t, std::vector<size_t>> rows;  // by line, at wrap_width

  // ---- layout

  RECT Client() const {
    RECT r;
    GetClientRect(hwnd, &r);
    return r;
  }
  int PageRows() const { return std::max(1, static_cast<int>(Client().bottom / line_height)); }

  const std::vector<size_t>& RowsOf(HDC dc, uint64_t line) {
    const int width = std::max(1, static_cast<int>(Client().right) - 2 * margin);
    if (width != wrap_width || rows.size() > kRowsKept) {
      rows.clear();
      wrap_width = width;
    }
    auto found = rows.find(line);
    if (found == rows.end()) {
      const std::wstring& text = lines[line];
      const std::vector<int> extents = Extents(dc, text.data(), text.size());
      found = rows.emplace(line, WrapRows(text, extents.data(), width)).first;
    }
    return found->second;
  }

  // The text of a row: [begin, end) of its line.
  std::pair<size_t, size_t> Span(HDC dc, Row row) {
    const std::vector<size_t>& starts = RowsOf(dc, row.line);
    const size_t end = row.index + 1 < starts.size() ? starts[row.index + 1] : lines[row.line].size();
    return {starts[row.index], end};
  }

  Row FirstRow() const { return {lines.First(), 0}; }
  Row LastRow(HDC dc) { return {lines.End() - 1, RowsOf(dc, lines.End() - 1).size() - 1}; }

  // The row `count` rows after (or before, when negative) `row`, stopping at the ends.
  Row Move(HDC dc, Row row, long long count) {
    for (; count > 0; --count) {
      if (row.index + 1 < RowsOf(dc, row.line).size())
        ++row.index;
      else if (row.line + 1 < lines.End())
        row = {row.line + 1, 0};
      else
        break;
    }
    for (; count < 0; ++count) {
      if (row.index > 0)
        --row.index;
      else if (row.line > lines.First())
        row = {row.line - 1, RowsOf(dc, row.line - 1).size() - 1};
      else
        break;
    }
    return row;
  }

  // The top that shows the last row at the bottom.
  Row LastTop(HDC dc) { return lines.Empty() ? FirstRow() : Move(dc, LastRow(dc), 1 - PageRows()); }

  // Brings the view back into what is held, and to the end while following.
  void Settle(HDC dc) {
    if (lines.Empty()) {
      top = FirstRow();
      return;
    }
    if (top.line < lines.First()) top = FirstRow();
    top.index = std::min(top.index, RowsOf(dc, top.line).size() - 1);
    const Row last_top = LastTop(dc);
    if (following || last_top < top) top = last_top;
    following = !(top < last_top);
  }

  void ScrollTo(HDC dc, Row row) {
    following = false;
    top = row;
    Settle(dc);
    UpdateScrollBar(dc);
    InvalidateRect(hwnd, nullptr, FALSE);
  }

  void UpdateScrollBar(HDC dc) {
    scroll_stale = false;
    const Row last_top = LastTop(dc);
    SCROLLINFO info{};
    info.cbSize = sizeof info;
    info.fMask = SIF_RANGE | SIF_PAGE | SIF_POS | SIF_DISABLENOSCROLL;
    // In lines: the thumb at the bottom shows the last row.
    info.nPage = PageRows();
    info.nMax = static_cast<int>(std::min<uint64_t>(last_top.line - lines.First() + info.nPage - 1, INT_MAX));
    info.nPos = static_cast<int>(std::min<uint64_t>(top.line - lines.First(), INT_MAX));
    SetScrollInfo(hwnd, SB_VERT, &info, TRUE);
  }

  // Where a row is in sight: its y, or nothing when it is not.
  bool RowY(HDC dc, Row row, int& y) {
    if (row < top) return false;
    Row at = top;
    for (int i = 0; i <= PageRows(); ++i) {
      if (at == row) {
        y = i * line_height;
        return true;
      }
      const Row next = Move(dc, at, 1);
      if (next == at) break;
      at = next;
    }
    return false;
  }

  Row RowOf(HDC dc, TextPosition at) {
    const std::vector<size_t>& starts = RowsOf(dc, at.line);
    const size_t index = static_cast<size_t>(std::upper_bound(starts.begin(), starts.end(), at.offset) - starts.begin());
    return {at.line, index - 1};
  }

  int XOf(HDC dc, TextPosition at) {
    const auto [begin, end] = Span(dc, RowOf(dc, at));
    return margin + TextWidth(dc, lines[at.line].data() + begin, std::min(at.offset, end) - begin);
  }

  // The position nearest to x in a row.
  TextPosition InRow(HDC dc, Row row, int x) {
    const auto [begin, end] = Span(dc, row);
    const std::wstring& text = lines[row.line];
    const std::vector<int> extents = Extents(dc, text.data() + begin, end - begin);
    size_t offset = 0;
    while (offset < extents.size()) {
      const int left = offset ? extents[offset - 1] : 0;
      if (x - margin < (left + extents[offset]) / 2) break;
      ++offset;
    }
    // A wrapped row ends before the next one starts.
    if (begin + offset == end && end < text.size() && offset > 0) --offset;
    return {row.line, begin + offset};
  }

  TextPosition PositionAt(HDC dc, POINT p) {
    if (lines.Empty()) return lines.Start();
    const long long down = p.y >= 0 ? p.y / line_height : -1 - (-p.y - 1) / line_height;
    return InRow(dc, Move(dc, top, down), p.x);
  }

  void EnsureVisible(HDC dc, TextPosition at) {
    const Row row = RowOf(dc, at);
    int y;
    if (row < top) {
      ScrollTo(dc, row);
    } else if (!RowY(dc, row, y) || y + line_height > Client().bottom) {
      ScrollTo(dc, Move(dc, row, 1 - PageRows()));
    }
  }

  // ---- selection and caret

  std::pair<TextPosition, TextPosition> Selection() const {
    const TextPosition a = lines.Clamp(anchor), c = lines.Clamp(caret);
    return c < a ? std::make_pair(c, a) : std::make_pair(a, c);
  }

  void PlaceCaret(HDC dc) {
    if (!has_caret) return;
    int y = 0;
    const TextPosition at = lines.Clamp(caret);
    if (!lines.Empty() && RowY(dc, RowOf(dc, at), y))
      SetCaretPos(XOf(dc, at), y);
    else
      SetCaretPos(-10, -10 - line_height);  // out of sight
  }

  void Select(HDC dc, TextPosition to, bool extend) {
    caret = lines.Clamp(to);
    if (!extend) anchor = caret;
    EnsureVisible(dc, caret);
    PlaceCaret(dc);
    InvalidateRect(hwnd, nullptr, FALSE);
    NotifyWinEvent(EVENT_OBJECT_TEXTSELECTIONCHANGED, hwnd, OBJID_CLIENT, CHILDID_SELF);
  }

  void Copy() {
    const auto [from, to] = Selection();
    if (from != to) CopyToClipboard(hwnd, lines.Between(from, to));
  }

  void SelectAll(HDC dc) {
    anchor = lines.Start();
    Select(dc, lines.Finish(), true);
  }

  // ---- keys and menu

  bool Key(WPARAM key) {
    const bool shift = GetKeyState(VK_SHIFT) < 0, control = GetKeyState(VK_CONTROL) < 0;
    const MeasuringDc dc(hwnd, font);
    if (control && (key == 'C' || key == VK_INSERT)) {
      Copy();
      return true;
    }
    if (control && key == 'A') {
      SelectAll(dc.get());
      return true;
    }
    if (lines.Empty()) return false;
    const TextPosition at = lines.Clamp(caret);
    TextPosition to = at;
    const bool vertical = key == VK_UP || key == VK_DOWN || key == VK_PRIOR || key == VK_NEXT;
    if (vertical && caret_x < 0) caret_x = XOf(dc.get(), at);
    switch (key) {
      case VK_LEFT:
        if (at.offset > 0) {
          to.offset -= at.offset > 1 && IS_LOW_SURROGATE(lines[at.line][at.offset - 1]) ? 2 : 1;
        } else if (at.line > lines.First()) {
          to = {at.line - 1, lines[at.line - 1].size()};
        }
        break;
      case VK_RIGHT:
        if (at.offset < lines[at.line].size()) {
          to.offset += IS_HIGH_SURROGATE(lines[at.line][at.offset]) ? 2 : 1;
        } else if (at.line + 1 < lines.End()) {
          to = {at.line + 1, 0};
        }
        break;
      case VK_UP:
      case VK_DOWN:
      case VK_PRIOR:
      case VK_NEXT: {
        const long long rows = key == VK_UP ? -1 : key == VK_DOWN ? 1 : key == VK_PRIOR ? -PageRows() : PageRows();
        to = InRow(dc.get(), Move(dc.get(), RowOf(dc.get(), at), rows), caret_x);
        break;
      }
      case VK_HOME:
        to = control ? lines.Start() : TextPosition{at.line, Span(dc.get(), RowOf(dc.get(), at)).first};
        break;
      case VK_END:
        to = control ? lines.Finish() : InRow(dc.get(), RowOf(dc.get(), at), INT_MAX);
        break;
      default:
        return false;
    }
    if (!vertical) caret_x = -1;
    Select(dc.get(), to, shift);
    return true;
  }

  void ContextMenu(POINT screen) {
    const auto [from, to] = Selection();
    const w32::UniqueMenu menu(CreatePopupMenu());
    if (!menu) return;
    AppendMenuW(menu.get(), MF_STRING | (from == to ? MF_GRAYED : 0), kCopy, L"복사(&C)\tCtrl+C");
    AppendMenuW(menu.get(), MF_SEPARATOR, 0, nullptr);
    AppendMenuW(menu.get(), MF_STRING | (lines.Empty() ? MF_GRAYED : 0), kSelectAll, L"모두 선택(&A)\tCtrl+A");
    if (screen.x == -1 && screen.y == -1) {
      // From the keyboard: at the caret.
      const MeasuringDc dc(hwnd, font);
      int y = 0;
      const TextPosition at = lines.Clamp(caret);
      screen = {margin, 0};
      if (!lines.Empty() && RowY(dc.get(), RowOf(dc.get(), at), y)) screen = {XOf(dc.get(), at), y + line_height};
      ClientToScreen(hwnd, &screen);
    }
    const UINT command = TrackPopupMenu(menu.get(), TPM_RETURNCMD | TPM_RIGHTBUTTON | TPM_NONOTIFY, screen.x,
                                        screen.y, 0, hwnd, nullptr);
    if (command == kCopy) Copy();
    if (command == kSelectAll) {
      const MeasuringDc dc(hwnd, font);
      SelectAll(dc.get());
    }
  }

  // ---- painting

  void Paint() {
    PAINTSTRUCT ps;
    const HDC dc = BeginPaint(hwnd, &ps);
    invalid = false;
    painted_at = GetTickCount();
    if (repaint_timer) repaint_timer = !KillTimer(hwnd, kRepaintTimer);
    const HGDIOBJ old_font = SelectObject(dc, font);
    Settle(dc);
    if (scroll_stale) UpdateScrollBar(dc);
    FillRect(dc, &ps.rcPaint, GetSysColorBrush(COLOR_WINDOW));
    SetBkMode(dc, OPAQUE);
    const auto [from, to] = Selection();
    Row row = top;
    for (int y = 0; !lines.Empty() && y < ps.rcPaint.bottom; y += line_height) {
      if (y + line_height > ps.rcPaint.top) PaintRow(dc, row, y, from, to);
      const Row next = Move(dc, row, 1);
      if (next == row) break;
      row = next;
    }
    PlaceCaret(dc);
    SelectObject(dc, old_font);
    EndPaint(hwnd, &ps);
    if (value_changed) {
      value_changed = false;
      NotifyWinEvent(EVENT_OBJECT_VALUECHANGE, hwnd, OBJID_CLIENT, CHILDID_SELF);
    }
  }

  void PaintRow(HDC dc, Row row, int y, TextPosition from, TextPosition to) {
    const auto [begin, end] = Span(dc, row);
    const wchar_t* text = lines[row.line].data();
    // The selected part of this row.
    const auto clamp = [&](TextPosition at) {
      return at.line < row.line ? begin : at.line > row.line ? end : std::clamp(at.offset, begin, end);
    };
    const size_t selected_from = clamp(from), selected_to = std::max(selected_from, clamp(to));
    int x = margin;
    const auto part = [&](size_t a, size_t b, bool selected) {
      SetTextColor(dc, GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
      SetBkColor(dc, GetSysColor(selected ? COLOR_HIGHLIGHT : COLOR_WINDOW));
      if (b > a) TextOutW(dc, x, y, text + a, static_cast<int>(b - a));
      x += TextWidth(dc, text + a, b - a);
    };
    part(begin, selected_from, false);
    part(selected_from, selected_to, true);
    part(selected_to, end, false);
    // A selected line break shows as a blank's width after the line's last row.
    const bool last_row = end == lines[row.line].size();
    if (last_row && from.line <= row.line && row.line < to.line) {
      RECT mark{x, y, x + TextWidth(dc, L" ", 1), y + line_height};
      FillRect(dc, &mark, GetSysColorBrush(COLOR_HIGHLIGHT));
    }
  }
};

Memo* MemoOf(HWND hwnd) { return reinterpret_cast<Memo*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA)); }

LRESULT Handle(Memo* memo, HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_NCDESTROY: {
      const std::unique_ptr<Memo> owner(memo);
      SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
      break;
    }
    case WM_SETFONT: {
      memo->font = reinterpret_cast<HFONT>(wp);
      const MeasuringDc dc(hwnd, memo->font);
      TEXTMETRICW metrics;
      GetTextMetricsW(dc.get(), &metrics);
      memo->line_height = std::max(1, static_cast<int>(metrics.tmHeight));
      // A new font comes with a new DPI too.
      memo->margin = w32::Scaled(kMargin, w32::DpiOf(hwnd));
      memo->rows.clear();
      if (lp) InvalidateRect(hwnd, nullptr, TRUE);
      return 0;
    }
    case WM_GETFONT:
      return reinterpret_cast<LRESULT>(memo->font);
    case WM_SIZE: {
      const MeasuringDc dc(hwnd, memo->font);
      memo->Settle(dc.get());
      memo->UpdateScrollBar(dc.get());
      InvalidateRect(hwnd, nullptr, FALSE);
      return 0;
    }
    case WM_ERASEBKGND:
      return 1;  // WM_PAINT fills the background
    case WM_PAINT:
      memo->Paint();
      return 0;
    case WM_TIMER:
      if (wp != kRepaintTimer) break;
      KillTimer(hwnd, kRepaintTimer);
      memo->repaint_timer = false;
      memo->invalid = InvalidateRect(hwnd, nullptr, FALSE) != FALSE;
      return 0;
    case WM_VSCROLL: {
      const MeasuringDc dc(hwnd, memo->font);
      memo->Settle(dc.get());
      const int page = memo->PageRows();
      switch (LOWORD(wp)) {
        case SB_LINEUP: memo->ScrollTo(dc.get(), memo->Move(dc.get(), memo->top, -1)); break;
        case SB_LINEDOWN: memo->ScrollTo(dc.get(), memo->Move(dc.get(), memo->top, 1)); break;
        case SB_PAGEUP: memo->ScrollTo(dc.get(), memo->Move(dc.get(), memo->top, -page)); break;
        case SB_PAGEDOWN: memo->ScrollTo(dc.get(), memo->Move(dc.get(), memo->top, page)); break;
        case SB_TOP: memo->ScrollTo(dc.get(), memo->FirstRow()); break;
        case SB_BOTTOM: memo->ScrollTo(dc.get(), memo->LastTop(dc.get())); break;
        case SB_THUMBTRACK:
        case SB_THUMBPOSITION: {
          SCROLLINFO info{};
          info.cbSize = sizeof info;
          info.fMask = SIF_TRACKPOS;
          GetScrollInfo(hwnd, SB_VERT, &info);
          if (!memo->lines.Empty())
            memo->ScrollTo(dc.get(), {std::min(memo->lines.First() + info.nTrackPos, memo->lines.End() - 1), 0});
          break;
        }
      }
      memo->PlaceCaret(dc.get());
      return 0;
    }
    case WM_MOUSEWHEEL: {
      const MeasuringDc dc(hwnd, memo->font);
      memo->Settle(dc.get());
      memo->ScrollTo(dc.get(), memo->Move(dc.get(), memo->top, -GET_WHEEL_DELTA_WPARAM(wp) / WHEEL_DELTA * 3));
      memo->PlaceCaret(dc.get());
      return 0;
    }
    case WM_KEYDOWN:
      if (memo->Key(wp)) return 0;
      break;
    case WM_LBUTTONDOWN: {
      SetFocus(hwnd);
      SetCapture(hwnd);
      memo->dragging = true;
      memo->caret_x = -1;
      const MeasuringDc dc(hwnd, memo->font);
      memo->Settle(dc.get());
      memo->Select(dc.get(), memo->PositionAt(dc.get(), {GET_X_LPARAM(lp), GET_Y_LPARAM(lp)}), wp & MK_SHIFT);
      return 0;
    }
    case WM_MOUSEMOVE:
      if (memo->dragging) {
        // Past the top or bottom edge the view scrolls a row at a time.
        const MeasuringDc dc(hwnd, memo->font);
        memo->Settle(dc.get());
        memo->Select(dc.get(), memo->PositionAt(dc.get(), {GET_X_LPARAM(lp), GET_Y_LPARAM(lp)}), true);
      }
      return 0;
    case WM_LBUTTONUP:
      if (memo->dragging) ReleaseCapture();
      return 0;
    case WM_CAPTURECHANGED:
      memo->dragging = false;
      return 0;
    case WM_RBUTTONDOWN:
      SetFocus(hwnd);
      return 0;
    case WM_CONTEXTMENU:
      memo->ContextMenu({GET_X_LPARAM(lp), GET_Y_LPARAM(lp)});
      return 0;
    case WM_COPY:
      memo->Copy();
      return 0;
    case WM_SETCURSOR:
      if (LOWORD(lp) == HTCLIENT) {
        SetCursor(LoadCursorW(nullptr, IDC_IBEAM));
        return TRUE;
      }
      break;
    case WM_SETFOCUS: {
      // As wide as the user has asked carets to be, and never thinner than a
      // pixel of the design.
      DWORD width = 1;
      SystemParametersInfoW(SPI_GETCARETWIDTH, 0, &width, 0);
      width = std::max<DWORD>(width, static_cast<DWORD>(w32::Scaled(1, w32::DpiOf(hwnd))));
      memo->has_caret = CreateCaret(hwnd, nullptr, static_cast<int>(width), memo->line_height);
      const MeasuringDc dc(hwnd, memo->font);
      memo->PlaceCaret(dc.get());
      ShowCaret(hwnd);
      return 0;
    }
    case WM_KILLFOCUS:
      memo->has_caret = false;
      DestroyCaret();
      return 0;
    case WM_GETDLGCODE:
      return DLGC_WANTARROWS | DLGC_WANTCHARS;  // Tab moves on
    // Read as an edit control is read: its text, the newest lines that fit a
    // smaller buffer (an edit control gives the oldest; a log's reader wants
    // what came last), and the selection as offsets into that text.
    case WM_GETTEXTLENGTH:
      return static_cast<LRESULT>(std::min<uint64_t>(memo->lines.TextLength(), INT_MAX));
    case WM_GETTEXT: {
      if (wp == 0 || lp == 0) return 0;
      const std::wstring text = memo->lines.Tail(wp - 1);
      std::memcpy(reinterpret_cast<wchar_t*>(lp), text.c_str(), (text.size() + 1) * sizeof(wchar_t));
      return static_cast<LRESULT>(text.size());
    }
    case WM_SETTEXT:
      MemoSetText(hwnd, lp ? reinterpret_cast<const wchar_t*>(lp) : L"");
      return TRUE;
    case EM_GETSEL: {
      const auto [from, to] = memo->Selection();
      const uint64_t start = memo->lines.OffsetOf(from), end = memo->lines.OffsetOf(to);
      if (wp) *reinterpret_cast<DWORD*>(wp) = static_cast<DWORD>(start);
      if (lp) *reinterpret_cast<DWORD*>(lp) = static_cast<DWORD>(end);
      return end > 0xFFFF ? -1 : MAKELRESULT(start, end);
    }
    case WM_GETOBJECT:
      // The id comes as a DWORD, sign-extended or not on 64-bit Windows.
      if (static_cast<DWORD>(lp) == static_cast<DWORD>(OBJID_CLIENT))
        if (const LRESULT object = MemoAccessibleObject(hwnd, wp)) return object;
      break;
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

}  // namespace

LRESULT CALLBACK MemoProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_NCCREATE) SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(new Memo(hwnd)));
  Memo* memo = MemoOf(hwnd);
  if (!memo) return DefWindowProcW(hwnd, msg, wp, lp);
  // An exception stops here: the system's code above us must not see it.
  try {
    return Handle(memo, hwnd, msg, wp, lp);
  } catch (const std::exception& e) {
    ShowException(e);
    return 0;
  }
}

void MemoAppendLine(HWND hwnd, const std::wstring& line) {
  Memo& memo = *MemoOf(hwnd);
  const uint64_t first = memo.lines.First();
  memo.lines.Append(line);
  memo.scroll_stale = true;
  memo.value_changed = true;
  // What is in sight changes when the view follows the end, or when its top
  // line has just gone. Only what is in sight is laid out, at a paint at most
  // every kPaintInterval: asked for at once when the last one is that old,
  // else by a timer, and forced while lines pour in without a pause. The
  // scroll bar waits for that too: setting it redraws it at once,
  // milliseconds a line under Wine.
  const DWORD since = GetTickCount() - memo.painted_at;
  if ((memo.following || memo.top.line < memo.lines.First()) && !memo.invalid && !memo.repaint_timer) {
    if (since >= kPaintInterval)
      memo.invalid = InvalidateRect(hwnd, nullptr, FALSE) != FALSE;
    else
      memo.repaint_timer = SetTimer(hwnd, kRepaintTimer, kPaintInterval - since, nullptr) != 0;
  }
  if (since >= kPaintInterval) {
    if (!memo.following && first == memo.lines.First()) {
      const MeasuringDc dc(hwnd, memo.font);
      memo.UpdateScrollBar(dc.get());
    }
    UpdateWindow(hwnd);
    memo.painted_at = GetTickCount();
  }
}

void MemoSetText(HWND hwnd, const std::wstring& text) {
  Memo& memo = *MemoOf(hwnd);
  memo.lines.Clear();
  memo.rows.clear();
  size_t start = 0;
  for (size_t end; (end = text.find(L"\r\n", start)) != std::wstring::npos; start = end + 2)
    memo.lines.Append(text.substr(start, end - start));
  if (start < text.size()) memo.lines.Append(text.substr(start));
  memo.top = memo.FirstRow();
  memo.following = false;
  memo.anchor = memo.caret = memo.lines.Start();
  memo.value_changed = true;
  const MeasuringDc dc(hwnd, memo.font);
  memo.Settle(dc.get());
  memo.UpdateScrollBar(dc.get());
  InvalidateRect(hwnd, nullptr, FALSE);
}

std::wstring MemoText(HWND hwnd) { return MemoOf(hwnd)->lines.Tail(SIZE_MAX); }

}  // namespace platform::ui::win32
