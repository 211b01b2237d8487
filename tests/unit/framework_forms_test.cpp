// Forms on the terminal: standard input is a pseudo-terminal the test types
// into ahead of time, or /dev/null for a run without a user.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/error.h"
#include "platform/loop.h"
#include "platform/text.h"
#include "framework/forms/forms.h"
#include "tests/support/stream_capture.h"
#include "tests/support/form_user.h"

using framework::forms::Control;
using framework::forms::Form;
using framework::forms::Kind;

namespace {

using testing_support::Capture;

class TerminalForms : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testing_support::FormUser::OnATerminal())
      GTEST_SKIP() << "the forms are windows here, tested under Wine by wine.*";
  }
  void TypeAhead(const std::vector<std::string>& lines) { input_.TypeAhead(lines); }
  void NoUser() { input_.NoUser(); }

  testing_support::FormUser input_;
};

// A small dialog: two edits, each in a group, and a button. The tab order
// counts within each parent, so the groups' order comes first. The first edit
// has a label on its row and a captioned group; the second has neither.
struct Dialog : Form {
  Dialog() : Form(L"FormTest", L"TFormTest") {
    caption = L"환경";
    Find(L"GroupBox1")->tab_order = 1;
    Find(L"GroupBox2")->tab_order = 0;
    second.caption = L"two";
    second.tab_order = 0;
    first.caption = L"one";
    first.tab_order = 1;
    group2.caption = L" Quorvin ";
    label.caption = L"Host";
    far_label.caption = L"far";
    save.caption = L"저장";
    save.OnClick = [this] {
      saved.push_back(platform::ToUtf8(first.Text() + L"|" + second.Text()));
      if (saved.size() == 2) throw platform::SystemError(L"Unable to write to x.ini");
    };
    OnShow = [this] { ++shows; };
    OnClose = [this] { ++closes; };
  }
  Control& group1 = Add(Kind::GroupBox, L"GroupBox1", nullptr, 0, 50, 100, 50);
  Control& group2 = Add(Kind::GroupBox, L"GroupBox2", nullptr, 0, 0, 100, 50);
  Control& second = Add(Kind::Edit, L"edtSecond", &group1, 0, 10, 50, 20);
  Control& first = Add(Kind::Edit, L"edtFirst", &group2, 60, 10, 40, 20);
  Control& far_label = Add(Kind::Label, L"Label2", &group2, 0, 10, 20, 20);
  Control& label = Add(Kind::Label, L"Label1", &group2, 20, 14, 40, 20);
  Control& save = Add(Kind::Button, L"btnSave", nullptr, 0, 80, 50, 20);
  std::vector<std::string> saved;
  int shows = 0, closes = 0;
};

}  // namespace

TEST_F(TerminalForms, WithoutAUserAModalFormClosesAtOnceAndBoxesDoNotWait) {
  NoUser();
  EXPECT_FALSE(framework::forms::Interactive());
  Dialog dialog;
  Capture out(STDOUT_FILENO);
  Capture err(STDERR_FILENO);
  dialog.ShowModal();
  EXPECT_EQ(dialog.shows, 1);
  EXPECT_EQ(dialog.closes, 1);
  EXPECT_FALSE(dialog.Visible());
  EXPECT_EQ(dialog.first.Text(), L"one");  // from the caption

  framework::forms::ShowInfoBox(L"TCP Port가 열리지 않았습니다.\r\n프로그램을 다시 시작하세요!!!");
  framework::forms::ShowErrorBox(L"Application Error", L"boom");
  Control& memo = dialog.Add(Kind::Memo, L"Memo1", nullptr, 0, 0, 10, 10);
  // As received: shown as they are, or with their controls and stray bytes visible.
  for (const char* line : {"ABC123\t1", "\xC0\xCC raw", "\x1b[2J\x7f", "\xC2\x9B \xEC\x9B\x90"})
    memo.AppendLine(platform::SystemText(line));
  platform::EventLoop::Current().ProcessMessages();  // the memo's lines go out once per pass
  EXPECT_EQ(out.Text(), "ABC123\t1\n\\xc0\\xcc raw\n^[[2J^?\n\\u009b \xEC\x9B\x90\n");  // only the memo
  EXPECT_EQ(err.Text(),
            "[Information] TCP Port가 열리지 않았습니다.\r\n프로그램을 다시 시작하세요!!!\n"
            "[Application Error] boom\n");
}

TEST_F(TerminalForms, TypedLinesFillFieldsInTabOrderAndPressButtons) {
  TypeAhead({"1  two blanks", "2=", "저장", "SAVE", "", "1=after error", "close"});
  Dialog dialog;
  Capture out(STDOUT_FILENO);
  Capture err(STDERR_FILENO);
  dialog.ShowModal();
  EXPECT_EQ(dialog.saved, (std::vector<std::string>{" two blanks|", " two blanks|"}));
  EXPECT_EQ(dialog.first.Text(), L"after error");  // the form stayed open after the failure
  EXPECT_EQ(dialog.shows, 1);
  EXPECT_EQ(dialog.closes, 1);
  const std::string screen = out.Text();
  EXPECT_NE(screen.find("== 환경 =="), std::string::npos) << screen;
  EXPECT_NE(screen.find("  [ Quorvin ]\n  1) Host: one\n  2) edtSecond: two\n"), std::string::npos) << screen;
  EXPECT_NE(err.Text().find("] Unable to write to x.ini\n"), std::string::npos) << err.Text();
}

TEST_F(TerminalForms, AButtonWordAlwaysMeansThatButton) {
  TypeAhead({"close", "close"});
  Dialog dialog;
  Control& close = dialog.Add(Kind::Button, L"btnClose", nullptr, 0, 0, 10, 10);
  close.caption = L"닫기";
  int clicks = 0;
  close.OnClick = [&] {
    if (++clicks == 2) dialog.Close();
  };
  Capture out(STDOUT_FILENO);
  dialog.ShowModal();
  EXPECT_EQ(clicks, 2);
  EXPECT_EQ(dialog.closes, 1);
}

TEST_F(TerminalForms, ANestedFormTakesTheInputAndHandsItBack) {
  TypeAhead({"open", "1 inner", "close", "1 outer", "close"});
  Dialog outer, inner;
  Control& open = outer.Add(Kind::Button, L"btnOpen", nullptr, 0, 0, 10, 10);
  open.OnClick = [&] { inner.ShowModal(); };
  Capture out(STDOUT_FILENO);
  outer.ShowModal();
  EXPECT_EQ(inner.first.Text(), L"inner");
  EXPECT_EQ(outer.first.Text(), L"outer");
  EXPECT_EQ(inner.closes, 1);
  EXPECT_EQ(outer.closes, 1);
}

TEST_F(TerminalForms, TheEndOfInputClosesTheForm) {
  TypeAhead({"1 typed", "\x04"});
  Dialog dialog;
  Capture out(STDOUT_FILENO);
  dialog.ShowModal();
  EXPECT_EQ(dialog.first.Text(), L"typed");
  EXPECT_EQ(dialog.closes, 1);
}

TEST_F(TerminalForms, ASignalClosesTheMainForm) {
  NoUser();
  EXPECT_EXIT(
      {
        Dialog main_form;
        main_form.OnShow = [] { platform::EventLoop::Current().Post([] { raise(SIGTERM); }); };
        framework::forms::RunApplication(main_form);
        std::exit(main_form.closes == 1 && !main_form.Visible() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}
