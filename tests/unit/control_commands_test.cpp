// The four commands: the item message, Transfer and TransData with their log
// lines, the endpoint fallbacks and the log folder setting.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>

#include "control/uVornalActiveForm.h"
#include "platform/error.h"
#include "platform/fs.h"
#include "platform/settings_paths.h"
#include "framework/forms/forms.h"
#include "tests/support/fresh_user.h"
#include "tests/support/form_user.h"
#include "tests/unit/control_fake_agent.h"
#include "tests/unit/control_test_env.h"

namespace {

using control_test::FakeAgent;
using control_test::RefusingPort;
using Lines = std::vector<std::string>;

TEST(ItemMessage, AddItemBuildsOneMessagePerPatient) {
  struct Step {
    const wchar_t* ptno;  // nullptr: ItemClear
    const wchar_t* smpno;
    const wchar_t* message;
  };
  const std::vector<std::vector<Step>> sequences = {
      {{L"12345", L"S1", L"M3INSERT|12345|S1"},
       {L"12345", L"S2", L"M3INSERT|12345|S1,S2"},
       // Another patient drops the message unsent.
       {L"67890", L"S3", L"M3INSERT|67890|S3"}},
      // An empty patient number equals the empty PTNO of a new control.
      {{L"", L"S1", L",S1"}},
      {{L"12345", L"", L"M3INSERT|12345|"}, {L"12345", L"", L"M3INSERT|12345|,"}},
      {{L"abc", L"S1", L"M3INSERT|abc|S1"}, {L"ABC", L"S2", L"M3INSERT|ABC|S2"}},
      // Values pass unchanged, separators included.
      {{L" 1|2", L"a,b ", L"M3INSERT| 1|2|a,b "}},
      {{L"12345", L"S1", L"M3INSERT|12345|S1"}, {nullptr, nullptr, L""}, {L"12345", L"S2", L"M3INSERT|12345|S2"}},
  };
  for (const auto& sequence : sequences) {
    TVornalActiveForm form;
    for (const Step& step : sequence) {
      if (!step.ptno) {
        form.ItemClear();
        EXPECT_EQ(form.PTNO, L"");
        EXPECT_EQ(form.SNDDATA, L"");
        continue;
      }
      std::wstring result = L"stale";
      form.AddItem(step.ptno, step.smpno, result);
      EXPECT_EQ(result, step.message);
      EXPECT_EQ(form.SNDDATA, step.message);
      EXPECT_EQ(form.PTNO, step.ptno);
    }
  }
}

class Commands : public control_test::ControlEnv {
 protected:
  void SetSetting(const wchar_t* section, const wchar_t* name, const std::wstring& value) {
    WriteRegString(section, name, value);
  }
  // Nobody at the forms: the Set Environment dialog closes without saving.
  void NoUser() {
    no_user_.emplace();
    no_user_->NoUser();
    if (testing_support::FormUser::OnATerminal()) {
      EXPECT_FALSE(framework::forms::Interactive());
    }
  }

  TVornalActiveForm form;
  std::optional<testing_support::FormUser> no_user_;
};

// Everything on port 9001 in one test, so that parallel tests never meet there,
// on a loopback address of this run's own, so that other runs never do.
TEST_F(Commands, TransferSendsTheItemMessageToPort9001AndLogsTheAnswer) {
  std::wstring result;
  std::string host;
  {
    std::unique_ptr<FakeAgent> agent;
    for (int attempt = 0; attempt < 5 && !(agent && agent->ok()); ++attempt) {
      host = control_test::PrivateLoopbackAddress();
      agent = std::make_unique<FakeAgent>("1\n", FakeAgent::Mode::Reply, 9001, host);
    }
    if (!agent->ok()) GTEST_SKIP() << "port 9001 is taken on every loopback address tried";
    const std::wstring whost = platform::FromUtf8(host);
    form.AddItem(L"12345", L"S1", result);
    form.AddItem(L"12345", L"S2", result);
    form.Transfer(whost, result);
    EXPECT_EQ(result, L"1");
    EXPECT_EQ(LogTexts(), (Lines{host + " 9001 M3INSERT|12345|S1,S2", "return : 1"}));
    // The message stays for another send.
    EXPECT_EQ(form.SNDDATA, L"M3INSERT|12345|S1,S2");
    form.Transfer(whost, result);
    EXPECT_EQ(agent->Conversations(2), (Lines{"M3INSERT|12345|S1,S2\n", "M3INSERT|12345|S1,S2\n"}));

    // No message: a line feed alone, and nothing after the port in the log.
    form.ItemClear();
    form.Transfer(whost, result);
    EXPECT_EQ(agent->Conversations(3).back(), "\n");
    EXPECT_EQ(LogTexts()[4], host + " 9001 ");
  }

  // A failed one: the same header line, an error line, -1 and the error notice.
  RefusingPort closed(9001, host);
  if (!closed.ok()) GTEST_SKIP() << "port 9001 was taken on " << host << " meanwhile";
  form.AddItem(L"12345", L"S1", result);
  form.Transfer(platform::FromUtf8(host), result);
  EXPECT_EQ(result, L"-1");
  const Lines log = LogTexts();
  ASSERT_EQ(log.size(), 10u);
  EXPECT_EQ(log[6], host + " 9001 M3INSERT|12345|S1");
  EXPECT_TRUE(log[7] == "Vornal ActiveX Send Error !!!" ||
              log[7] == "Vornal ActiveX Connect Error !!! IP Addr: " + host + " Port: 9001")
      << log[7];
  EXPECT_EQ(log[8], "return : -1");
  EXPECT_EQ(log[9], "Tcp Info Process Error!!!");
}

TEST_F(Commands, TransferToAnEmptyHostIsAConnectError) {
  std::wstring result;
  form.Transfer(L"", result);
  EXPECT_EQ(result, L"-1");
  EXPECT_EQ(LogTexts(), (Lines{" 9001 ", "Vornal ActiveX Connect Error !!! IP Addr:  Port: 9001", "return : -1",
                               "Tcp Info Process Error!!!"}));
}

TEST_F(Commands, AnAgentAnsweringMinusOneIsLoggedAsAFailure) {
  FakeAgent agent("-1\n");
  std::wstring result;
  form.TransData(L"127.0.0.1", agent.PortText(), L"X", result);
  EXPECT_EQ(result, L"-1");
  EXPECT_EQ(LogTexts(), (Lines{"Info : 127.0.0.1 " + platform::ToUtf8(agent.PortText()) + " X", "return : -1",
                               "Tcp Info Process Error!!!"}));
}

TEST_F(Commands, TransDataTakesBothValuesFromTheSettingsWhenEitherIsMissing) {
  FakeAgent agent("5\n");
  SetSetting(L"Send", L"HostIp", L"127.0.0.1");
  SetSetting(L"Send", L"Port", agent.PortText());
  const std::string endpoint = "127.0.0.1 " + platform::ToUtf8(agent.PortText());
  const struct {
    const wchar_t* host;
    const wchar_t* port;
  } cases[] = {{L"", L"9001"}, {L"localhost", L""}, {L"", L""}};
  size_t sent = 0;
  for (const auto& c : cases) {
    std::wstring result;
    form.TransData(c.host, c.port, L"PING", result);
    EXPECT_EQ(result, L"5");
    EXPECT_EQ(LogTexts()[2 * sent], "Info : " + endpoint + " PING");
    EXPECT_EQ(agent.Conversations(++sent).size(), sent);
  }
}

TEST_F(Commands, TransDataWithBothValuesNeverReadsTheSettings) {
  FakeAgent agent("8\n");
  // A HostIp of a non-string type would fail any read of it.
  testing_support::ReplaceSettings(L"Software\\Vornal\\Send", {{L"HostIp", testing_support::RawSetting::Type::Number, 1, {}}});
  std::wstring result;
  form.TransData(L"127.0.0.1", agent.PortText(), L"D", result);
  EXPECT_EQ(result, L"8");
}

TEST_F(Commands, TransDataWithoutAnyEndpointAsksAndThenGivesUpSilently) {
  NoUser();
  std::wstring result;
  form.TransData(L"", L"", L"D", result);
  EXPECT_EQ(result, L"-1");
  EXPECT_EQ(LogTexts(), Lines{});
  // Reading the settings created the key.
  EXPECT_TRUE(testing_support::SettingsKeyExists(L"Software\\Vornal\\Send"));
  // A host alone is not enough either.
  SetSetting(L"Send", L"HostIp", L"127.0.0.1");
  form.TransData(L"", L"", L"D", result);
  EXPECT_EQ(result, L"-1");
  EXPECT_EQ(LogTexts(), Lines{});
}

TEST_F(Commands, AStoredPortThatCanNeverWorkCountsAsNone) {
  NoUser();
  SetSetting(L"Send", L"HostIp", L"127.0.0.1");
  for (const wchar_t* port : {L"99999", L"-1", L"0", L"1e3", L"9100.5", L"abc"}) {
    SetSetting(L"Send", L"Port", port);
    std::wstring result;
    // The dialog is offered (and closed unsaved): -1 and nothing sent or logged.
    form.TransData(L"", L"", L"D", result);
    EXPECT_EQ(result, L"-1") << platform::ToUtf8(port);
    EXPECT_EQ(LogTexts(), Lines{}) << platform::ToUtf8(port);
  }
  // A stored port that works is used as it stands.
  FakeAgent agent("4\n");
  SetSetting(L"Send", L"Port", L"+" + agent.PortText());
  std::wstring result;
  form.TransData(L"", L"", L"D", result);
  EXPECT_EQ(result, L"4");
}

TEST_F(Commands, ALineBreakInWhatWouldBeSentOrLoggedIsRefused) {
  FakeAgent agent("1\n");
  const std::wstring port = agent.PortText();
  std::wstring result;
  form.AddItem(L"12345", L"S1", result);
  const struct {
    const char* name;
    std::function<void(std::wstring&)> command;
    const wchar_t* result;
  } cases[] = {
      {"patient LF", [&](std::wstring& r) { form.AddItem(L"123\nM3DELETE|999", L"S1", r); }, L""},
      {"patient CR", [&](std::wstring& r) { form.AddItem(L"12345\r", L"S2", r); }, L""},
      {"sample", [&](std::wstring& r) { form.AddItem(L"12345", L"S2\nM3DELETE|12345|S1", r); }, L""},
      {"transfer host", [&](std::wstring& r) { form.Transfer(L"127.0.0.1\n", r); }, L"-1"},
      {"data", [&](std::wstring& r) { form.TransData(L"127.0.0.1", port, L"PING\n2026.01.01 return : 1", r); },
       L"-1"},
      {"data CR", [&](std::wstring& r) { form.TransData(L"127.0.0.1", port, L"PING\r", r); }, L"-1"},
      {"host", [&](std::wstring& r) { form.TransData(L"127.0.0.1\r\nX", port, L"PING", r); }, L"-1"},
      {"port", [&](std::wstring& r) { form.TransData(L"127.0.0.1", port + L"\n", L"PING", r); }, L"-1"},
  };
  for (const auto& c : cases) {
    result = L"stale";
    try {
      c.command(result);
      ADD_FAILURE() << c.name << ": accepted";
    } catch (const platform::SystemError& e) {
      EXPECT_NE(e.Message().find(L"line break"), std::wstring::npos) << c.name;
    }
    EXPECT_EQ(result, c.result) << c.name;
    EXPECT_EQ(form.PTNO, L"12345") << c.name;
    EXPECT_EQ(form.SNDDATA, L"M3INSERT|12345|S1") << c.name;
  }
  // Nothing was prepared, logged or sent.
  EXPECT_TRUE(LogFile.empty());
  EXPECT_FALSE(testing_support::SettingsKeyExists(L"Software\\Vornal\\Send"));
  form.TransData(L"127.0.0.1", port, L"after", result);
  EXPECT_EQ(agent.Conversations(1), Lines{"after\n"});
}

TEST_F(Commands, AStoredHostWithALineBreakCountsAsNone) {
  NoUser();
  SetSetting(L"Send", L"HostIp", L"127.0.0.1\nforged");
  SetSetting(L"Send", L"Port", L"9100");
  std::wstring result;
  form.TransData(L"", L"", L"D", result);
  EXPECT_EQ(result, L"-1");
  EXPECT_EQ(LogTexts(), Lines{});
}

TEST_F(Commands, NonStringSettingFailsTheCommand) {
  const struct {
    const wchar_t* key;
    const wchar_t* name;
  } cases[] = {{L"Software\\Vornal\\Send", L"HostIp"}, {L"Software\\Vornal\\Env", L"PathLogFile"}};
  for (const auto& c : cases) {
    testing_support::ReplaceSettings(c.key, {{c.name, testing_support::RawSetting::Type::Number, 5, {}}});
    LogFile.clear();
    std::wstring result;
    EXPECT_THROW(form.TransData(L"", L"", L"D", result), platform::SystemError) << platform::ToUtf8(c.name);
    EXPECT_EQ(result, L"-1");
    EXPECT_EQ(LogTexts(), Lines{});
    testing_support::ReplaceSettings(c.key, {});
  }
}

TEST_F(Commands, LogFolderSettingIsCompletedAndStoredBack) {
  testing_support::ReplaceSettings(L"Software\\Vornal\\Env", {});
  std::wstring result;
  // Missing: the per-user default, stored with its separator.
  form.Transfer(L"", result);
  const std::wstring fallback = platform::FolderOf(kControlLogFolder);
  EXPECT_EQ(ReadRegString(L"Env", L"PathLogFile", L"?"), fallback);
  EXPECT_EQ(LogFile.substr(0, fallback.size()), fallback);
  EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::path(LogFile)));

  // Without a trailing separator: one is added, there and in the setting.
  const std::wstring logs = (root / "my logs").wstring();
  WriteRegString(L"Env", L"PathLogFile", logs);
  form.Transfer(L"", result);
  EXPECT_EQ(ReadRegString(L"Env", L"PathLogFile", L"?"), logs + platform::kPathDelim);
  EXPECT_EQ(std::filesystem::path(LogFile).parent_path(), std::filesystem::path(logs));
  EXPECT_EQ(LogTexts().size(), 4u);
}

TEST_F(Commands, ThePurgeLeavesOtherProgramsFilesInASharedLogFolder) {
  const std::filesystem::path shared = root / "shared";
  std::filesystem::create_directories(shared);
  WriteRegString(L"Env", L"PathLogFile", platform::FromUtf8(shared.string()));
  const std::string month = platform::ToUtf8(PurgeMonthPrefixes(platform::LocalNow()).front());
  const std::string mine = month + "15_TVornalActiveForm.log";
  const std::string payroll = month + "_payroll.log";
  const std::string report = month + "15-report.log";
  for (const std::string& name : {mine, payroll, report}) {
    std::ofstream(shared / name) << "x";
    // Last written 100 days ago, before the months kept (at most 62 days back).
    std::filesystem::last_write_time(shared / name,
                                     std::filesystem::file_time_type::clock::now() - std::chrono::hours(24 * 100));
  }
  std::wstring result;
  form.Transfer(L"", result);
  EXPECT_FALSE(std::filesystem::exists(shared / mine));
  EXPECT_TRUE(std::filesystem::exists(shared / payroll));
  EXPECT_TRUE(std::filesystem::exists(shared / report));
}

TEST_F(Commands, LogFolderThatCannotBeCreatedFailsTheCommand) {
  std::ofstream(root / "file") << "not a folder";
  const std::wstring bad = (root / "file" / "sub").wstring();
  WriteRegString(L"Env", L"PathLogFile", bad);
  for (int command = 0; command < 2; ++command) {
    std::wstring result;
    if (command == 0) {
      EXPECT_THROW(form.Transfer(L"127.0.0.1", result), platform::SystemError);
    } else {
      EXPECT_THROW(form.TransData(L"127.0.0.1", L"1", L"D", result), platform::SystemError);
    }
    EXPECT_EQ(result, L"-1");
    // Stored before the folder work failed.
    EXPECT_EQ(ReadRegString(L"Env", L"PathLogFile", L"?"), bad + platform::kPathDelim);
  }
}

TEST_F(Commands, CreatingAControlSetsTheRegistryRoot) {
  RegistryRoot.clear();
  TVornalActiveForm another;
  EXPECT_EQ(RegistryRoot, L"Software\\Vornal\\");
}

}  // namespace
