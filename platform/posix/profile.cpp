// INI files read and written the way the Windows profile-string service treats
// them, as far as the programs rely on it. Every call reads the file afresh; a
// write replaces the file in one rename so that no reader sees half of it.
//
// Like the service, the reader takes UTF-16LE after its byte order mark, and
// otherwise 8-bit text (UTF-8 here, with or without its mark); lines end at
// CR LF, LF or a lone CR. A write keeps the file's encoding, its mark and its
// line end.
#include "platform/profile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cwctype>
#include <memory>
#include <optional>
#include <vector>

#include "platform/error.h"
#include "platform/posix/fd.h"
#include "platform/text.h"

namespace platform {
namespace {

// The profile service hands back at most a 2048-character buffer, NUL included.
constexpr size_t kMaxValueLength = 2047;
constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";
constexpr std::string_view kUtf16LeMark = "\xFF\xFE";

// The file's text and how to write it back.
struct Document {
  enum class Encoding { Utf8, Utf8WithMark, Utf16Le } encoding = Encoding::Utf8;
  std::wstring text;
  std::wstring line_end = L"\r\n";  // the file's first, for lines added to it
  std::string odd_byte;             // a UTF-16 file's last byte that makes no unit
};

Document Decode(std::string_view bytes) {
  Document doc;
  if (bytes.substr(0, kUtf16LeMark.size()) == kUtf16LeMark) {
    doc.encoding = Document::Encoding::Utf16Le;
    bytes.remove_prefix(kUtf16LeMark.size());
    if (bytes.size() % 2) {
      doc.odd_byte = bytes.substr(bytes.size() - 1);
      bytes.remove_suffix(1);
    }
    doc.text.reserve(bytes.size() / 2);
    for (size_t i = 0; i < bytes.size(); i += 2) {
      const wchar_t unit = static_cast<unsigned char>(bytes[i]) | static_cast<unsigned char>(bytes[i + 1]) << 8;
      // A pair becomes one character; a unit without its partner stays as it is.
      if (!doc.text.empty() && unit >= 0xDC00 && unit <= 0xDFFF && doc.text.back() >= 0xD800 &&
          doc.text.back() <= 0xDBFF)
        doc.text.back() = 0x10000 + ((doc.text.back() - 0xD800) << 10) + (unit - 0xDC00);
      else
        doc.text += unit;
    }
  } else {
    if (bytes.substr(0, kUtf8Mark.size()) == kUtf8Mark) {
      doc.encoding = Document::Encoding::Utf8WithMark;
      bytes.remove_prefix(kUtf8Mark.size());
    }
    doc.text = FromUtf8(bytes);
  }
  if (const size_t end = doc.text.find_first_of(L"\r\n"); end != std::wstring::npos)
    doc.line_end = doc.text.compare(end, 2, L"\r\n") == 0 ? L"\r\n" : doc.text.substr(end, 1);
  return doc;
}

std::string Encode(const Document& doc) {
  switch (doc.encoding) {
    case Document::Encoding::Utf8:
      return ToUtf8(doc.text);
    case Document::Encoding::Utf8WithMark:
      return std::string(kUtf8Mark) + ToUtf8(doc.text);
    case Document::Encoding::Utf16Le:
      break;
  }
  std::string bytes(kUtf16LeMark);
  bytes.reserve(2 + doc.text.size() * 2);
  const auto put = [&bytes](unsigned unit) {
    bytes += static_cast<char>(unit & 0xFF);
    bytes += static_cast<char>(unit >> 8);
  };
  for (const wchar_t c : doc.text) {
    const auto code = static_cast<unsigned>(c);
    if (code > 0xFFFF) {
      put(0xD800 + ((code - 0x10000) >> 10));
      put(0xDC00 + ((code - 0x10000) & 0x3FF));
    } else {
      put(code);
    }
  }
  return bytes + doc.odd_byte;
}

bool Blank(wchar_t c) { return c == L' ' || c == L'\t'; }

std::wstring_view Trim(std::wstring_view s) {
  while (!s.empty() && Blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && Blank(s.back())) s.remove_suffix(1);
  return s;
}

bool SameName(std::wstring_view a, std::wstring_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::towlower(static_cast<wint_t>(a[i])) != std::towlower(static_cast<wint_t>(b[i]))) return false;
  return true;
}

// One line of the text: where it lies, and what it says.
struct Line {
  enum class Kind { Other, Section, Key };
  size_t start = 0;        // first character
  size_t content_end = 0;  // end of the text, before its line end
  size_t end = 0;          // past the line end, if any
  Kind kind = Kind::Other;
  std::wstring_view name;   // of the section or the key, trimmed
  std::wstring_view value;  // of a key, trimmed

  bool Blank(std::wstring_view text) const { return Trim(text.substr(start, content_end - start)).empty(); }
  bool Ended() const { return end > content_end; }
};

std::vector<Line> Parse(std::wstring_view text) {
  std::vector<Line> lines;
  for (size_t pos = 0; pos < text.size();) {
    Line line;
    line.start = pos;
    const size_t stop = text.find_first_of(L"\r\n", pos);
    line.content_end = stop == std::wstring_view::npos ? text.size() : stop;
    line.end = stop == std::wstring_view::npos                        ? text.size()
               : text.compare(stop, 2, std::wstring_view(L"\r\n")) == 0 ? stop + 2
                                                                       : stop + 1;
    pos = line.end;

    const std::wstring_view content = Trim(text.substr(line.start, line.content_end - line.start));
    if (!content.empty() && content.front() == L'[') {
      const size_t close = content.find(L']');
      if (close != std::wstring_view::npos) {
        line.kind = Line::Kind::Section;
        line.name = Trim(content.substr(1, close - 1));
      }
    } else if (const size_t eq = content.find(L'='); eq != std::wstring_view::npos) {
      line.kind = Line::Kind::Key;
      line.name = Trim(content.substr(0, eq));
      line.value = Trim(content.substr(eq + 1));
    }
    lines.push_back(line);
  }
  return lines;
}

// Lines [first, last) of the first section of that name: its header, then its body.
struct SectionRange {
  size_t first, last;
};

std::optional<SectionRange> FindSection(const std::vector<Line>& lines, std::wstring_view section) {
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].kind != Line::Kind::Section || !SameName(lines[i].name, section)) continue;
    size_t last = i + 1;
    while (last < lines.size() && lines[last].kind != Line::Kind::Section) ++last;
    return SectionRange{i, last};
  }
  return std::nullopt;
}

std::optional<size_t> FindKey(const std::vector<Line>& lines, SectionRange range, std::wstring_view key) {
  for (size_t i = range.first + 1; i < range.last; ++i)
    if (lines[i].kind == Line::Kind::Key && SameName(lines[i].name, key)) return i;
  return std::nullopt;
}

// The text with `key` set in `section`.
std::wstring WithValue(const std::wstring& text, const std::wstring& line_end, std::wstring_view section,
                       std::wstring_view key, const std::wstring& value) {
  const std::vector<Line> lines = Parse(text);
  const std::wstring entry = std::wstring(key) + L"=" + value;
  const std::optional<SectionRange> range = FindSection(lines, section);
  if (!range) {
    std::wstring out = text;
    if (!lines.empty() && !lines.back().Ended()) out += line_end;
    return out + L"[" + std::wstring(section) + L"]" + line_end + entry + line_end;
  }
  if (const std::optional<size_t> found = FindKey(lines, *range, key)) {
    // The key keeps the spelling it has in the file; its line end stays.
    const Line& line = lines[*found];
    return text.substr(0, line.start) + std::wstring(line.name) + L"=" + value + text.substr(line.content_end);
  }
  // A new key goes after the last non-blank line of the section, so that
  // blank lines keep separating it from the next one.
  size_t after = range->last - 1;
  while (after > range->first && lines[after].Blank(text)) --after;
  const Line& line = lines[after];
  const std::wstring inserted = (line.Ended() ? L"" : line_end) + entry + line_end;
  return text.substr(0, line.end) + inserted + text.substr(line.end);
}

mode_t NewFileMode() {
  const mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

}  // namespace

std::wstring ProfileReadString(const std::wstring& path, const std::wstring& section, const std::wstring& key,
                               const std::wstring& default_value) {
  std::wstring result = default_value;
  // The service drops trailing blanks of a default.
  while (!result.empty() && Blank(result.back())) result.pop_back();
  const std::optional<std::string> bytes = posix::ReadAll(ToUtf8(path));
  if (!bytes) {
    // Only a file that is not there reads as the defaults: one that cannot be
    // read must not look empty to a dialog that would then save over it.
    if (errno != ENOENT && errno != ENOTDIR)
      throw SystemError(L"Unable to read " + path + L": " + ErrorText(errno));
  } else {
    const Document doc = Decode(*bytes);
    const std::vector<Line> lines = Parse(doc.text);
    if (const auto range = FindSection(lines, Trim(section))) {
      if (const auto found = FindKey(lines, *range, Trim(key))) {
        std::wstring_view value = lines[*found].value;
        // Quotes around a whole value are not part of it.
        if (value.size() >= 2 && (value.front() == L'"' || value.front() == L'\'') && value.back() == value.front())
          value = value.substr(1, value.size() - 2);
        result = value;
      }
    }
  }
  if (result.size() > kMaxValueLength) result.resize(kMaxValueLength);
  return result;
}

void ProfileWriteString(const std::wstring& path, const std::wstring& section, const std::wstring& key,
                        const std::wstring& value) {
  const SystemError refused(L"Unable to write to " + path);
  std::string target = ToUtf8(path);
  struct stat st;
  mode_t mode = NewFileMode();
  Document doc;
  if (stat(target.c_str(), &st) == 0) {
    // Writing through a link writes the file it names; the rename below
    // would otherwise replace the link. A read-only file must refuse even in
    // a folder that allows the rename, and a file without any write
    // permission is read-only to the superuser too.
    std::unique_ptr<char, decltype(&std::free)> resolved(realpath(target.c_str(), nullptr), &std::free);
    if (!resolved || !S_ISREG(st.st_mode) || (st.st_mode & 0222) == 0 || access(resolved.get(), W_OK) != 0)
      throw refused;
    target = resolved.get();
    mode = st.st_mode & 07777;
    const std::optional<std::string> existing = posix::ReadAll(target);
    if (!existing) throw refused;
    doc = Decode(*existing);
  } else if (errno != ENOENT) {
    throw refused;
  }
  doc.text = WithValue(doc.text, doc.line_end, Trim(section), Trim(key), value);
  if (!posix::ReplaceFile(target, Encode(doc), mode)) throw refused;
}

}  // namespace platform
