#include "control/uVornalSetEnv.h"

#include <locale>
#include <sstream>

#include "common/CommonFunc2014.h"
#include "common/CommonFunc2014Reg.h"
#include "platform/locale.h"

TFormSetEnvX* FormSetEnvX = nullptr;

namespace {

using framework::forms::Kind;

// The save symbol among the bitmap resources (the same number as the
// listener's save glyph).
constexpr int kSaveGlyph = 3;

// Without leading and trailing blanks and control characters.
std::wstring Trim(const std::wstring& text) {
  size_t first = 0;
  size_t last = text.size();
  while (first < last && static_cast<unsigned>(text[first]) <= 0x20) ++first;
  while (last > first && static_cast<unsigned>(text[last - 1]) <= 0x20) --last;
  return text.substr(first, last - first);
}

// The floating-point value of `text`: an optional sign, digits, an optional
// fraction after the user's decimal separator, an optional exponent. Anything
// else, or a value out of range, is 0.
double FloatOrZero(const std::wstring& text) {
  const std::wstring separator = platform::DecimalSeparator();
  std::string plain;  // the same number in the classic notation
  size_t i = 0;
  const auto digits = [&] {
    size_t n = 0;
    for (; i < text.size() && text[i] >= L'0' && text[i] <= L'9'; ++i, ++n) plain += static_cast<char>(text[i]);
    return n;
  };
  if (i < text.size() && (text[i] == L'+' || text[i] == L'-')) plain += static_cast<char>(text[i++]);
  size_t mantissa = digits();
  if (!separator.empty() && text.compare(i, separator.size(), separator) == 0) {
    i += separator.size();
    plain += '.';
    mantissa += digits();
  }
  if (mantissa == 0) return 0;
  if (i < text.size() && (text[i] == L'e' || text[i] == L'E')) {
    plain += 'e';
    ++i;
    if (i < text.size() && (text[i] == L'+' || text[i] == L'-')) plain += static_cast<char>(text[i++]);
    if (digits() == 0) return 0;
  }
  if (i != text.size()) return 0;
  std::istringstream in(plain);
  in.imbue(std::locale::classic());
  double value = 0;
  if (!(in >> value)) return 0;
  return value;
}

}  // namespace

bool IsUsablePort(const std::wstring& port) {
  int32_t value = 0;
  return TryStrToInt(port, value) && value >= 1 && value <= 65535;
}

TFormSetEnvX::TFormSetEnvX(void* owner)
    : Form(L"FormSetEnvX", L"TFormSetEnvX"),
      btnSave(Add(Kind::Button, L"btnSave", nullptr, 143, 99, 90, 44)),
      GroupBox1(Add(Kind::GroupBox, L"GroupBox1", nullptr, 8, 0, 225, 93)),
      edtHostIp(Add(Kind::Edit, L"edtHostIp", &GroupBox1, 72, 20, 121, 25)),
      edtPort(Add(Kind::Edit, L"edtPort", &GroupBox1, 72, 51, 121, 25)) {
  owner_window = owner;
  caption = L"Set Environment";
  client_width = 241;
  client_height = 149;
  border_style = framework::forms::BorderStyle::Dialog;
  position = framework::forms::Position::ScreenCenter;
  color = framework::forms::clBtnFace;

  GroupBox1.tab_order = 0;
  edtHostIp.label = L"Host Ip";
  edtHostIp.tab_order = 0;
  edtPort.label = L"Port";
  edtPort.tab_order = 1;
  btnSave.caption = L"저장";
  btnSave.glyph = kSaveGlyph;
  btnSave.tab_order = 1;

  OnShow = [this] { FormShow(); };
  btnSave.OnClick = [this] { btnSaveClick(); };
  OnClose = [this] { FormClose(); };
}

// Also when an error ended the showing before FormClose ran.
TFormSetEnvX::~TFormSetEnvX() {
  if (FormSetEnvX == this) FormSetEnvX = nullptr;
}

void TFormSetEnvX::FormShow() {
  edtHostIp.SetText(ReadRegString(L"Send", L"HostIp", L""));
  edtPort.SetText(ReadRegString(L"Send", L"Port", L""));
}

void TFormSetEnvX::btnSaveClick() {
  const std::wstring host = Trim(edtHostIp.Text());
  const std::wstring port = Trim(edtPort.Text());
  if (host.empty()) {
    edtHostIp.SetFocus();
    ShowInfoMessage(L"Host Ip가 입력되지 않았습니다!!!");
    return;
  }
  // A number, and one that a connection can use ("1e3" and "99999" are
  // numbers that can never reach an agent).
  if (FloatOrZero(port) == 0 || !IsUsablePort(port)) {
    edtPort.SetFocus();
    ShowInfoMessage(L"Port는 숫자로 입력되어야 합니다!!!");
    return;
  }
  // Both in one update: two dialogs saving at once never leave the host of
  // one with the port of the other.
  WriteRegStrings(L"Send", {{L"HostIp", host}, {L"Port", port}});
  Close();
}

void TFormSetEnvX::FormClose() { FormSetEnvX = nullptr; }
