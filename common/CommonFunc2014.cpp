#include "common/CommonFunc2014.h"

#include <cstdio>

#include "platform/fs.h"
#include "platform/locale.h"
#include "platform/text.h"
#include "platform/ui.h"

std::wstring ExeDir;
std::wstring ExeBaseName;
std::wstring IniPath;
std::wstring LogDir;
std::wstring LogFile;

namespace {

std::wstring Digits(int value, int width) {
  wchar_t buffer[16];
  swprintf(buffer, 16, L"%0*d", width, value);
  return buffer;
}

std::wstring YearMonth(int year, int month) { return Digits(year, 4) + Digits(month, 2); }

}  // namespace

void ShowInfoMessage(const std::wstring& text) { platform::ui::ShowInfoBox(text); }

std::wstring FormatLogPrefix(const platform::LocalTime& t, const std::wstring& sep) {
  return Digits(t.year, 4) + L'.' + Digits(t.month, 2) + L'.' + Digits(t.day, 2) + L' ' +
         Digits(t.hour, 2) + sep + Digits(t.minute, 2) + sep + Digits(t.second, 2) + L'.' +
         Digits(t.millisecond, 3) + L' ';
}

void WriteLogLine(const std::wstring& text, const std::wstring& show) {
  // A line that cannot be written is lost without a word; LogFile empty
  // (nothing prepared yet) fails the same way.
  if (!LogFile.empty()) {
    const std::wstring line = FormatLogPrefix(platform::LocalNow(), platform::TimeSeparator()) + text + L"\r\n";
    platform::AppendToFile(LogFile, platform::ToSystemText(line));
  }
  if (show == L"Y") ShowInfoMessage(text);
}

void ForceDirectoryChain(const std::wstring& path) {
  std::wstring rest = path;
  std::wstring built;
  for (size_t cut; (cut = rest.find(platform::kPathDelim)) != std::wstring::npos;) {
    built += rest.substr(0, cut + 1);
    rest.erase(0, cut + 1);
    platform::CreateFolder(built);
  }
  if (!rest.empty()) platform::CreateFolder(built + rest);
}

std::vector<std::wstring> PurgeMonthPrefixes(const platform::LocalTime& today) {
  std::vector<std::wstring> months;
  for (int n = 2; n <= 13; ++n) {
    // Only year and month matter, so clamping the day changes nothing here.
    const int index = today.year * 12 + (today.month - 1) - n;
    months.push_back(YearMonth(index / 12, index % 12 + 1));
  }
  return months;
}

void PrepareLogFile(const std::wstring& folder, const std::wstring& tag) {
  ForceDirectoryChain(folder);
  const platform::LocalTime today = platform::LocalNow();
  for (const std::wstring& month : PurgeMonthPrefixes(today)) {
    // One search per month; a file that cannot be deleted stays and is not
    // tried again.
    for (const std::wstring& name : platform::FindFiles(folder, month, L".log"))
      platform::DeleteFileAt(folder + name);
  }
  LogFile = folder + YearMonth(today.year, today.month) + Digits(today.day, 2) + L'_' + tag + L".log";
  platform::OpenOrCreateFile(LogFile);
}
