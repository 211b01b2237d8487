// The shared helpers: log line format, monthly purge, folder chains, the daily
// file, program paths and the integer conversion.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "common/CommonFunc2014.h"
#include "platform/error.h"
#include "platform/fs.h"
#include "platform/loop.h"
#include "platform/text.h"
#include "tests/support/answered_boxes.h"
#include "tests/support/months_back.h"
#include "tests/support/temp_folder.h"

namespace fs = std::filesystem;

namespace {

class TempDir : public testing_support::TempFolder {
 public:
  // The folder as the programs spell it: ending with the separator.
  std::wstring folder() const { return path().wstring() + platform::kPathDelim; }
};

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void Touch(const fs::path& path) { std::ofstream(path) << "x"; }

// Sets the file's last write to the middle of the month `months_back` months
// before the current one.
void WrittenMonthsBack(const fs::path& path, int months_back) {
  const auto ago = std::chrono::system_clock::now() -
                   std::chrono::system_clock::from_time_t(testing_support::MidMonthBack(months_back));
  fs::last_write_time(path, fs::file_time_type::clock::now() -
                                std::chrono::duration_cast<fs::file_time_type::duration>(ago));
}

}  // namespace

TEST(LogLine, PrefixIsDateTimeWithMillisecondsAndATrailingBlank) {
  const platform::LocalTime t{2024, 3, 5, 4, 2, 9, 7};
  const auto prefix = [&t](std::string_view separator) {
    std::string out = "x";  // appended behind what is there
    AppendLogPrefix(out, t, separator);
    return out;
  };
  EXPECT_EQ(prefix(":"), "x2024.03.05 04:02:09.007 ");
  EXPECT_EQ(prefix("."), "x2024.03.05 04.02.09.007 ");
}

TEST(LogPurge, MonthsTwoToThirteenBack) {
  // 31 March 2024: January 2024 back to February 2023 go; March and February
  // 2024 and January 2023 stay.
  const auto months = PurgeMonthPrefixes({2024, 3, 31, 12, 0, 0, 0});
  const std::vector<std::wstring> expected = {L"202401", L"202312", L"202311", L"202310", L"202309", L"202308",
                                              L"202307", L"202306", L"202305", L"202304", L"202303", L"202302"};
  EXPECT_EQ(months, expected);
  EXPECT_EQ(PurgeMonthPrefixes({2024, 1, 15, 0, 0, 0, 0}).front(), L"202311");
  EXPECT_EQ(PurgeMonthPrefixes({2024, 1, 15, 0, 0, 0, 0}).back(), L"202212");
}

TEST(PrepareLogFile, PurgesOldMonthsAndCreatesTheDailyFile) {
  TempDir dir;
  const std::wstring folder = (dir.path() / "a" / "b").wstring() + platform::kPathDelim;
  ForceDirectoryChain(folder);
  const fs::path log = fs::path(folder);

  const platform::LocalTime now = platform::LocalNow();
  const auto purged = PurgeMonthPrefixes(now);
  const std::string two_back = platform::ToUtf8(purged.front());
  const std::string thirteen_back = platform::ToUtf8(purged.back());
  int index = now.year * 12 + now.month - 1 - 14;
  char fourteen_back[16];
  snprintf(fourteen_back, sizeof fourteen_back, "%04d%02d", index / 12, index % 12 + 1);

  // Each written in the month its name says, unless `written` months back.
  const struct {
    std::string name;
    bool purged;
    int written = -1;
  } cases[] = {
      {two_back + "01_Quorvin.log", true},
      {thirteen_back + "28_TVornalActiveForm.log", true},  // any daily file of the shape goes
      {two_back + "99_x.log", true},
      {thirteen_back + "_notes.log", false},  // another program's monthly file
      {two_back + "01.log", false},
      {two_back + "01_.log", false},
      {two_back + "1_Quorvin.log", false},
      {two_back + "0a_Quorvin.log", false},
      {two_back + "01-Quorvin.log", false},
      {two_back + "01_Quorvin.txt", false},
      {std::string(fourteen_back) + "01_Quorvin.log", false},  // too old to be touched
      {"x" + two_back + "01_Quorvin.log", false},              // date not at the start
      // The file of a run that started then and lasted: written lately, it stays.
      {two_back + "15_Quorvin.log", false, 0},
      {thirteen_back + "15_Quorvin.log", false, 1},
      {two_back + "16_Quorvin.log", true, 2},
      {two_back + "17_Quorvin.log", true, 5},
  };
  for (const auto& c : cases) {
    Touch(log / c.name);
    WrittenMonthsBack(log / c.name, c.written >= 0 ? c.written : c.name.rfind(thirteen_back, 0) == 0 ? 13 : 2);
  }
  fs::create_directory(log / (thirteen_back + "01_folder.log"));  // folders never match

  PrepareLogFile(folder, L"Quorvin");

  for (const auto& c : cases) EXPECT_EQ(fs::exists(log / c.name), !c.purged) << c.name;
  EXPECT_TRUE(fs::is_directory(log / (thirteen_back + "01_folder.log")));

  char today[32];
  snprintf(today, sizeof today, "%04d%02d%02d_Quorvin.log", now.year, now.month, now.day);
  EXPECT_EQ(LogFile, folder + platform::FromUtf8(today));
  EXPECT_TRUE(fs::exists(log / today));
  EXPECT_EQ(fs::file_size(log / today), 0u);
}

TEST(PrepareLogFile, CreatesTheFolderChainAndFailsWhenTheFileCannotBeMade) {
  TempDir dir;
  const std::wstring folder = (dir.path() / "x" / "y" / "z").wstring() + platform::kPathDelim;
  PrepareLogFile(folder, L"T");
  EXPECT_TRUE(fs::is_directory(fs::path(folder)));

  const fs::path blocked = dir.path() / "file-not-folder";
  Touch(blocked);
  EXPECT_THROW(PrepareLogFile(blocked.wstring() + platform::kPathDelim + L"Log" + platform::kPathDelim, L"T"),
               platform::SystemError);
}

TEST(WriteLogLine, AppendsOneStampedLinePerCallWithCrLf) {
  TempDir dir;
  PrepareLogFile(dir.folder(), L"T");
  WriteLogLine(L"Recv : ABC123", L"N");
  WriteLogLine(L"", L"N");
  WriteLogLine(L"두 줄\r\n둘째", L"N");
  // A received line: its bytes as they came, whatever they are.
  const std::string received = "\xC0\xCC \xFF\xFE raw";
  WriteLogLine(L"Recv : ", received, L"N");
  const std::string text = ReadAll(fs::path(LogFile));

  std::vector<std::string> lines;
  for (size_t start = 0, end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
    lines.push_back(text.substr(start, end - start));
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0].substr(24), "Recv : ABC123");
  EXPECT_EQ(lines[0][4], '.');
  EXPECT_EQ(lines[0][13], ':');
  EXPECT_EQ(lines[0][19], '.');
  EXPECT_EQ(lines[1].size(), 24u);  // an empty text leaves the stamp and its blank
  // Text in the system's encoding; only the first physical line carries the stamp.
  EXPECT_EQ(lines[2].substr(24), platform::ToSystemText(L"두 줄"));
  EXPECT_EQ(lines[3], platform::ToSystemText(L"둘째"));
  EXPECT_EQ(lines[4].substr(24), "Recv : " + received);
}

TEST(WriteLogLine, NeverCreatesTheFileAndNeverFails) {
  TempDir dir;
  PrepareLogFile(dir.folder(), L"T");
  const fs::path path(LogFile);
  fs::remove(path);
  WriteLogLine(L"lost", L"N");
  EXPECT_FALSE(fs::exists(path));

  LogFile.clear();
  WriteLogLine(L"nothing prepared", L"N");
}

// The listener's choice: a line the file does not take is kept.
TEST(WriteLogLine, KeptLinesWaitForTheFileInOrderAndTheUserIsToldOnce) {
  TempDir dir;
  PrepareLogFile(dir.folder(), L"T");
  const fs::path log(LogFile);
  const auto texts = [&log] {
    std::vector<std::string> lines;
    std::istringstream in(ReadAll(log));
    for (std::string line; std::getline(in, line);) lines.push_back(line.substr(24, line.size() - 25));
    return lines;
  };
  std::vector<LogNotice> notices;
  KeepUnwrittenLogLines([&notices](const LogNotice& notice) { notices.push_back(notice); });
  using Kind = LogNotice::Kind;

  // Gone, folder and all: made again at once, without a word.
  fs::remove_all(dir.path());
  WriteLogLine(L"after the folder went", L"N");
  EXPECT_EQ(texts(), std::vector<std::string>{"after the folder went"});
  EXPECT_TRUE(notices.empty());

  // A folder in the file's place: nothing can be written there.
  fs::remove(log);
  fs::create_directory(log);
  WriteLogLine(L"one", L"N");
  WriteLogLine(L"two", L"N");
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0].kind, Kind::Refused);
  EXPECT_EQ(notices[0].path, LogFile);
  EXPECT_FALSE(notices[0].reason.empty());
  EXPECT_EQ(notices[0].lines, 1u);
  EXPECT_EQ(notices[0].Text(), L"Cannot write " + LogFile + L": " + notices[0].reason + L"; 1 line waiting");

  // Writable again: the loop's timer writes them, in order.
  fs::remove(log);
  auto& loop = platform::EventLoop::Current();
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (notices.size() < 2 && std::chrono::steady_clock::now() < end) loop.WaitAndServe(20);
  ASSERT_EQ(notices.size(), 2u);
  EXPECT_EQ(notices[1].kind, Kind::WrittenAgain);
  EXPECT_EQ(notices[1].lines, 2u);
  EXPECT_EQ(notices[1].lost, 0u);
  EXPECT_EQ(notices[1].Text(), LogFile + L" written again: 2 lines caught up, 0 lost");
  EXPECT_EQ(texts(), (std::vector<std::string>{"one", "two"}));

  // At the end, what still waits is told and counted; then lines are lost again.
  fs::remove(log);
  fs::create_directory(log);
  WriteLogLine(L"three", L"N");
  EXPECT_EQ(EndKeepingLogLines(), 1u);
  ASSERT_EQ(notices.size(), 4u);
  EXPECT_EQ(notices[3].kind, Kind::NotWritten);
  EXPECT_EQ(notices[3].lines, 1u);
  EXPECT_EQ(notices[3].Text(), L"Cannot write " + LogFile + L": " + notices[3].reason + L"; 1 line not written");
  WriteLogLine(L"lost", L"N");
  EXPECT_EQ(notices.size(), 4u);
  EXPECT_EQ(EndKeepingLogLines(), 0u);
}

TEST(ForceDirectoryChain, CreatesEveryLevelAndIgnoresFailures) {
  TempDir dir;
  const wchar_t d = platform::kPathDelim;
  ForceDirectoryChain(dir.path().wstring() + d + L"p" + d + L"q" + d + L"r");
  EXPECT_TRUE(fs::is_directory(dir.path() / "p" / "q" / "r"));

  Touch(dir.path() / "f");
  ForceDirectoryChain(dir.path().wstring() + d + L"f" + d + L"g" + d);  // a file in the way
  EXPECT_FALSE(fs::exists(dir.path() / "f" / "g"));
  ForceDirectoryChain(L"");
}

TEST(ProgramPaths, FollowTheExecutablesName) {
  struct Case {
    std::wstring exe, dir, base, ini;
  };
  const wchar_t d = platform::kPathDelim;
  const std::wstring root = std::wstring(1, d) + L"apps" + d;
  const Case cases[] = {
      {root + L"Quorvin.exe", root, L"Quorvin", root + L"Quorvin.ini"},
      {root + L"x.y.exe", root, L"x.y", root + L"x.y.ini"},
      {root + L"Quorvin", root, L"Quorvin", root + L"Quorvin.ini"},
      {root + L".exe", root, L"", root + L".ini"},
      {std::wstring(1, d) + L"a.b" + d + L"Quorvin", std::wstring(1, d) + L"a.b" + d, L"Quorvin",
       std::wstring(1, d) + L"a.b" + d + L"Quorvin.ini"},
  };
  for (const Case& c : cases) {
    SetProgramPaths(c.exe);
    EXPECT_EQ(ExeDir, c.dir) << platform::ToUtf8(c.exe);
    EXPECT_EQ(ExeBaseName, c.base) << platform::ToUtf8(c.exe);
    EXPECT_EQ(IniPath, c.ini) << platform::ToUtf8(c.exe);
  }
}

TEST(TryStrToInt, AcceptsDecimalAndHexadecimalAndNothingElse) {
  struct Case {
    const wchar_t* text;
    bool ok;
    int32_t value;
  };
  const Case cases[] = {
      {L"42", true, 42},          {L" 7", true, 7},
      {L"+7", true, 7},           {L"-1", true, -1},
      {L"$1F", true, 31},         {L"0x1F", true, 31},
      {L"0X1f", true, 31},        {L"x1F", true, 31},
      {L"X1F", true, 31},         {L"$FFFFFFFF", true, -1},
      {L"-$10", true, -16},       {L"2147483647", true, 2147483647},
      {L"-2147483648", true, INT32_MIN}, {L"2147483648", false, 0},
      {L"$100000000", false, 0},  {L"", false, 0},
      {L"   ", false, 0},         {L"OK", false, 0},
      {L"42abc", false, 0},       {L"42 ", false, 0},
      {L"\t7", false, 0},         {L"+", false, 0},
      {L"$", false, 0},           {L"0x", false, 0},
      {L"1.5", false, 0},         {L"00023710", true, 23710},
  };
  for (const Case& c : cases) {
    int32_t value = 12345;
    EXPECT_EQ(TryStrToInt(c.text, value), c.ok) << platform::ToUtf8(c.text);
    if (c.ok) {
      EXPECT_EQ(value, c.value) << platform::ToUtf8(c.text);
    }
  }
}

TEST(WriteLogLine, ShowsTheBareTextOnlyForTheFlagY) {
  TempDir dir;
  PrepareLogFile(dir.folder(), L"T");
  const struct {
    const wchar_t* flag;
    bool shown;
  } cases[] = {{L"Y", true}, {L"N", false}, {L"y", false}, {L"Yes", false}, {L"", false}};
  for (const auto& c : cases) {
    testing_support::AnsweredBoxes boxes;
    WriteLogLine(L"shown?", c.flag);
    const auto expected = c.shown ? std::vector<std::wstring>{L"shown?"} : std::vector<std::wstring>{};
    EXPECT_EQ(boxes.Texts(), expected) << platform::ToUtf8(c.flag);
  }
  {
    testing_support::AnsweredBoxes boxes;
    WriteLogLine(L"Recv : ", "ABC", L"Y");
    EXPECT_EQ(boxes.Texts(), std::vector<std::wstring>{L"Recv : ABC"});
  }
  // The line is written whatever the flag.
  EXPECT_EQ(std::count(std::istreambuf_iterator<char>(*std::make_unique<std::ifstream>(fs::path(LogFile))),
                       std::istreambuf_iterator<char>(), '\n'),
            6);
}
