// INI files read and written the way the Windows profile-string service treats
// them, as far as the programs rely on it. Every call reads the file afresh; a
// write replaces the file in one rename so that no reader sees half of it.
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
constexpr std::string_view kNewLine = "\r\n";
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

std::wstring TrimText(const std::wstring& s) { return FromUtf8(Trim(ToUtf8(s))); }

bool SameName(const std::wstring& a, const std::wstring& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::towlower(static_cast<wint_t>(a[i])) != std::towlower(static_cast<wint_t>(b[i]))) return false;
  return true;
}

// One line of the file: where it lies in the bytes, and what it says.
struct Line {
  enum class Kind { Other, Section, Key };
  size_t start = 0;        // first byte
  size_t content_end = 0;  // end of the text, before CR LF or LF
  size_t end = 0;          // past the line end, if any
  Kind kind = Kind::Other;
  std::wstring name;       // of the section or the key, trimmed
  std::string_view value;  // of a key, trimmed

  bool Blank(std::string_view bytes) const {
    return Trim(bytes.substr(start, content_end - start)).empty();
  }
};

std::vector<Line> Parse(std::string_view bytes) {
  std::vector<Line> lines;
  size_t pos = bytes.substr(0, kByteOrderMark.size()) == kByteOrderMark ? kByteOrderMark.size() : 0;
  while (pos < bytes.size()) {
    Line line;
    line.start = pos;
    const size_t lf = bytes.find('\n', pos);
    line.end = lf == std::string_view::npos ? bytes.size() : lf + 1;
    line.content_end = lf == std::string_view::npos ? bytes.size() : lf;
    if (line.content_end > line.start && bytes[line.content_end - 1] == '\r') --line.content_end;
    pos = line.end;

    const std::string_view text = Trim(bytes.substr(line.start, line.content_end - line.start));
    if (!text.empty() && text.front() == '[') {
      const size_t close = text.find(']');
      if (close != std::string_view::npos) {
        line.kind = Line::Kind::Section;
        line.name = FromUtf8(Trim(text.substr(1, close - 1)));
      }
    } else if (const size_t eq = text.find('='); eq != std::string_view::npos) {
      line.kind = Line::Kind::Key;
      line.name = FromUtf8(Trim(text.substr(0, eq)));
      line.value = Trim(text.substr(eq + 1));
    }
    lines.push_back(std::move(line));
  }
  return lines;
}

// Lines [first, last) of the first section of that name: its header, then its body.
struct SectionRange {
  size_t first, last;
};

std::optional<SectionRange> FindSection(const std::vector<Line>& lines, const std::wstring& section) {
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].kind != Line::Kind::Section || !SameName(lines[i].name, section)) continue;
    size_t last = i + 1;
    while (last < lines.size() && lines[last].kind != Line::Kind::Section) ++last;
    return SectionRange{i, last};
  }
  return std::nullopt;
}

std::optional<size_t> FindKey(const std::vector<Line>& lines, SectionRange range, const std::wstring& key) {
  for (size_t i = range.first + 1; i < range.last; ++i)
    if (lines[i].kind == Line::Kind::Key && SameName(lines[i].name, key)) return i;
  return std::nullopt;
}

// The whole file, or nothing when it cannot be read.
// The file's new contents with `key` set in `section`.
std::string WithValue(const std::string& bytes, const std::wstring& section, const std::wstring& key,
                      const std::wstring& value) {
  const std::vector<Line> lines = Parse(bytes);
  const std::optional<SectionRange> range = FindSection(lines, section);
  if (!range) {
    std::string out = bytes;
    if (!out.empty() && out.back() != '\n') out += kNewLine;
    return out + "[" + ToUtf8(section) + "]" + std::string(kNewLine) + ToUtf8(key) + "=" + ToUtf8(value) +
           std::string(kNewLine);
  }
  if (const std::optional<size_t> found = FindKey(lines, *range, key)) {
    // The key keeps the spelling it has in the file; its line end stays.
    const Line& line = lines[*found];
    return bytes.substr(0, line.start) + ToUtf8(line.name) + "=" + ToUtf8(value) + bytes.substr(line.content_end);
  }
  // A new key goes after the last non-blank line of the section, so that
  // blank lines keep separating it from the next one.
  size_t after = range->last - 1;
  while (after > range->first && lines[after].Blank(bytes)) --after;
  const Line& line = lines[after];
  std::string inserted = bytes[line.end - 1] != '\n' ? std::string(kNewLine) : std::string();
  inserted += ToUtf8(key) + "=" + ToUtf8(value) + std::string(kNewLine);
  return bytes.substr(0, line.end) + inserted + bytes.substr(line.end);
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
  while (!result.empty() && (result.back() == L' ' || result.back() == L'\t')) result.pop_back();
  if (const std::optional<std::string> bytes = posix::ReadAll(ToUtf8(path))) {
    const std::vector<Line> lines = Parse(*bytes);
    if (const auto range = FindSection(lines, TrimText(section))) {
      if (const auto found = FindKey(lines, *range, TrimText(key))) {
        std::string_view value = lines[*found].value;
        // Quotes around a whole value are not part of it.
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
          value = value.substr(1, value.size() - 2);
        result = FromUtf8(value);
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
  std::string bytes;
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
    std::optional<std::string> existing = posix::ReadAll(target);
    if (!existing) throw refused;
    bytes = std::move(*existing);
  } else if (errno != ENOENT) {
    throw refused;
  }
  if (!posix::ReplaceFile(target, WithValue(bytes, TrimText(section), TrimText(key), value), mode)) throw refused;
}

}  // namespace platform
