// The file-system pieces of the platform: file operations, INI files and the
// single-instance lock, on real files in a temporary folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>
#ifndef _WIN32
#include <fcntl.h>
#include <iconv.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "platform/error.h"
#include "platform/fs.h"
#include "platform/instance.h"
#include "platform/profile.h"
#include "platform/text.h"
#include "tests/support/environment.h"
#include "tests/support/self_process.h"
#include "tests/support/temp_folder.h"
#include "tests/support/under_wine.h"

namespace fs = std::filesystem;
using platform::ProfileReadString;
using platform::ProfileWriteString;

namespace {

class PlatformFiles : public ::testing::Test {
 protected:
  std::wstring Path(const std::string& name) const { return (root_ / name).wstring(); }
  void Write(const std::string& name, const std::string& bytes) const {
    std::ofstream(root_ / name, std::ios::binary) << bytes;
  }
  std::string Read(const std::string& name) const {
    std::ifstream in(root_ / name, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }

  testing_support::TempFolder folder_{"vornal-platform-"};
  const fs::path& root_ = folder_.path();
};

}  // namespace

// ---- files

TEST_F(PlatformFiles, FindFilesMatchesFilesByPrefixAndSuffixOnly) {
  for (const char* name : {"202301_a.log", "202301.log", "202301_b.LOG", "x202301.log", "202301_c.log.bak"})
    Write(name, "x");
  Write(".202301_hidden.log", "x");
  Write("202301_readonly.log", "x");
  fs::permissions(root_ / "202301_readonly.log", fs::perms::owner_read);
  fs::create_directory(root_ / "202301_folder.log");
  std::error_code no_links;  // where links cannot be made, there is none to pass over
  fs::create_symlink(root_ / "202301_folder.log", root_ / "202301_link_to_folder.log", no_links);

  auto found = platform::FindFiles(root_.wstring() + platform::kPathDelim, L"202301", L".log");
  std::sort(found.begin(), found.end());
  std::vector<std::wstring> expected = {L"202301.log", L"202301_a.log", L"202301_readonly.log"};
#ifdef _WIN32
  expected.insert(expected.begin() + 2, L"202301_b.LOG");  // Windows compares file names without case
#endif
  EXPECT_EQ(found, expected);
  EXPECT_TRUE(platform::FindFiles(Path("missing"), L"", L"").empty());
}

TEST_F(PlatformFiles, AppendNeverCreatesAndOpenOrCreateNamesThePathWhenItFails) {
  EXPECT_FALSE(platform::AppendToFile(Path("log.txt"), "lost\r\n"));
  EXPECT_FALSE(fs::exists(root_ / "log.txt"));

  platform::OpenOrCreateFile(Path("log.txt"));
  EXPECT_TRUE(fs::is_regular_file(root_ / "log.txt"));
  EXPECT_TRUE(platform::AppendToFile(Path("log.txt"), "one\r\n"));
  platform::OpenOrCreateFile(Path("log.txt"));  // keeps what is there
  EXPECT_TRUE(platform::AppendToFile(Path("log.txt"), std::string(100000, 'z')));
  EXPECT_EQ(Read("log.txt"), "one\r\n" + std::string(100000, 'z'));

  const std::wstring bad = Path("no-folder/log.txt");
  try {
    platform::OpenOrCreateFile(bad);
    FAIL() << "created a file in a missing folder";
  } catch (const platform::SystemError& e) {
    EXPECT_NE(e.Message().find(L"\"" + bad + L"\""), std::wstring::npos);
  }
  EXPECT_THROW(platform::OpenOrCreateFile(root_.wstring()), platform::SystemError);  // a folder
  EXPECT_FALSE(fs::is_regular_file(root_));
}

// A FIFO or a device where a file should be: never waited on, and refused as
// a log file to prepare or a settings file.
TEST_F(PlatformFiles, AFifoOrADeviceIsNeverWaitedOnNorTakenForAFile) {
#ifdef _WIN32
  GTEST_SKIP() << "FIFOs and /dev/null are POSIX's";
#else
  ASSERT_EQ(mkfifo((root_ / "lonely.fifo").c_str(), 0600), 0);
  ASSERT_EQ(mkfifo((root_ / "read.fifo").c_str(), 0600), 0);
  const int reader = open((root_ / "read.fifo").c_str(), O_RDONLY | O_NONBLOCK);  // a peer that never reads
  ASSERT_GE(reader, 0);
  alarm(20);  // a call that blocks ends the test run
  for (const std::wstring& path : {Path("lonely.fifo"), Path("read.fifo"), std::wstring(L"/dev/null")}) {
    const std::string name = platform::ToUtf8(path);
    // Appending gives up at once on what does not take the line.
    for (int i = 0; i < 100; ++i) platform::AppendToFile(path, std::string(4096, 'x'));
    EXPECT_THROW(platform::OpenOrCreateFile(path), platform::SystemError) << name;
    try {
      ProfileReadString(path, L"Env", L"QvPort", L"23710");
      ADD_FAILURE() << name << " read as a settings file";
    } catch (const platform::SystemError& e) {
      EXPECT_EQ(e.Message(), L"Unable to read " + path + L": Not a regular file");
    }
    EXPECT_THROW(ProfileWriteString(path, L"Env", L"QvPort", L"1"), platform::SystemError) << name;
  }
  alarm(0);
  EXPECT_FALSE(platform::AppendToFile(Path("lonely.fifo"), "line\r\n"));  // nobody to take it
  close(reader);
#endif
}

// Run by tests/small_disk.sh with a folder on a file system of 64 KiB.
TEST(PlatformFilesOnASmallDisk, ALineThatDoesNotFitWholeIsTakenBack) {
  const char* small_disk = std::getenv("VORNAL_SMALL_DISK");
  if (!small_disk) GTEST_SKIP() << "run by tests/small_disk.sh, on a file system that fills up";
#ifdef _WIN32
  fs::path folder = "Z:" + std::string(small_disk);  // Wine's drive for the whole file system
#else
  fs::path folder = small_disk;
#endif
  const fs::path log = folder / "log.txt";
  platform::OpenOrCreateFile(log.wstring());
  ASSERT_TRUE(platform::AppendToFile(log.wstring(), std::string(4000, 'a')));
  // Everything else filled: the log's last block has room for part of a line.
  // A file system that takes a megabyte is not the small one: stop there.
  bool full = false;
  {
    std::ofstream filler(folder / "filler", std::ios::binary);
    const std::string block(1024, 'f');
    for (int i = 0; i < 1024 && !full; ++i) full = !filler.write(block.data(), block.size()).flush();
  }
  ASSERT_TRUE(full) << "not a small file system";
  EXPECT_FALSE(platform::AppendToFile(log.wstring(), std::string(300, 'b') + "\r\n"));
  EXPECT_EQ(fs::file_size(log), 4000u);
  fs::remove(folder / "filler");
  EXPECT_TRUE(platform::AppendToFile(log.wstring(), "fits\r\n"));
  std::ifstream in(log, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), std::string(4000, 'a') + "fits\r\n");
}

TEST_F(PlatformFiles, FoldersAndTheExecutable) {
  EXPECT_TRUE(platform::CreateFolder(Path("a")));
  EXPECT_FALSE(platform::CreateFolder(Path("a")));
  EXPECT_FALSE(platform::CreateFolder(Path("x/y")));
  Write("a/f", "x");
  EXPECT_TRUE(platform::DeleteFileAt(Path("a/f")));
  EXPECT_FALSE(platform::DeleteFileAt(Path("a/f")));

  const fs::path exe = platform::ExecutablePath();
  EXPECT_TRUE(exe.is_absolute());
  EXPECT_EQ(exe.stem(), "unit_tests");
}

// ---- INI files

TEST_F(PlatformFiles, ProfileReadsAsTheWindowsService) {
  Write("a.ini",
        "; settings\r\n"
        "[Env]\r\n"
        "  QvPort = 1234  \r\n"
        "Empty=\r\n"
        "Blank=   \r\n"
        "no equals sign\r\n"
        "Quoted=\"a b \"\r\n"
        "Half=\"a\r\n"
        "Twice=first\r\n"
        "twice=second\r\n"
        "Korean=" + platform::ToSystemText(L"환경") + "\r\n"
        "Eq=a=b\r\n"
        "[ other ]\n"
        "QvPort=999\n"
        "Last=no line end");
  const struct {
    const wchar_t *section, *key, *expected;
  } cases[] = {
      {L"Env", L"QvPort", L"1234"},       {L"ENV", L"qvport", L"1234"},   {L"Env", L"Empty", L""},
      {L"Env", L"Blank", L""},            {L"Env", L"Missing", L"dflt"},  {L"Missing", L"QvPort", L"dflt"},
      {L"Env", L"no equals sign", L"dflt"}, {L"Env", L"Quoted", L"a b "}, {L"Env", L"Half", L"\"a"},
      {L"Env", L"TWICE", L"first"},       {L"Env", L"Korean", L"환경"},   {L"Env", L"Eq", L"a=b"},
      {L"Other", L"qvport", L"999"},      {L"other", L"Last", L"no line end"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ProfileReadString(Path("a.ini"), c.section, c.key, L"dflt"), c.expected) << c.section << "/" << c.key;

  EXPECT_EQ(ProfileReadString(Path("missing.ini"), L"Env", L"QvPort", L"23710"), L"23710");
  EXPECT_FALSE(fs::exists(root_ / "missing.ini"));
  EXPECT_EQ(ProfileReadString(Path("a.ini/below.ini"), L"Env", L"QvPort", L"23710"), L"23710");
}

// Only a missing file reads as the defaults: one that is there and cannot be
// read is an error, lest a dialog show defaults and save them over it.
TEST_F(PlatformFiles, ProfileReadFailuresAreErrors) {
  Write("a.ini", "[Env]\r\nQvPort=1\r\n");
  const auto read = [this](const std::string& name) { return ProfileReadString(Path(name), L"Env", L"QvPort", L"d"); };
  EXPECT_THROW(read(""), platform::SystemError);  // the folder itself
#ifndef _WIN32
  // Permission bits and descriptor limits are POSIX's.
  if (geteuid() != 0) {
    fs::permissions(root_ / "a.ini", fs::perms::none);
    EXPECT_THROW(read("a.ini"), platform::SystemError);
    fs::permissions(root_ / "a.ini", fs::perms::owner_read | fs::perms::owner_write);
  }

  // Out of descriptors: the soft limit lowered and every descriptor taken.
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
  rlimit low = saved;
  low.rlim_cur = 256;
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
  std::vector<int> taken;
  for (int fd; (fd = open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) taken.push_back(fd);
  std::wstring message;
  try {
    read("a.ini");
  } catch (const platform::SystemError& e) {
    message = e.Message();
  }
  for (const int fd : taken) close(fd);
  setrlimit(RLIMIT_NOFILE, &saved);
  EXPECT_EQ(message, L"Unable to read " + Path("a.ini") + L": " + platform::FromUtf8(strerror(EMFILE)));
#endif
  EXPECT_EQ(read("a.ini"), L"1");
}

#ifndef _WIN32
namespace {

enum class Encoding { Utf8, Utf8WithMark, Utf16Le };

// The lines as a file in that encoding, each ended by `end`; the UTF-8 forms
// made by the C library's converter.
std::string FileOf(Encoding encoding, const std::u16string& end, const std::vector<std::u16string>& lines) {
  std::string utf16;
  for (const auto& line : lines)
    for (const char16_t unit : line + end) utf16 += {static_cast<char>(unit & 0xFF), static_cast<char>(unit >> 8)};
  if (encoding == Encoding::Utf16Le) return "\xFF\xFE" + utf16;
  std::string utf8(utf16.size() * 2, '\0');
  const iconv_t convert = iconv_open("UTF-8", "UTF-16LE");
  char* in = utf16.data();
  char* out = utf8.data();
  size_t in_left = utf16.size(), out_left = utf8.size();
  iconv(convert, &in, &in_left, &out, &out_left);
  iconv_close(convert);
  utf8.resize(utf8.size() - out_left);
  return (encoding == Encoding::Utf8WithMark ? "\xEF\xBB\xBF" : "") + utf8;
}

}  // namespace
#endif

TEST_F(PlatformFiles, ProfileReadsEachEncodingAndLineEndAndWritesItBackSo) {
#ifdef _WIN32
  GTEST_SKIP() << "the system's profile service picks the encodings on Windows";
#else
  for (const Encoding encoding : {Encoding::Utf8, Encoding::Utf8WithMark, Encoding::Utf16Le}) {
    for (const std::u16string end : {u"\r\n", u"\n", u"\r"}) {
      const std::string name = "e" + std::to_string(static_cast<int>(encoding)) + "-" + std::to_string(end.size()) +
                               std::to_string(end[0]) + ".ini";
      const std::string where = name;
      Write(name, FileOf(encoding, end, {u"; 설정", u"[Env]", u"QvPort=4321", u"MachCd=번호 𝄞"}));
      EXPECT_EQ(ProfileReadString(Path(name), L"Env", L"QvPort", L"23710"), L"4321") << where;
      EXPECT_EQ(ProfileReadString(Path(name), L"Env", L"MachCd", L""), L"번호 𝄞") << where;

      ProfileWriteString(Path(name), L"Env", L"MachCd", L"가");
      ProfileWriteString(Path(name), L"Env", L"TmPort", L"1");
      EXPECT_EQ(Read(name), FileOf(encoding, end, {u"; 설정", u"[Env]", u"QvPort=4321", u"MachCd=가", u"TmPort=1"}))
          << where;
    }
  }
#endif
}

TEST_F(PlatformFiles, ProfileGivesAtMost2047Characters) {
  Write("a.ini", "[Env]\r\nLong=" + std::string(3000, 'v') + "\r\n");
  EXPECT_EQ(ProfileReadString(Path("a.ini"), L"Env", L"Long", L""), std::wstring(2047, L'v'));
  EXPECT_EQ(ProfileReadString(Path("a.ini"), L"Env", L"None", std::wstring(3000, L'd')), std::wstring(2047, L'd'));
}

TEST_F(PlatformFiles, ProfileWriteChangesOneLineAndKeepsEveryOther) {
  if (testing_support::UnderWine())
    GTEST_SKIP() << "Wine's profile service writes every line anew; Windows changes only the one";
  const std::string before =
      "; hand-written, LF only\n"
      "[Other]\n"
      "keep = 1 \n"
      "\n"
      "[Env]\r\n"
      "QvPort=1\r\n"
      "# odd line\r\n"
      "\r\n"
      "[Last]\n"
      "x=y";
  Write("a.ini", before);

  ProfileWriteString(Path("a.ini"), L"env", L"QVPORT", L"23710");
  std::string expected = before;
  expected.replace(expected.find("QvPort=1"), 8, "QvPort=23710");
  EXPECT_EQ(Read("a.ini"), expected);

  // A new key ends its section, before the blank lines that close it. New
  // lines end as the file's first line does; the Windows service ends them
  // with CR LF.
#ifdef _WIN32
  const std::string nl = "\r\n";
#else
  const std::string nl = "\n";
#endif
  ProfileWriteString(Path("a.ini"), L"Env", L"MachCd", L"");
  expected.insert(expected.find("# odd line\r\n") + 12, "MachCd=" + nl);
  EXPECT_EQ(Read("a.ini"), expected);

  // The last line had no end; a new key after it gives it one.
  ProfileWriteString(Path("a.ini"), L"Last", L"z", L"1");
  expected += nl + "z=1" + nl;
  EXPECT_EQ(Read("a.ini"), expected);

  ProfileWriteString(Path("a.ini"), L"New", L"k", L"값 ");
  expected += "[New]" + nl + "k=" + platform::ToSystemText(L"값 ") + nl;
  EXPECT_EQ(Read("a.ini"), expected);
  EXPECT_EQ(ProfileReadString(Path("a.ini"), L"new", L"K", L""), L"값");
}

TEST_F(PlatformFiles, ProfileWriteCreatesTheFileAndSeesHandEdits) {
  const wchar_t* keys[] = {L"QvHost", L"QvPort", L"MachCd"};
  for (const wchar_t* key : keys) ProfileWriteString(Path("new.ini"), L"Env", key, std::wstring(key) + L"-v");
  EXPECT_EQ(Read("new.ini"), "[Env]\r\nQvHost=QvHost-v\r\nQvPort=QvPort-v\r\nMachCd=MachCd-v\r\n");

  Write("new.ini", "[Env]\nQvPort=by hand\n");
  EXPECT_EQ(ProfileReadString(Path("new.ini"), L"Env", L"QvPort", L""), L"by hand");
}

TEST_F(PlatformFiles, ProfileWriteKeepsPermissionsAndWritesThroughALink) {
#ifdef _WIN32
  GTEST_SKIP() << "links and permission bits are POSIX's";
#endif
  Write("a.ini", "[Env]\n");
  fs::permissions(root_ / "a.ini", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  fs::create_symlink(root_ / "a.ini", root_ / "link.ini");
  ProfileWriteString(Path("link.ini"), L"Env", L"k", L"v");
  EXPECT_TRUE(fs::is_symlink(root_ / "link.ini"));
  EXPECT_EQ(Read("a.ini"), "[Env]\nk=v\n");
  EXPECT_EQ(fs::status(root_ / "a.ini").permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  // No temporary file stays behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(root_), fs::directory_iterator()), 2);
}

TEST_F(PlatformFiles, ARefusedProfileWriteThrowsAndChangesNothing) {
  const std::string content = "[Env]\r\nQvPort=1\r\n";
  Write("ro.ini", content);
  fs::permissions(root_ / "ro.ini", fs::perms::owner_read | fs::perms::group_read);
  fs::create_directory(root_ / "ro-folder");
  fs::permissions(root_ / "ro-folder", fs::perms::owner_read | fs::perms::owner_exec);
  fs::create_directory(root_ / "folder.ini");

  std::vector<std::string> refused = {"ro.ini", "missing-folder/a.ini", "folder.ini"};
  // Under Wine run by the superuser the read-only attribute refuses nothing.
  if (testing_support::UnderWine() && std::ofstream(root_ / "ro.ini", std::ios::app)) refused.erase(refused.begin());
  for (const std::string& name : refused) {
    try {
      ProfileWriteString(Path(name), L"Env", L"QvPort", L"2");
      ADD_FAILURE() << name << " was written";
    } catch (const platform::SystemError& e) {
      EXPECT_EQ(e.Message(), L"Unable to write to " + Path(name));
    }
  }
  EXPECT_EQ(Read("ro.ini"), content);
  EXPECT_EQ(std::distance(fs::directory_iterator(root_), fs::directory_iterator()), 3);
#ifndef _WIN32
  // Only a user without the superuser's rights is refused a read-only folder
  // (a read-only folder refuses nothing on Windows).
  if (geteuid() != 0) {
    EXPECT_THROW(ProfileWriteString(Path("ro-folder/a.ini"), L"E", L"k", L"v"), platform::SystemError);
  }
#endif
}

// ---- the single-instance lock

namespace {

// A fresh process that takes the lock NAME and ends with the result as its
// exit code; given a file too, it holds the lock, writes the result there and
// waits to be killed.
const testing_support::ChildRole kTakeLock("instance-lock", [](const std::vector<std::string>& args) {
  const platform::InstanceLock result = platform::AcquireInstanceLock(platform::FromUtf8(args.at(0)));
  if (args.size() == 1) return static_cast<int>(result);
  std::ofstream(fs::u8path(args[1])) << static_cast<int>(result);
  for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
});

class InstanceLock : public PlatformFiles {
 protected:
  void SetUp() override {
    const char* old = std::getenv("XDG_RUNTIME_DIR");
    if (old) saved_ = old;
    fs::create_directory(root_ / "run");
    fs::permissions(root_ / "run", fs::perms::owner_all, fs::perm_options::replace);
    testing_support::SetEnv("XDG_RUNTIME_DIR", (root_ / "run").string());
  }
  void TearDown() override {
    if (saved_)
      testing_support::SetEnv("XDG_RUNTIME_DIR", *saved_);
    else
      testing_support::UnsetEnv("XDG_RUNTIME_DIR");
  }

  // What a fresh process gets for `name`.
  static platform::InstanceLock InChild(const std::wstring& name) {
    return static_cast<platform::InstanceLock>(testing_support::RunSelf("instance-lock", {platform::ToUtf8(name)}));
  }

  // A unique name per test, so that runs never meet.
  std::wstring Name(const std::wstring& base) const { return base + root_.filename().wstring(); }

  std::optional<std::string> saved_;
};

}  // namespace

TEST_F(InstanceLock, OneHolderPerNameWithCase) {
  const std::wstring name = Name(L"Quorvin");
  EXPECT_EQ(platform::AcquireInstanceLock(name), platform::InstanceLock::Acquired);
  EXPECT_EQ(InChild(name), platform::InstanceLock::AlreadyRunning);
  EXPECT_EQ(InChild(Name(L"quorvin")), platform::InstanceLock::Acquired);
  EXPECT_EQ(InChild(Name(L"Quorvin.x")), platform::InstanceLock::Acquired);
#ifndef _WIN32
  EXPECT_TRUE(fs::exists(root_ / "run" / (platform::ToUtf8(name) + ".lock")));
#endif
}

TEST_F(InstanceLock, ALockDiesWithItsHolderEvenByKill) {
  const std::wstring name = Name(L"Held");
  const fs::path said = root_ / "holder-result";
  testing_support::SelfProcess holder("instance-lock", {platform::ToUtf8(name), said.u8string()});
  for (int i = 0; i < 1000 && Read("holder-result").empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(Read("holder-result"), std::to_string(static_cast<int>(platform::InstanceLock::Acquired)));
  EXPECT_EQ(InChild(name), platform::InstanceLock::AlreadyRunning);

  holder.Kill();
  EXPECT_EQ(InChild(name), platform::InstanceLock::Acquired);
}

TEST_F(InstanceLock, AnUnsafeRuntimeFolderIsPassedOver) {
#ifdef _WIN32
  GTEST_SKIP() << "the lock is a named mutex here: there is no runtime folder";
#else
  fs::permissions(root_ / "run", fs::perms::others_write, fs::perm_options::add);
  const std::wstring name = Name(L"Fallback");
  EXPECT_EQ(InChild(name), platform::InstanceLock::Acquired);
  EXPECT_FALSE(fs::exists(root_ / "run" / (platform::ToUtf8(name) + ".lock")));
  const fs::path fallback = "/tmp/vornal-" + std::to_string(geteuid());
  EXPECT_EQ(fs::status(fallback).permissions(), fs::perms::owner_all);
  fs::remove(fallback / (platform::ToUtf8(name) + ".lock"));
#endif
}
