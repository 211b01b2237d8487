// The control object driven without COM: every member of the member list with
// its conversions, the failure results, the event firers with a host's sink,
// and the sink's lifetime.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "control/VornalActiveFormMembers.h"
#include "control/uVornalActiveForm.h"
#include "platform/error.h"
#include "tests/unit/control_test_env.h"

namespace {

constexpr HResult kUnexpected = static_cast<HResult>(0x8000FFFF);

// A host's events sink: records each event and the key it saw, replaces the
// key when told to, and counts its references.
class RecordingSink final : public VornalEventsSink {
 public:
  void AddRef() override { ++refs; }
  void Release() override { --refs; }
  void Invoke(int32_t dispid, int16_t* key) override {
    seen.push_back(dispid);
    if (dispid == kOnKeyPress) {
      ASSERT_NE(key, nullptr);
      keys.push_back(*key);
      if (replacement) *key = *replacement;
    } else {
      EXPECT_EQ(key, nullptr) << dispid;
    }
  }
  size_t Count(int32_t dispid) const { return static_cast<size_t>(std::count(seen.begin(), seen.end(), dispid)); }

  int refs = 0;
  std::optional<int16_t> replacement;
  std::vector<int32_t> seen;
  std::vector<int16_t> keys;
};

// A control as the framework builds it: created, then initialised.
class ActiveFormControl : public control_test::ControlEnv {
 protected:
  void SetUp() override {
    ControlEnv::SetUp();
    form.emplace();
    form->Initialize();
    members.emplace(*form);
    members->ReportError = [this](const ErrorRecord& r) { errors.push_back(r); };
  }
  void TearDown() override {
    members.reset();
    form.reset();
    ControlEnv::TearDown();
  }

  std::optional<TVornalActiveForm> form;
  std::optional<VornalActiveFormMembers> members;
  std::vector<ErrorRecord> errors;
};

using M = VornalActiveFormMembers;

// What to put into a property of each type, and what a get gives back then.
template <typename Type>
std::vector<std::pair<typename Type::Value, typename Type::Value>> Cases() {
  if constexpr (std::is_same_v<Type, member_type::Bool>) {
    // Any value but 0 is true, and true goes out as -1.
    return {{2, -1}, {0, 0}, {1, -1}, {0, 0}, {-1, -1}, {0x100, -1}};
  } else if constexpr (std::is_base_of_v<member_type::Enumeration, Type>) {
    // Only the low 8 bits count.
    return {{258, 2}, {1, 1}, {0x100, 0}, {-1, 255}, {0xFE, 0xFE}};
  } else if constexpr (std::is_same_v<Type, member_type::Text>) {
    return {{L"C:\\도움말\\vornal.chm", L"C:\\도움말\\vornal.chm"}, {L"", L""}};
  } else if constexpr (std::is_same_v<Type, member_type::Font>) {
    framework::activex::FontDesc courier;
    courier.name = L"Courier New";
    courier.height = -16;
    courier.italic = true;
    return {{courier, courier}};
  } else if constexpr (std::is_same_v<Type, member_type::Color>) {
    // System colours pass unchanged in both encodings.
    return {{0x80000005u, 0x80000005u}, {0x000000FFu, 0x000000FFu}, {0xFF00000Fu, 0xFF00000Fu}};
  } else {
    return {{-5, -5}, {96, 96}};
  }
}

template <typename Type>
void CheckGet(M& members, const char* name, HResult (M::*get)(typename Type::Value*)) {
  EXPECT_EQ((members.*get)(nullptr), kResultPointer) << name;
  typename Type::Value value{};
  ASSERT_EQ((members.*get)(&value), kResultOk) << name;
  if constexpr (std::is_same_v<Type, member_type::Bool>) {
    EXPECT_TRUE(value == -1 || value == 0) << name;
  }
}

template <typename Type>
void CheckPut(M& members, const int& applied, const char* name, bool through_setter,
              HResult (M::*get)(typename Type::Value*), HResult (M::*put)(const typename Type::Value&)) {
  const int before = applied;
  const auto cases = Cases<Type>();
  for (const auto& [in, out] : cases) {
    typename Type::Value got{};
    ASSERT_EQ((members.*put)(in), kResultOk) << name;
    ASSERT_EQ((members.*get)(&got), kResultOk) << name;
    EXPECT_EQ(got, out) << name;
  }
  EXPECT_EQ(applied - before, through_setter ? static_cast<int>(cases.size()) : 0) << name;
}

// Every property of the member list: its get needs a place and gives the
// interface's shape of the value, and each put or putref gives back what it
// took, converted as its type says, through the form's setter (the Apply
// hook) exactly when the list says Setter.
TEST_F(ActiveFormControl, EveryPropertyReadsAndWritesAsTheMemberListSays) {
  int applied = 0;
  form->Apply = [&](framework::activex::ActiveForm::Property) { ++applied; };
#define CHECK_Get(Name, Type) CheckGet<member_type::Type>(*members, #Name, &M::get_##Name);
#define CHECK_PUT(Name, Type, put, setter) \
  CheckPut<member_type::Type>(*members, applied, #put " " #Name, setter, &M::get_##Name, &M::put##_##Name);
#define CHECK_Stored(Name, Type) CHECK_Get(Name, Type) CHECK_PUT(Name, Type, put, false)
#define CHECK_Setter(Name, Type) CHECK_Get(Name, Type) CHECK_PUT(Name, Type, put, true)
#define CHECK_SetterRef(Name, Type) CHECK_Setter(Name, Type) CHECK_PUT(Name, Type, putref, true)
#define CHECK_MEMBER(Name, Type, Dispid, Access, Hidden) CHECK_##Access(Name, Type)
  VORNAL_ACTIVE_FORM_PROPERTIES(CHECK_MEMBER)
#undef CHECK_MEMBER
#undef CHECK_SetterRef
#undef CHECK_Setter
#undef CHECK_Stored
#undef CHECK_PUT
#undef CHECK_Get
  EXPECT_TRUE(errors.empty());
}

TEST_F(ActiveFormControl, NewControlShowsTheFormDesign) {
  std::wstring caption;
  int32_t border = -1;
  uint32_t color = 0;
  ASSERT_EQ(members->get_Caption(&caption), kResultOk);
  ASSERT_EQ(members->get_AxBorderStyle(&border), kResultOk);
  ASSERT_EQ(members->get_Color(&color), kResultOk);
  EXPECT_EQ(caption, L"VornalActiveForm");
  EXPECT_EQ(border, 1);  // afbSingle
  EXPECT_EQ(color, 0xFF00000Fu);

  EXPECT_EQ(form->ClassName(), L"TVornalActiveForm");
  EXPECT_EQ(form->Width(), 373);
  EXPECT_EQ(form->Height(), 185);
  EXPECT_EQ(form->PixelsPerInch(), 96);
  EXPECT_EQ(form->Font().name, L"맑은 고딕");
  EXPECT_EQ(form->Font().height, -13);
  EXPECT_FALSE(form->Font().bold);
  ASSERT_EQ(form->Labels.size(), 1u);
  const framework::activex::FormLabel& label = form->Label1();
  EXPECT_EQ(label.name, L"Label1");
  EXPECT_EQ(label.caption, L"Vornal ActiveX");
  EXPECT_EQ(label.font.name, L"맑은 고딕");
  EXPECT_EQ(label.font.height, -21);
  EXPECT_TRUE(label.font.bold);
  EXPECT_FALSE(label.parent_font);
  EXPECT_EQ((std::vector<int>{label.left, label.top, label.width, label.height}), (std::vector<int>{120, 80, 121, 30}));
}

TEST_F(ActiveFormControl, ACommandWithoutAPlaceForItsResultFailsAndDoesNotRun) {
  EXPECT_EQ(members->AddItem(L"12345", L"S1", nullptr), kResultPointer);
  EXPECT_EQ(form->SNDDATA, L"");
  EXPECT_EQ(members->Transfer(L"127.0.0.1", nullptr), kResultPointer);
  EXPECT_TRUE(LogFile.empty());
}

TEST_F(ActiveFormControl, ACommandsResultIsWhatItLeftAlsoWhenItsArgumentIsTheResult) {
  std::wstring result = L"stale";
  ASSERT_EQ(members->AddItem(L"", L"S1", &result), kResultOk);
  EXPECT_EQ(result, L",S1");
  ASSERT_EQ(members->ItemClear(), kResultOk);
  result = L"12345";
  ASSERT_EQ(members->AddItem(result, result, &result), kResultOk);
  EXPECT_EQ(result, L"M3INSERT|12345|12345");
  EXPECT_EQ(form->PTNO, L"12345");
}

TEST_F(ActiveFormControl, CommandWhoseLogFolderCannotBeCreatedFailsWithAnErrorRecord) {
  std::ofstream(root / "file") << "not a folder";
  const std::wstring bad = platform::FromUtf8((root / "file" / "sub").string());
  WriteRegString(L"Env", L"PathLogFile", bad);

  std::wstring result;
  EXPECT_EQ(members->Transfer(L"127.0.0.1", &result), kUnexpected);
  EXPECT_EQ(result, L"-1");
  ASSERT_EQ(members->TransData(L"127.0.0.1", L"1", L"D", &result), kUnexpected);
  EXPECT_EQ(result, L"-1");

  ASSERT_EQ(errors.size(), 2u);
  for (const ErrorRecord& e : errors) {
    EXPECT_NE(e.description.find(bad), std::wstring::npos) << platform::ToUtf8(e.description);
    EXPECT_EQ(e.help_context, 0);
  }
}

TEST_F(ActiveFormControl, AnErrorWithItsOwnCodeKeepsItAndItsHelpContext) {
  const HResult own = static_cast<HResult>(0x80070005);
  EXPECT_EQ(members->Trap([&] { throw platform::SystemError(L"denied", own, 42); }), own);
  // A positive code is no failure code: the host gets E_UNEXPECTED.
  EXPECT_EQ(members->Trap([&] { throw platform::SystemError(L"odd", 5); }), kUnexpected);
  EXPECT_EQ(members->Trap([&] { throw 7; }), kUnexpected);
  ASSERT_EQ(errors.size(), 3u);
  EXPECT_EQ(errors[0].description, L"denied");
  EXPECT_EQ(errors[0].help_context, 42);
  EXPECT_EQ(errors[2].description, L"Unknown error");

  // No memory left to report the error: the code still goes back, and no
  // exception leaves the member.
  members->ReportError = [](const ErrorRecord&) { throw std::bad_alloc(); };
  EXPECT_EQ(members->Trap([&] { throw platform::SystemError(L"denied", own); }), own);
  EXPECT_EQ(members->Trap([&] { throw std::bad_alloc(); }), kUnexpected);
}

TEST_F(ActiveFormControl, KeyPressGoesOnWithTheKeyTheSinkLeft) {
  // No sink: the key is unchanged.
  EXPECT_EQ(form->NotifyKeyPress(L'a'), L'a');

  RecordingSink sink;
  form->SetEventSink(&sink);
  EXPECT_EQ(form->NotifyKeyPress(L'a'), L'a');
  sink.replacement = int16_t{'b'};
  EXPECT_EQ(form->NotifyKeyPress(L'a'), L'b');
  // A handler that swallows the key.
  sink.replacement = int16_t{0};
  EXPECT_EQ(form->NotifyKeyPress(L'a'), L'\0');
  // A character above 0x7FFF travels as the same 16 bits.
  sink.replacement.reset();
  EXPECT_EQ(form->NotifyKeyPress(L'가'), L'가');
  EXPECT_EQ(sink.keys, (std::vector<int16_t>{'a', 'a', 'a', static_cast<int16_t>(L'가')}));
  form->SetEventSink(nullptr);
}

TEST_F(ActiveFormControl, OnCreateOnceAcrossConnectDisconnectConnect) {
  RecordingSink first, second;
  form->SetEventSink(&first);
  EXPECT_EQ(first.seen, std::vector<int32_t>{kOnCreate});
  form->SetEventSink(nullptr);
  form->SetEventSink(&second);
  EXPECT_TRUE(second.seen.empty());
  EXPECT_EQ(first.seen.size(), 1u);
  form->SetEventSink(nullptr);
}

TEST_F(ActiveFormControl, FormEventsReachTheSinkOnlyWhileConnected) {
  // Nothing connected: the events go nowhere.
  form->NotifyClick();
  form->NotifyPaint();

  RecordingSink sink;
  form->SetEventSink(&sink);
  sink.seen.clear();
  form->NotifyActivated(true);
  form->NotifyClick();
  form->NotifyDblClick();
  form->NotifyMouseInClient(true);
  form->NotifyMouseInClient(false);
  form->NotifyPaint();
  form->NotifyActivated(false);
  EXPECT_EQ(sink.seen, (std::vector<int32_t>{kOnActivate, kOnClick, kOnDblClick, kOnMouseEnter, kOnMouseLeave, kOnPaint,
                                             kOnDeactivate}));
  form->SetEventSink(nullptr);
  form->NotifyClick();
  EXPECT_EQ(sink.seen.size(), 7u);
}

TEST_F(ActiveFormControl, TheSinkIsCountedAndReleasedOnEveryChangeAndAtDestruction) {
  RecordingSink first, second;
  form->SetEventSink(&first);
  EXPECT_EQ(first.refs, 1);
  form->SetEventSink(&second);
  EXPECT_EQ(first.refs, 0);
  EXPECT_EQ(second.refs, 1);
  second.seen.clear();
  // Destroyed while connected: OnDestroy reaches the sink once, then it is let go.
  members.reset();
  form.reset();
  EXPECT_EQ(second.seen, std::vector<int32_t>{kOnDestroy});
  EXPECT_EQ(second.refs, 0);
}

TEST_F(ActiveFormControl, InitializeRebindsOnCreateAndNoPagesAreListed) {
  EXPECT_TRUE(form->ListPropertyPages().empty());
  // The creation handler ran while the form was built and does not run again.
  RegistryRoot.clear();
  RecordingSink sink;
  form->SetEventSink(&sink);
  EXPECT_EQ(RegistryRoot, L"");
  EXPECT_EQ(sink.seen, std::vector<int32_t>{kOnCreate});
  form->SetEventSink(nullptr);
}

}  // namespace
