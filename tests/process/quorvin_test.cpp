// The real listener binary, started in a folder of its own, fed over loopback.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <set>

#include "tests/support/child_process.h"
#include "tests/support/months_back.h"
#include "vornal_version.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing_support::ChildProcess;
using testing_support::ConnectLoopback;
using testing_support::Eventually;
using testing_support::SendAll;

namespace {

class Listener : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp fills in the six trailing X's in place, so it needs the writable buffer that
    // pattern.data() gives; the folder name it returns is that same buffer.
    std::string pattern = (fs::temp_directory_path() / "quorvin-XXXXXX").string();
    root_ = mkdtemp(pattern.data());
    app_ = root_ / "app";
    fs::create_directories(app_);
    fs::create_directories(root_ / "run");
    // With the default replace option, run/ ends up with exactly mode 0700. It is passed to each
    // child as XDG_RUNTIME_DIR, and its lock file shows up there (see Quorvin.lock below).
    fs::permissions(root_ / "run", fs::perms::owner_all);
    // The program is run from this copy, and the tests find its settings (Quorvin.ini) and its Log
    // folder beside it in app_.
    fs::copy_file(QUORVIN_EXE, app_ / "Quorvin");
    port_ = testing_support::FreeLoopbackPort();
  }
  void TearDown() override {
    // The children are released before remove_all, so the folder they run in is deleted last.
    children_.clear();
    fs::remove_all(root_);
  }

  // The temporary ofstream is flushed and closed at the end of the statement, so the file is
  // complete before any child starts. Binary mode keeps a caller's CR LF exactly as given.
  void WriteIni(const std::string& text) { std::ofstream(app_ / "Quorvin.ini", std::ios::binary) << text; }
  // For example, port 40123 gives "[Env]\r\nQvPort=40123\r\n".
  void WritePort(int port) { WriteIni("[Env]\r\nQvPort=" + std::to_string(port) + "\r\n"); }

  // Puts the copied binary in front as argv[0]. The returned reference points at the heap object
  // owned by a unique_ptr, so it stays valid when later Start calls grow children_.
  ChildProcess& Start(bool terminal = false, std::vector<std::string> args = {}) {
    args.insert(args.begin(), (app_ / "Quorvin").string());
    children_.push_back(std::make_unique<ChildProcess>(ChildProcess::Options{
        args, {{"XDG_RUNTIME_DIR", (root_ / "run").string()}}, root_.string(), terminal}));
    return *children_.back();
  }

  // Only the bare names of one folder's direct entries, with no recursion, so a run that made any
  // file or folder in it shows up as an extra name.
  static std::set<std::string> Names(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
    return names;
  }

  // Polls for up to 10 s, opening and at once closing a loopback connection. It is true as soon as
  // one connect succeeds.
  bool Accepting(int port) {
    return Eventually(
        [&] {
          const int fd = ConnectLoopback(port);
          if (fd >= 0) close(fd);
          return fd >= 0;
        },
        10s);
  }

  // Picks an entry of app/Log whose path holds "_Quorvin.log" and is longer than those 12
  // characters. It returns an empty path when the folder is missing or has no such file, which is
  // why LogHas tests for emptiness first.
  fs::path LogPath() const {
    if (fs::is_directory(app_ / "Log"))
      for (const auto& entry : fs::directory_iterator(app_ / "Log"))
        if (entry.path().string().size() > 12 && entry.path().string().rfind("_Quorvin.log") != std::string::npos)
          return entry.path();
    return {};
  }

  // The log's lines with their time stamps taken off (checked on the way).
  std::vector<std::string> LogTexts() const {
    // Only text ended by CR LF becomes a line, so a line still being written is left out until its
    // CR LF arrives.
    const std::string text = testing_support::ReadFile(LogPath().string());
    std::vector<std::string> lines;
    // Each pass moves start two bytes past the "\r\n" just found.
    for (size_t start = 0, end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
      const std::string line = text.substr(start, end - start);
      // The time stamp takes characters 0 to 22 and index 23 is a space. For example, a
      // 30-character line keeps its last 6 characters.
      EXPECT_GE(line.size(), 24u);
      EXPECT_EQ(line[23], ' ') << line;
      lines.push_back(line.substr(24));
    }
    return lines;
  }

  // Waits up to 10 s for the log to exist and hold at least count finished lines. The "Port
  // Listening!!!" line counts as one, so LogHas(3) means two received lines.
  bool LogHas(size_t count) {
    return Eventually([&] { return !LogPath().empty() && LogTexts().size() >= count; }, 10s);
  }

  fs::path root_, app_;
  int port_ = 0;
  // Held through unique_ptr so that references handed out by Start survive later push_backs.
  std::vector<std::unique_ptr<ChildProcess>> children_;
};

// Keeps, in log order, only the texts that begin with "Recv : ", with those 7 characters removed.
std::vector<std::string> Received(const std::vector<std::string>& texts) {
  std::vector<std::string> lines;
  for (const auto& t : texts)
    if (t.rfind("Recv : ", 0) == 0) lines.push_back(t.substr(7));
  return lines;
}

}  // namespace

TEST_F(Listener, LogsAndShowsEveryLineAsItArrives) {
  WritePort(port_);
  ChildProcess& listener = Start();
  ASSERT_TRUE(Accepting(port_));

  const int a = ConnectLoopback(port_);
  const int b = ConnectLoopback(port_);
  SendAll(a, "ABC123\nsecond\n");  // two lines in one segment
  // The listening line plus the two lines sent on a.
  ASSERT_TRUE(LogHas(3));
  SendAll(b, "spl");  // a line over several segments, interleaved with a's
  // The 50 ms pause lets "spl" arrive by itself before a's next data.
  usleep(50 * 1000);
  SendAll(a, "from a\n");
  ASSERT_TRUE(LogHas(4));
  SendAll(b, "it\r\n");  // only the LF ends it: the CR stays
  ASSERT_TRUE(LogHas(5));  // connections are ordered only by arrival
  // The string is 12 bytes long and holds a NUL; the expected log entry for it is only "be".
  SendAll(a, std::string("be\0fore nul\n", 12));
  // 20000 x's come back as pieces of 8192, 8192 and 3616 (8192 + 8192 + 3616 = 20000), so a line
  // longer than 8192 bytes is logged in parts of at most that size.
  SendAll(a, std::string(20000, 'x') + "\n");
  // Nine lines: the listening line plus the eight entries in expected below.
  ASSERT_TRUE(LogHas(9));

  const std::vector<std::string> expected = {"ABC123",
                                             "second",
                                             "from a",
                                             "split\r",
                                             "be",
                                             std::string(8192, 'x'),
                                             std::string(8192, 'x'),
                                             std::string(3616, 'x')};
  const auto texts = LogTexts();
  EXPECT_EQ(texts.front(), "Port Listening!!!");
  const auto received = Received(texts);
  ASSERT_EQ(received.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i)
    EXPECT_TRUE(received[i] == expected[i]) << "line " << i << ": " << received[i].substr(0, 40);

  // The memo (standard output here) shows the same lines, the CR visibly;
  // nothing is sent back.
  std::string memo;
  // The memo shows the CR as ^M, while the log keeps the raw byte.
  for (const auto& line : expected) memo += (line == "split\r" ? "split^M" : line) + "\n";
  EXPECT_TRUE(Eventually([&] { return listener.Stdout() == memo; }, 5s)) << listener.Stdout().size();
  char byte;
  // With MSG_DONTWAIT, recv returns -1 at once when nothing is queued. A 0 would mean the peer
  // closed, and a positive count would mean a reply was sent.
  EXPECT_EQ(recv(a, &byte, 1, MSG_DONTWAIT), -1);

  close(a);
  close(b);
  listener.Signal(SIGTERM);
  // Ending on SIGTERM is expected to give exit code 0.
  EXPECT_EQ(listener.Wait(10s), 0);
}

TEST_F(Listener, APeerThatResetsOrNeverEndsItsLineDisturbsNoOther) {
  WritePort(port_);
  ChildProcess& listener = Start();
  ASSERT_TRUE(Accepting(port_));

  const int quiet = ConnectLoopback(port_);
  // quiet never sends a LF, so its text stays an unfinished line for the whole test.
  SendAll(quiet, "no line end yet");
  const int rude = ConnectLoopback(port_);
  SendAll(rude, "half a li");
  // Linger on with a timeout of 0 makes the close below drop unsent data and send a reset instead
  // of a normal close.
  struct linger reset = {1, 0};
  setsockopt(rude, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
  close(rude);  // RST

  const int good = ConnectLoopback(port_);
  SendAll(good, "still here\n");
  // The listening line plus "still here".
  ASSERT_TRUE(LogHas(2));
  // The test searches rather than comparing the whole list, because nothing is required either way
  // about the unfinished text of quiet or rude.
  EXPECT_TRUE(Eventually([&] {
    const auto lines = Received(LogTexts());
    return std::find(lines.begin(), lines.end(), "still here") != lines.end();
  }, 5s));
  EXPECT_TRUE(listener.Running());
  close(quiet);
  close(good);
  // SIGINT is also expected to give exit code 0.
  listener.Signal(SIGINT);
  EXPECT_EQ(listener.Wait(10s), 0);
}

TEST_F(Listener, ABusyPortGivesTheMessageAndTheProgramRunsOn) {
  const int holder = socket(AF_INET, SOCK_STREAM, 0);
  // The zeroed address is INADDR_ANY, so holder takes port_ on every interface and the listener's
  // own bind on that port must fail.
  sockaddr_in addr = {};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port_);
  ASSERT_EQ(bind(holder, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(listen(holder, 1), 0);

  WritePort(port_);
  ChildProcess& listener = Start();
  EXPECT_TRUE(Eventually([&] { return listener.Stderr().find("TCP Port가 열리지 않았습니다.") != std::string::npos; },
                         10s))
      << listener.Stderr();
  EXPECT_NE(listener.Stderr().find("프로그램을 다시 시작하세요!!!"), std::string::npos);
  // Even with the bind failing, the listening line is written to the log.
  ASSERT_TRUE(LogHas(1));
  EXPECT_EQ(LogTexts(), std::vector<std::string>{"Port Listening!!!"});  // nothing logged for the failure
  EXPECT_TRUE(listener.Running());
  close(holder);
  listener.Signal(SIGTERM);
  EXPECT_EQ(listener.Wait(10s), 0);
}

TEST_F(Listener, ANonNumericPortGivesTheSameMessage) {
  // The settings here use LF-only line ends. No signal is sent; TearDown releases the child.
  WriteIni("[Env]\nQvPort=abc\n");
  ChildProcess& listener = Start();
  EXPECT_TRUE(Eventually([&] { return listener.Stderr().find("TCP Port가") != std::string::npos; }, 10s));
  EXPECT_TRUE(listener.Running());
}

TEST_F(Listener, ASecondInstanceGivesWayWithoutTouchingLogOrSettings) {
  WritePort(port_);
  ChildProcess& first = Start();
  ASSERT_TRUE(Accepting(port_));
  // The log must exist before its contents are saved for the comparison below.
  ASSERT_TRUE(LogHas(1));
  const std::string log_before = testing_support::ReadFile(LogPath().string());
  // With the settings removed, the test can see whether the second run writes any back.
  fs::remove(app_ / "Quorvin.ini");

  ChildProcess& second = Start();
  // The second instance shows its message on standard error and exits with 0.
  EXPECT_EQ(second.Wait(10s), 0);
  EXPECT_NE(second.Stderr().find("이미 \"Quorvin\" 가 실행 중 입니다.\n\n기존 프로세스를 종료한 이후에 다시 실행하여 주십시요."),
            std::string::npos)
      << second.Stderr();
  EXPECT_EQ(testing_support::ReadFile(LogPath().string()), log_before);
  EXPECT_FALSE(fs::exists(app_ / "Quorvin.ini"));
  EXPECT_TRUE(first.Running());

  // Once the first has died, even by SIGKILL, a new start succeeds.
  first.Signal(SIGKILL);
  // The exit status is not checked; Wait only lets the killed process finish.
  first.Wait(10s);
  // The settings must be written again, because they were removed above.
  WritePort(port_);
  ChildProcess& third = Start();
  // The lock left by a killed process does not stop the third start.
  EXPECT_TRUE(Accepting(port_));
  EXPECT_TRUE(third.Running());
}

TEST_F(Listener, ACopyUnderAnotherNameIsASeparateInstance) {
  WritePort(port_);
  ChildProcess& first = Start();
  ASSERT_TRUE(Accepting(port_));

  // x.y.exe: only the last extension goes, so the name is x.y and the
  // settings are x.y.ini.
  fs::copy_file(app_ / "Quorvin", app_ / "x.y.exe");
  const int other_port = testing_support::FreeLoopbackPort();
  // These settings use LF line ends and a port of their own, so both copies can listen at once.
  std::ofstream(app_ / "x.y.ini") << "[Env]\nQvPort=" << other_port << "\n";
  // Start always runs the binary named Quorvin, so this copy is started directly with x.y.exe as
  // argv[0].
  children_.push_back(std::make_unique<ChildProcess>(ChildProcess::Options{
      {(app_ / "x.y.exe").string()}, {{"XDG_RUNTIME_DIR", (root_ / "run").string()}}, root_.string(), false}));
  EXPECT_TRUE(Accepting(other_port));
  // The copy's daily log goes into the shared Log folder under its own name.
  EXPECT_TRUE(Eventually([&] {
    for (const auto& entry : fs::directory_iterator(app_ / "Log"))
      if (entry.path().filename().string().find("_x.y.log") != std::string::npos) return true;
    return false;
  }, 5s));
  EXPECT_TRUE(first.Running());
}

TEST_F(Listener, AnUncreatableLogFileEndsStartUpWithExitCodeOne) {
  WritePort(port_);
  // A plain file named Log takes the place where the log folder would be created.
  std::ofstream(app_ / "Log") << "a file where the log folder should be";
  ChildProcess& listener = Start();
  EXPECT_EQ(listener.Wait(10s), 1);
  EXPECT_NE(listener.Stderr().find("Application Error"), std::string::npos) << listener.Stderr();
  // Nothing may be accepting on port_ after the failed start.
  EXPECT_NE(ConnectLoopback(port_) >= 0, true);
}

TEST_F(Listener, WithoutASettingsFileItListensOnTheDefaultPort) {
  // The probe connection is closed again before skipping, and 23710 is used only when nothing
  // answers on it.
  if (const int probe = ConnectLoopback(23710); probe >= 0) {
    close(probe);
    GTEST_SKIP() << "something else listens on 23710";
  }
  ChildProcess& listener = Start();
  // With no settings file, the program is expected to listen on 23710.
  EXPECT_TRUE(Accepting(23710));
  EXPECT_FALSE(fs::exists(app_ / "Quorvin.ini"));  // reading creates nothing
  listener.Signal(SIGTERM);
  EXPECT_EQ(listener.Wait(10s), 0);
}

TEST_F(Listener, AnswersHelpAndVersionAndRefusesArgumentsWithoutStarting) {
  const std::string usage = "usage: Quorvin [--help | --version]\n";
  // The help text names absolute paths built from the folder the binary sits in, including the log
  // file name pattern.
  const std::string help_paths = "Settings: " + (app_ / "Quorvin.ini").string() + ", section [Env]\nLogs:     " +
                                 (app_ / "Log" / "YYYYMMDD_Quorvin.log").string();
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string out_starts, err_starts;
  };
  // Each case gives the arguments, the exit code, and the start of the expected standard output
  // and standard error.
  const Case cases[] = {
      {{"--help"}, 0, usage, ""},
      {{"-h"}, 0, usage, ""},
      {{"--help", "--bogus"}, 0, usage, ""},  // only the first argument counts
      {{"--version"}, 0, "Quorvin " VORNAL_VERSION_TEXT "\n", ""},
      {{"--bogus"}, 2, "", "Quorvin: unexpected argument '--bogus'\n" + usage},
      {{"env"}, 2, "", "Quorvin: unexpected argument 'env'\n" + usage},
      {{""}, 2, "", "Quorvin: unexpected argument ''\n" + usage},
      {{"x", "--help"}, 2, "", "Quorvin: unexpected argument 'x'\n" + usage},
  };
  WritePort(port_);
  for (const Case& c : cases) {
    // Every failure in this pass of the loop carries the case's arguments.
    SCOPED_TRACE(::testing::PrintToString(c.args));
    ChildProcess& run = Start(false, c.args);
    EXPECT_EQ(run.Wait(10s), c.code);
    const std::string out = run.Stdout(), err = run.Stderr();
    // rfind(prefix, 0) == 0 tests whether the text starts with prefix; an empty prefix always
    // matches.
    EXPECT_EQ(out.rfind(c.out_starts, 0), 0u) << out;
    EXPECT_EQ(err.rfind(c.err_starts, 0), 0u) << err;
    // A success leaves standard error empty, and a failure leaves standard output empty.
    EXPECT_EQ((c.code == 0 ? err : out), "");
    // The help cases are checked for the paths, and the version case must match its whole output
    // exactly.
    if (c.out_starts == usage) {
      EXPECT_NE(out.find(help_paths), std::string::npos) << out;
    } else if (c.code == 0) {
      EXPECT_EQ(out, c.out_starts);
    }

    // Nothing created, no lock taken, nothing listening.
    EXPECT_EQ(Names(app_), (std::set<std::string>{"Quorvin", "Quorvin.ini"}));
    // An empty run/ means no lock file was created.
    EXPECT_TRUE(fs::is_empty(root_ / "run"));
    EXPECT_LT(ConnectLoopback(port_), 0);
  }

  // The settings are never opened: a FIFO in their place would block a reader.
  fs::remove(app_ / "Quorvin.ini");
  // Opening a FIFO for reading blocks until a writer appears, so a run that opened the settings
  // would hang and Wait would time out.
  ASSERT_EQ(mkfifo((app_ / "Quorvin.ini").c_str(), 0600), 0);
  EXPECT_EQ(Start(false, {"--help"}).Wait(10s), 0);
  EXPECT_EQ(Start(false, {"--bogus"}).Wait(10s), 2);

  // An answer that cannot be written is no success.
  const std::string full = "'" + (app_ / "Quorvin").string() + "' --version >/dev/full 2>/dev/null";
  // std::system returns a wait status, which is decoded with WIFEXITED and WEXITSTATUS.
  const int status = std::system(full.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
}

namespace {

// The number the terminal gives a dialog field, from its "N) label: text"
// line under the group's "[caption]" line, in the dialog shown last.
std::string FieldNumber(const std::string& screen, const std::string& group, const std::string& label) {
  // rfind takes the last time the caption appears, so a dialog drawn more than once is read from
  // its latest drawing.
  const size_t group_at = screen.rfind("[" + group + "]");
  if (group_at == std::string::npos) return "";
  // The search for ") label:" starts at the caption and goes forward.
  const size_t at = screen.find(") " + label + ":", group_at);
  if (at == std::string::npos) return "";
  size_t start = at;
  while (start > 0 && isdigit(static_cast<unsigned char>(screen[start - 1]))) --start;
  return screen.substr(start, at - start);
}

}  // namespace

TEST_F(Listener, TheEnvironmentDialogSavesAllSevenKeysAndReopensThePort) {
  // An [Other] section comes before [Env] so that the test can check a save keeps it.
  WriteIni("[Other]\r\nkeep=1\r\n[Env]\r\nQvPort=" + std::to_string(port_) + "\r\n");
  ChildProcess& listener = Start(/*terminal=*/true);
  ASSERT_TRUE(Accepting(port_));
  ASSERT_TRUE(LogHas(1));

  // Typing "env" opens the dialog, and "Buttons:" shows it has been drawn in full.
  listener.Type("env");
  ASSERT_TRUE(listener.WaitForScreen("Buttons:", 10s)) << listener.Screen();
  // The window's labels and group captions, the Machine group first.
  std::string dialog = listener.Screen().substr(listener.Screen().rfind("== 환경 =="));
  dialog.erase(std::remove(dialog.begin(), dialog.end(), '\r'), dialog.end());  // the terminal's CR LF
  // Field 1 shows A, and the Tamsel and Kisper fields show 23720 and 23730 even though the
  // settings hold only QvPort.
  EXPECT_NE(dialog.find("  [ Machine ]\n  1) 번호: A\n  [ Quorvin ]\n  2) Host: 127.0.0.1\n  3) Port: " +
                        std::to_string(port_) + "\n  [ Tamsel ]\n  4) Host: 127.0.0.1\n  5) Port: 23720\n"
                        "  [ Kisper ]\n  6) Host: 127.0.0.1\n  7) Port: 23730\n"),
            std::string::npos)
      << dialog;

  // Reception goes on while the dialog is open.
  const int peer = ConnectLoopback(port_);
  SendAll(peer, "while open\n");
  EXPECT_TRUE(listener.WaitForScreen("while open", 10s));
  EXPECT_TRUE(LogHas(2));
  close(peer);

  const int new_port = testing_support::FreeLoopbackPort();
  const std::string screen = listener.Screen();
  // The group names include the spaces of their drawn captions, as in "[ Quorvin ]".
  const std::string qv_port = FieldNumber(screen, " Quorvin ", "Port");
  const std::string mach_cd = FieldNumber(screen, " Machine ", "번호");
  ASSERT_FALSE(qv_port.empty()) << screen;
  // A field is set by typing "<field number> <value>", for example "3 40555".
  listener.Type(qv_port + " " + std::to_string(new_port));
  // A field number followed by a space and no value.
  listener.Type(mach_cd + " ");  // an empty value is stored as empty
  listener.Type("save");
  // MachCd is the last key written, so once it appears the save has finished.
  ASSERT_TRUE(Eventually([&] {
    return testing_support::ReadFile((app_ / "Quorvin.ini").string()).find("MachCd") != std::string::npos;
  }, 10s));

  const std::string ini = testing_support::ReadFile((app_ / "Quorvin.ini").string());
  EXPECT_NE(ini.find("[Other]"), std::string::npos);
  EXPECT_NE(ini.find("keep=1"), std::string::npos);
  // The QvPort line keeps its CR LF line end.
  EXPECT_NE(ini.find("QvPort=" + std::to_string(new_port) + "\r\n"), std::string::npos);
  // QvPort keeps its place; the keys that were missing follow in their order.
  size_t at = ini.find("[Env]");
  ASSERT_NE(at, std::string::npos);
  const std::string expected[] = {"QvHost=127.0.0.1", "TmHost=127.0.0.1", "TmPort=23720",
                                  "KsHost=127.0.0.1", "KsPort=23730",     "MachCd="};
  // at moves forward to each key that is found, so each key must come after the one before it. A
  // missing key leaves at where it was, so the keys after it are still checked.
  for (const std::string& line : expected) {
    const size_t next = ini.find(line, at);
    EXPECT_NE(next, std::string::npos) << line << " in order in\n" << ini;
    if (next != std::string::npos) at = next;
  }

  // Closing the dialog re-reads the settings and re-opens on the new port.
  listener.Type("close");
  EXPECT_TRUE(Accepting(new_port));
  const auto texts = LogTexts();
  // One listening line from the start and one from the reopening.
  EXPECT_EQ(std::count(texts.begin(), texts.end(), "Port Listening!!!"), 2);
  // The old port no longer accepts connections.
  EXPECT_LT(ConnectLoopback(port_), 0);

  listener.Type("close");
  EXPECT_EQ(listener.Wait(10s), 0);
}

TEST_F(Listener, StartUpPurgesOnlyDailyLogFilesOfTheOldMonths) {
  const std::time_t now = std::time(nullptr);
  const std::tm today = *std::localtime(&now);
  // The index is year × 12 + the zero-based month − back; index / 12 gives the year and index % 12
  // + 1 the month. Going back past January borrows from the year, so tm_mon 0 with back 1 gives
  // month 12 of the year before.
  const auto month = [&](int back) {
    const int index = (today.tm_year + 1900) * 12 + today.tm_mon - back;
    char text[16];
    std::snprintf(text, sizeof text, "%04d%02d", index / 12, index % 12 + 1);
    return std::string(text);
  };
  // Sets both the access and the modification time to MidMonthBack(back). Flags 0 means a symbolic
  // link is followed.
  const auto written = [&](const std::string& name, int back) {
    const std::time_t when = testing_support::MidMonthBack(back);
    const timespec times[2] = {{when, 0}, {when, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, (app_ / "Log" / name).c_str(), times, 0), 0);
  };
  fs::create_directories(app_ / "Log");
  // Only purged and other_program get an old time below.
  const std::string purged = month(2) + "15_Quorvin.log", other_program = month(13) + "01_Agent.log";
  // A run that started two months ago and logged until yesterday keeps its
  // start day's file: written lately, it stays whatever its name says.
  const std::string long_run = month(2) + "03_Quorvin.log";
  // month(14)'s file and long_run are never given an old time, so they carry the time they were
  // just created; _notes.log does not have a daily file name.
  const std::string kept[] = {month(1) + "15_Quorvin.log", month(2) + "_notes.log", month(14) + "15_Quorvin.log",
                              long_run};
  for (const std::string& name : {purged, other_program}) std::ofstream(app_ / "Log" / name) << "old\r\n";
  for (const std::string& name : kept) std::ofstream(app_ / "Log" / name) << "kept\r\n";
  written(purged, 2);
  written(other_program, 13);
  // This file is set back one month and is still expected to stay; only the files set back 2 and
  // 13 months are removed.
  written(month(1) + "15_Quorvin.log", 1);

  WritePort(port_);
  ChildProcess& listener = Start();
  ASSERT_TRUE(Accepting(port_));
  // The purge is expected to be finished by the time the port accepts connections.
  EXPECT_FALSE(fs::exists(app_ / "Log" / purged));
  EXPECT_FALSE(fs::exists(app_ / "Log" / other_program));  // any program's daily file of those months
  for (const std::string& name : kept) EXPECT_TRUE(fs::exists(app_ / "Log" / name)) << name;
  listener.Signal(SIGTERM);
  EXPECT_EQ(listener.Wait(10s), 0);
}

// ---- the terminal: what it shows, and one that does not read

TEST_F(Listener, APeersControlsReachTheTerminalVisiblyAndTheLogWhole) {
  WritePort(port_);
  ChildProcess& listener = Start();
  ASSERT_TRUE(Accepting(port_));
  // Each case gives the bytes sent and what the memo shows for them; the log gets the bytes
  // unchanged.
  const struct {
    std::string sent, shown;
  } cases[] = {
      {"\x1b]0;forged\x07\x1b[2J", "^[]0;forged^G^[[2J"},  // a window title, a cleared screen
      {"over\rwrite", "over^Mwrite"},
      {"tab\tstays", "tab\tstays"},
      {"del\x7f", "del^?"},
      {"c1 \xc2\x9b" "31m", "c1 \\u009b31m"},
      {"raw \x9b\xff", "raw \\x9b\\xff"},  // not UTF-8: shown by value
      {"환경 ok", "환경 ok"},
  };
  const int peer = ConnectLoopback(port_);
  std::vector<std::string> sent;
  std::string shown;
  for (const auto& c : cases) {
    SendAll(peer, c.sent + "\n");
    sent.push_back(c.sent);
    shown += c.shown + "\n";
  }
  // The listening line plus the seven cases.
  ASSERT_TRUE(LogHas(1 + sent.size()));
  EXPECT_EQ(Received(LogTexts()), sent);
  // This child has no terminal, so the memo is its standard output.
  EXPECT_TRUE(Eventually([&] { return listener.Stdout() == shown; }, 5s)) << listener.Stdout();
  close(peer);
}

namespace {

// Sends `count` numbered lines on one connection.
void Flood(int port, int count) {
  const int peer = ConnectLoopback(port);
  ASSERT_GE(peer, 0);
  std::string batch;
  // Each line is "line N " followed by 90 f's and a LF, about 100 bytes, all sent in one batch
  // before the connection is closed.
  for (int i = 0; i < count; ++i) batch += "line " + std::to_string(i) + " " + std::string(90, 'f') + "\n";
  SendAll(peer, batch);
  close(peer);
}

}  // namespace

TEST_F(Listener, APipeThatIsNeverReadStopsNeitherTheLogNorSigterm) {
  int pipe_fds[2];
  // O_CLOEXEC keeps both ends out of any program that is exec'd, unless a descriptor is handed on
  // on purpose.
  ASSERT_EQ(pipe2(pipe_fds, O_CLOEXEC), 0);  // the test never reads pipe_fds[0]
  WritePort(port_);
  // The fifth option is used as the child's standard output, so the child writes into the pipe
  // that is never read.
  children_.push_back(std::make_unique<ChildProcess>(
      ChildProcess::Options{{(app_ / "Quorvin").string()}, {{"XDG_RUNTIME_DIR", (root_ / "run").string()}},
                            root_.string(), false, pipe_fds[1]}));
  ChildProcess& listener = *children_.back();
  ASSERT_TRUE(Accepting(port_));
  Flood(port_, 20000);  // 2 MB: far more than the pipe and the shown bound hold
  // The listening line plus the 20000 flooded lines.
  EXPECT_TRUE(Eventually([&] { return LogTexts().size() == 20001; }, 30s)) << LogTexts().size();
  listener.Signal(SIGTERM);
  // SIGTERM must end the program within 5 s even though its standard output can no longer be
  // written.
  EXPECT_EQ(listener.Wait(5s), 0);
  close(pipe_fds[0]);
  close(pipe_fds[1]);
}

TEST_F(Listener, ATerminalStoppedWithCtrlSLosesNoLogLineAndSaysWhatItDidNotShow) {
  WritePort(port_);
  ChildProcess& listener = Start(/*terminal=*/true);
  // "Quorvin: type" shows the prompt has been drawn.
  ASSERT_TRUE(listener.WaitForScreen("Quorvin: type", 10s));
  listener.Type("\x13");  // Ctrl+S: the terminal takes no more output
  ASSERT_TRUE(Accepting(port_));
  Flood(port_, 20000);
  // Every line reaches the log while the terminal takes no output.
  EXPECT_TRUE(Eventually([&] { return LogTexts().size() == 20001; }, 30s)) << LogTexts().size();

  listener.Type("\x11");  // Ctrl+Q: output flows again, with a word on what was dropped
  EXPECT_TRUE(listener.WaitForScreen("lines not shown: the terminal did not keep up)", 10s));
  const int peer = ConnectLoopback(port_);
  SendAll(peer, "after the stop\n");
  EXPECT_TRUE(listener.WaitForScreen("after the stop", 10s));
  close(peer);

  listener.Type("\x13");
  Flood(port_, 20000);
  // The terminal is stopped again and flooded, and SIGTERM must still end the program within 5 s
  // with exit code 0.
  listener.Signal(SIGTERM);
  EXPECT_EQ(listener.Wait(5s), 0);
}

TEST_F(Listener, StartedWithStandardOutputClosedItWritesIntoNoFileOfItsOwn) {
  WritePort(port_);
  // The shell's $0 is the binary path, and exec starts it with descriptor 1 closed.
  children_.push_back(std::make_unique<ChildProcess>(ChildProcess::Options{
      {"/bin/sh", "-c", "exec \"$0\" >&-", (app_ / "Quorvin").string()},
      {{"XDG_RUNTIME_DIR", (root_ / "run").string()}},
      root_.string()}));
  ChildProcess& listener = *children_.back();
  ASSERT_TRUE(Accepting(port_));
  Flood(port_, 100);
  EXPECT_TRUE(Eventually([&] { return LogTexts().size() == 101; }, 10s)) << LogTexts().size();
  // With descriptor 1 closed, a file opened later can be given descriptor 1, so anything written
  // to standard output would land in it. A lock file of size 0 shows that nothing did.
  EXPECT_EQ(fs::file_size(root_ / "run" / "Quorvin.lock"), 0u);
  listener.Signal(SIGTERM);
  EXPECT_EQ(listener.Wait(5s), 0);
}

// ---- settings and log files that cannot be read or written

TEST_F(Listener, ASettingsFileThatCannotBeReadIsNeverTakenForTheDefaults) {
  ASSERT_EQ(mkfifo((app_ / "Quorvin.ini").c_str(), 0600), 0);
  ChildProcess& listener = Start(/*terminal=*/true);
  // Start-up says why (on standard error) and runs on without listening.
  const std::string why = "Unable to read " + (app_ / "Quorvin.ini").string() + ": Not a regular file\n";
  // Waits until the message appears exactly times times on standard error, counting occurrences
  // that do not overlap.
  const auto said = [&](size_t times) {
    return Eventually([&] {
      const std::string err = listener.Stderr();
      size_t found = 0;
      for (size_t at = 0; (at = err.find(why, at)) != std::string::npos; at += why.size()) ++found;
      return found == times;
    }, 10s);
  };
  ASSERT_TRUE(said(1)) << listener.Stderr();
  listener.Type("");
  ASSERT_TRUE(listener.WaitForScreen("Quorvin: type", 10s));
  EXPECT_TRUE(LogTexts().empty());  // no "Port Listening!!!": no port was opened

  // The dialog does not open on defaults that a save would write over the file.
  listener.Type("env");
  // Asking for the dialog reads the settings again and gives the same message a second time.
  ASSERT_TRUE(said(2)) << listener.Stderr();
  listener.Type("");
  EXPECT_EQ(listener.Screen().find("== 환경 =="), std::string::npos);
  // The FIFO is still there; nothing was written in its place.
  EXPECT_EQ(fs::status(app_ / "Quorvin.ini").type(), fs::file_type::fifo);

  // Readable again: the dialog shows the file, and closing it opens the port.
  fs::remove(app_ / "Quorvin.ini");
  WritePort(port_);
  listener.Type("env");
  // Once readable, the settings' port appears in the dialog.
  ASSERT_TRUE(listener.WaitForScreen("Port: " + std::to_string(port_), 10s)) << listener.Screen();
  listener.Type("close");
  EXPECT_TRUE(Accepting(port_));
  listener.Signal(SIGTERM);
  EXPECT_EQ(listener.Wait(5s), 0);
}

TEST_F(Listener, AFifoWhereTheDaysLogShouldBeEndsStartUpAtOnce) {
  WritePort(port_);
  const std::time_t now = std::time(nullptr);
  char name[32];
  // The name of today's log file in local time, in the program's date pattern.
  std::strftime(name, sizeof name, "%Y%m%d_Quorvin.log", std::localtime(&now));
  fs::create_directories(app_ / "Log");
  ASSERT_EQ(mkfifo((app_ / "Log" / name).c_str(), 0600), 0);
  ChildProcess& listener = Start();
  // Start-up must fail with exit code 1 within 5 s instead of blocking on the FIFO.
  EXPECT_EQ(listener.Wait(5s), 1);
  EXPECT_NE(listener.Stderr().find(std::string("Cannot create file \"") + (app_ / "Log" / name).string()),
            std::string::npos)
      << listener.Stderr();
}

// ---- a log on a file system that fills up (tests/small_disk.sh)

namespace {

// Runs only when VORNAL_SMALL_DISK is set, and puts the log on that file system through a symbolic
// link app/Log pointing to disk/Log.
class ListenerOnASmallDisk : public Listener {
 protected:
  void SetUp() override {
    const char* small_disk = std::getenv("VORNAL_SMALL_DISK");
    // GTEST_SKIP returns from SetUp before disk_ is set, and TearDown checks disk_ to do nothing
    // in that case.
    if (!small_disk) GTEST_SKIP() << "run by tests/small_disk.sh, on a file system that fills up";
    Listener::SetUp();
    disk_ = small_disk;
    fs::create_directories(disk_ / "Log");
    fs::create_directory_symlink(disk_ / "Log", app_ / "Log");
  }
  void TearDown() override {
    if (disk_.empty()) return;
    // The filler and the real Log folder are removed first; the base TearDown then removes root_,
    // which holds only the symbolic link.
    fs::remove(disk_ / "filler");
    fs::remove_all(disk_ / "Log");
    Listener::TearDown();
  }

  // Fills what is left of the disk; false when it would not fill.
  bool Fill() {
    // Append mode lets a second Fill add to what an earlier one left.
    std::ofstream filler(disk_ / "filler", std::ios::binary | std::ios::app);
    const std::string block(1024, 'f');
    for (int i = 0; i < 1024; ++i)
      if (!filler.write(block.data(), block.size()).flush()) return true;
    return false;
  }

  // For example, Lines(1) gives "1 line" and Lines(63) gives "63 lines".
  static std::string Lines(size_t n) { return std::to_string(n) + (n == 1 ? " line" : " lines"); }

  // Counts occurrences of what that do not overlap.
  size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += what.size()) ++n;
    return n;
  }

  fs::path disk_;
};

}  // namespace

TEST_F(ListenerOnASmallDisk, AFullDiskKeepsTheLinesUntilThereIsRoomAndSaysSo) {
  WritePort(port_);
  ChildProcess& listener = Start();
  ASSERT_TRUE(Accepting(port_));
  ASSERT_TRUE(LogHas(1));
  const std::string log = LogPath().string();
  std::vector<std::string> sent;

  // Full: the lines wait, in order; the user is told once.
  ASSERT_TRUE(Fill()) << "not a small file system";
  // Each batch uses a new connection, and its lines "tag i" are added to sent. It waits until the
  // last line appears on standard output, so the whole batch has reached the listener.
  const auto send = [&](const std::string& tag, int count) {
    const int peer = ConnectLoopback(port_);
    std::string batch;
    for (int i = 0; i < count; ++i) {
      sent.push_back(tag + " " + std::to_string(i));
      batch += sent.back() + "\n";
    }
    SendAll(peer, batch);
    close(peer);
    return Eventually([&] { return listener.Stdout().find(sent.back() + "\n") != std::string::npos; }, 10s);
  };
  ASSERT_TRUE(send("full disk", 100));
  // The outage is reported when the first line is left waiting.
  const std::string outage = "Cannot write " + log + ": No space left on device; 1 line waiting\n";
  EXPECT_TRUE(Eventually([&] { return listener.Stderr().find(outage) != std::string::npos; }, 10s))
      << listener.Stderr();
  const size_t logged_at_once = Received(LogTexts()).size();
  EXPECT_LT(logged_at_once, 100u);

  // Room again: every waiting line follows, without a new line to push it.
  fs::remove(disk_ / "filler");
  // For example, if 37 lines were logged at once, the expected message reads "63 lines caught up,
  // 0 lost".
  const std::string recovered = log + " written again: " + Lines(100 - logged_at_once) + " caught up, 0 lost\n";
  EXPECT_TRUE(Eventually([&] { return listener.Stderr().find(recovered) != std::string::npos; }, 10s))
      << listener.Stderr();
  EXPECT_EQ(Received(LogTexts()), sent);
  // The outage message appears only once.
  EXPECT_EQ(Count(listener.Stderr(), "Cannot write"), 1u);
  std::printf("full disk: 100 lines sent, %zu logged at once, %zu waited and were caught up\n", logged_at_once,
              100 - logged_at_once);

  // Full at the end: one last try, then the count on standard error and no success.
  // (More than the room left in the log's last block.)
  ASSERT_TRUE(Fill());
  ASSERT_TRUE(send("at the end", 200));
  listener.Signal(SIGTERM);
  // Ending with lines still unwritten gives exit code 3.
  EXPECT_EQ(listener.Wait(10s), 3);
  // How many lines of the second batch reached the log.
  const size_t written = Received(LogTexts()).size() - 100;
  // The lines that were written form the start of the second batch, in order.
  EXPECT_EQ(Received(LogTexts()), std::vector<std::string>(sent.begin(), sent.begin() + 100 + written));
  const std::string unwritten =
      "Cannot write " + log + ": No space left on device; " + Lines(200 - written) + " not written\n";
  EXPECT_NE(listener.Stderr().find(unwritten), std::string::npos) << listener.Stderr();
  std::printf("full disk at the end: 200 lines sent, %zu written, %zu not written (exit code 3)\n", written,
              200 - written);
}
