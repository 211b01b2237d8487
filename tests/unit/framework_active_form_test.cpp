#include "framework/activex/active_form.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace framework::activex {
namespace {

using P = ActiveForm::Property;

// A design unlike any default.
FormDesign TestDesign() {
  FontDesc font;
  font.name = L"Courier New";
  font.height = -15;
  FontDesc bold = font;
  bold.bold = true;
  return {L"TTestForm", L"검체", 300, 200, 0x80000005, 120, font,
          {{L"Label1", L"첫째", 1, 2, 3, 4, bold, false}, {L"Label2", L"둘째", 5, 6, 7, 8, font, true}}};
}

// A form that records what its Apply hook and its events saw.
struct RecordingForm : ActiveForm {
  std::vector<P> applied;
  std::vector<std::string> events;
  RecordingForm() : ActiveForm(TestDesign()) {
    Apply = [this](P p) { applied.push_back(p); };
    auto record = [this](const char* name) { return [this, name] { events.push_back(name); }; };
    OnActivate = record("Activate");
    OnClick = record("Click");
    OnCreate = record("Create");
    OnDblClick = record("DblClick");
    OnDeactivate = record("Deactivate");
    OnDestroy = record("Destroy");
    OnMouseEnter = record("MouseEnter");
    OnMouseLeave = record("MouseLeave");
    OnPaint = record("Paint");
  }
};

TEST(ActiveForm, NewFormTakesItsDesignAndTheFrameworksDefaults) {
  const FormDesign design = TestDesign();
  ActiveForm form(design);
  EXPECT_EQ(form.ClassName(), L"TTestForm");
  EXPECT_EQ(form.Caption(), L"검체");
  EXPECT_EQ(form.Color(), 0x80000005u);
  EXPECT_EQ(form.Width(), 300);
  EXPECT_EQ(form.Height(), 200);
  EXPECT_EQ(form.ExplicitWidth(), 300);
  EXPECT_EQ(form.ExplicitHeight(), 200);
  EXPECT_EQ(form.PixelsPerInch(), 120);
  EXPECT_EQ(form.Font(), design.font);
  ASSERT_EQ(form.Labels.size(), 2u);
  EXPECT_EQ(form.Labels[0].caption, L"첫째");
  EXPECT_TRUE(form.Labels[0].font.bold);
  EXPECT_EQ((std::vector<int>{form.Labels[1].left, form.Labels[1].top, form.Labels[1].width, form.Labels[1].height}),
            (std::vector<int>{5, 6, 7, 8}));
  EXPECT_TRUE(form.Labels[1].parent_font);
  // The framework's own defaults.
  EXPECT_EQ(form.AxBorderStyle(), afbSingle);
  EXPECT_TRUE(form.Visible());
  EXPECT_TRUE(form.Enabled());
  EXPECT_TRUE(form.Scaled());
  EXPECT_TRUE(form.ParentCustomHint());
  EXPECT_EQ(form.PrintScale, poProportional);
  EXPECT_EQ(form.SnapBuffer, 10);
  EXPECT_FALSE(form.Active());
  EXPECT_FALSE(form.MouseInClient());
  EXPECT_TRUE(form.ListPropertyPages().empty());
}

TEST(ActiveForm, EverySetterStoresAndAppliesItsOwnPropertyOnce) {
  struct Case {
    P property;
    std::function<void(ActiveForm&)> set;
    std::function<bool(const ActiveForm&)> took;
  };
  FontDesc courier;
  courier.name = L"Courier New";
  courier.height = -16;
  courier.italic = true;
  const Case cases[] = {
      {P::Visible, [](ActiveForm& f) { f.SetVisible(false); }, [](auto& f) { return !f.Visible(); }},
      {P::AutoScroll, [](ActiveForm& f) { f.SetAutoScroll(true); }, [](auto& f) { return f.AutoScroll(); }},
      {P::AutoSize, [](ActiveForm& f) { f.SetAutoSize(true); }, [](auto& f) { return f.AutoSize(); }},
      {P::AxBorderStyle, [](ActiveForm& f) { f.SetAxBorderStyle(afbRaised); },
       [](auto& f) { return f.AxBorderStyle() == afbRaised; }},
      {P::BorderWidth, [](ActiveForm& f) { f.SetBorderWidth(-7); }, [](auto& f) { return f.BorderWidth() == -7; }},
      {P::Caption, [](ActiveForm& f) { f.SetCaption(L"검체 전송"); },
       [](auto& f) { return f.Caption() == L"검체 전송"; }},
      {P::Color, [](ActiveForm& f) { f.SetColor(0x80000005); }, [](auto& f) { return f.Color() == 0x80000005; }},
      {P::Font, [&](ActiveForm& f) { f.SetFont(courier); }, [&](auto& f) { return f.Font() == courier; }},
      {P::PixelsPerInch, [](ActiveForm& f) { f.SetPixelsPerInch(120); },
       [](auto& f) { return f.PixelsPerInch() == 120; }},
      {P::Scaled, [](ActiveForm& f) { f.SetScaled(false); }, [](auto& f) { return !f.Scaled(); }},
      {P::PopupMode, [](ActiveForm& f) { f.SetPopupMode(pmExplicit); },
       [](auto& f) { return f.PopupMode() == pmExplicit; }},
      {P::DockSite, [](ActiveForm& f) { f.SetDockSite(true); }, [](auto& f) { return f.DockSite(); }},
      {P::DoubleBuffered, [](ActiveForm& f) { f.SetDoubleBuffered(true); },
       [](auto& f) { return f.DoubleBuffered(); }},
      {P::ParentDoubleBuffered, [](ActiveForm& f) { f.SetParentDoubleBuffered(true); },
       [](auto& f) { return f.ParentDoubleBuffered(); }},
      {P::UseDockManager, [](ActiveForm& f) { f.SetUseDockManager(true); },
       [](auto& f) { return f.UseDockManager(); }},
      {P::Enabled, [](ActiveForm& f) { f.SetEnabled(false); }, [](auto& f) { return !f.Enabled(); }},
      {P::AlignWithMargins, [](ActiveForm& f) { f.SetAlignWithMargins(true); },
       [](auto& f) { return f.AlignWithMargins(); }},
      {P::ParentCustomHint, [](ActiveForm& f) { f.SetParentCustomHint(false); },
       [](auto& f) { return !f.ParentCustomHint(); }},
  };
  for (const auto& c : cases) {
    RecordingForm form;
    // The hook must see the new value, not the old one.
    bool seen_new = false;
    form.Apply = [&](P p) {
      form.applied.push_back(p);
      seen_new = c.took(form);
    };
    c.set(form);
    EXPECT_TRUE(c.took(form)) << static_cast<int>(c.property);
    EXPECT_EQ(form.applied, std::vector<P>{c.property}) << static_cast<int>(c.property);
    EXPECT_TRUE(seen_new) << static_cast<int>(c.property);
  }
}

TEST(ActiveForm, BorderStylesOutsideTheMembersDrawNoBorder) {
  const std::pair<uint8_t, FormBorder> cases[] = {
      {0, FormBorder::None},   {1, FormBorder::Single}, {2, FormBorder::Sunken},
      {3, FormBorder::Raised}, {4, FormBorder::None},   {255, FormBorder::None},
  };
  for (auto [value, border] : cases) EXPECT_EQ(BorderOf(value), border) << int(value);

  // The form keeps whatever 8-bit value it was given.
  ActiveForm form(TestDesign());
  form.SetAxBorderStyle(200);
  form.SetPopupMode(255);
  form.PrintScale = 77;
  EXPECT_EQ(form.AxBorderStyle(), 200);
  EXPECT_EQ(form.PopupMode(), 255);
  EXPECT_EQ(BorderOf(form.AxBorderStyle()), FormBorder::None);
}

TEST(ActiveForm, OnlyTheFirstSinkChangeThatConnectsRaisesOnCreate) {
  {
    RecordingForm form;
    form.SinkChanged(true);
    form.SinkChanged(false);
    form.SinkChanged(true);
    EXPECT_EQ(form.events, std::vector<std::string>{"Create"});
    EXPECT_EQ(form.SinkChanges(), 3);
  }
  {
    // A first change that disconnects still counts: no OnCreate afterwards.
    RecordingForm form;
    form.SinkChanged(false);
    form.SinkChanged(true);
    EXPECT_TRUE(form.events.empty());
    EXPECT_EQ(form.SinkChanges(), 2);
  }
}

TEST(ActiveForm, KeyPressGoesOnWithTheKeyTheHandlerLeft) {
  ActiveForm form(TestDesign());
  EXPECT_EQ(form.NotifyKeyPress(L'a'), L'a');  // no handler
  form.OnKeyPress = [](wchar_t&) {};
  EXPECT_EQ(form.NotifyKeyPress(L'가'), L'가');
  form.OnKeyPress = [](wchar_t& key) { key = L'Z'; };
  EXPECT_EQ(form.NotifyKeyPress(L'a'), L'Z');
}

TEST(ActiveForm, UserActionsRaiseEventsOnTransitionsOnly) {
  RecordingForm form;
  form.NotifyActivated(true);
  form.NotifyActivated(true);
  EXPECT_TRUE(form.Active());
  form.NotifyMouseInClient(true);
  form.NotifyMouseInClient(true);
  EXPECT_TRUE(form.MouseInClient());
  form.NotifyClick();
  form.NotifyDblClick();
  form.NotifyPaint();
  form.NotifyMouseInClient(false);
  form.NotifyActivated(false);
  form.Destroying();
  form.Destroying();
  EXPECT_EQ(form.events, (std::vector<std::string>{"Activate", "MouseEnter", "Click", "DblClick", "Paint",
                                                   "MouseLeave", "Deactivate", "Destroy"}));
  // With no handlers bound nothing happens at all.
  ActiveForm bare(TestDesign());
  bare.Create();
  bare.NotifyActivated(true);
  bare.NotifyClick();
  bare.SinkChanged(true);
  bare.Destroying();
}

TEST(FontDesc, PointSizesMapBackToTheSameHeight) {
  struct Case {
    int height, ppi;
    int64_t cy;
  };
  const Case cases[] = {{-13, 96, 97500}, {-21, 96, 157500}, {-16, 96, 120000}, {-20, 120, 120000}};
  for (auto c : cases) {
    FontDesc font;
    font.height = c.height;
    EXPECT_EQ(font.SizeCy(c.ppi), c.cy) << c.height;
    EXPECT_EQ(FontDesc::HeightFromCy(c.cy, c.ppi), c.height) << c.height;
  }
  for (int ppi : {72, 96, 120, 144}) {
    for (int height = -1; height >= -200; --height) {
      FontDesc font;
      font.height = height;
      ASSERT_EQ(FontDesc::HeightFromCy(font.SizeCy(ppi), ppi), height) << ppi;
    }
  }
  EXPECT_EQ(FontDesc{}.Weight(), 400);
  EXPECT_TRUE(FontDesc::BoldFromWeight(700));
  EXPECT_FALSE(FontDesc::BoldFromWeight(400));
}

}  // namespace
}  // namespace framework::activex
