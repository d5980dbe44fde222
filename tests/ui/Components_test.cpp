// The component tree: dock layout, z-order, invalidation only on real changes, caption lines
// and font fallback.

#include "ui/Components.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "base/gbk.h"
#include "ui/Application.h"

namespace triage::ui {
namespace {

// Builds small component trees under a Window and checks what follows from their setters: docked
// bounds, stacking order, inherited colour and repaint requests. Layout tests give controls a size
// and an alignment, then read bounds with no layout call in between, so the setters alone must
// bring the layout up to date. Caption splitting and font choice are tested as plain functions
// without a window. Hide undocks a panel before it zeroes the width, because a client-docked panel
// takes its width from the layout.
void Hide(Panel& panel) {
  panel.SetAlign(Align::kNone);
  panel.SetWidth(0);
}

// One layout scenario. The build function fills an empty window whose client area is 500 by 353,
// and only the controls named in the expected list are checked, so a scenario may leave some out.
struct LayoutCase {
  const char* what;
  std::function<void(Window&)> build;
  std::vector<std::pair<std::string, Rect>> expected;  // Bounds, relative to the parent
};

TEST(DockLayoutTest, MatchesTheOriginalPlatform) {
  const LayoutCase cases[] = {
      {"top-docked siblings stack in creation order, fill takes the rest",
       [](Window& w) {
         w.Add<Panel>("Panel5").SetAlign(Align::kTop);
         // The height is set after docking here and before docking for A below; both orders must
         // give the same stacking.
         w.FindControl("Panel5")->SetHeight(35);
         auto& a = w.Add<Panel>("A");
         a.SetHeight(50);
         a.SetAlign(Align::kTop);
         // The fill gets what all three tops leave: 353 - 35 - 50 - 20 = 248, starting at 105.
         w.Add<Panel>("B").SetAlign(Align::kClient);
         auto& c = w.Add<Panel>("C");  // made after the filling one, still stacks below A
         c.SetHeight(20);
         c.SetAlign(Align::kTop);
       },
       {{"Panel5", {0, 0, 500, 35}},
        {"A", {0, 35, 500, 50}},
        {"C", {0, 85, 500, 20}},
        {"B", {0, 105, 500, 248}}}},
      {"left-docked after top-docked, whatever the creation order",
       [](Window& w) {
         // L is made before T, yet T takes the full width first. The left panels then share the
         // remaining height, 353 - 40 = 313, and F starts at 120 + 30 = 150.
         auto& l = w.Add<Panel>("L");
         l.SetWidth(120);
         l.SetAlign(Align::kLeft);
         auto& l2 = w.Add<Panel>("L2");
         l2.SetWidth(30);
         l2.SetAlign(Align::kLeft);
         auto& t = w.Add<Panel>("T");
         t.SetHeight(40);
         t.SetAlign(Align::kTop);
         w.Add<Panel>("F").SetAlign(Align::kClient);
       },
       {{"T", {0, 0, 500, 40}},
        {"L", {0, 40, 120, 313}},
        {"L2", {120, 40, 30, 313}},
        {"F", {150, 40, 350, 313}}}},
      {"a hidden page panel takes nothing and keeps its docked place",
       [](Window& w) {
         auto& header = w.Add<Panel>("Panel5");
         header.SetHeight(35);
         header.SetAlign(Align::kTop);
         w.Add<RichEdit>("RichEdit1").SetAlign(Align::kClient);
         auto& page = w.Add<Panel>("Panel1");
         page.SetAlign(Align::kClient);
         // The page was docked to the same rectangle as RichEdit1, since client-docked siblings
         // overlap. Undocking leaves those bounds in place and only the width drops to 0, hence
         // {0, 35, 0, 318}.
         Hide(page);
       },
       {{"RichEdit1", {0, 35, 500, 318}}, {"Panel1", {0, 35, 0, 318}}}},
      {"nested: photo column left, text column fill, rows on top, label fills",
       [](Window& w) {
         auto& header = w.Add<Panel>("Panel5");
         header.SetHeight(35);
         header.SetAlign(Align::kTop);
         auto& page = w.Add<Panel>("Panel1");
         page.SetAlign(Align::kClient);
         auto& photo = w.Add<Panel>("Panel9", &page);
         photo.SetWidth(226);
         photo.SetAlign(Align::kLeft);
         auto& image = w.Add<Image>("Image1", &photo);
         // An undocked control keeps the bounds it is given, measured from its parent Panel9 and
         // not from the window.
         image.SetBounds({13, 40, 200, 300});
         auto& text = w.Add<Panel>("Panel10", &page);
         // The text column gets the width beside the photo column, 500 - 226 = 274.
         text.SetAlign(Align::kClient);
         auto& spacer = w.Add<Panel>("Panel14", &text);
         spacer.SetHeight(25);
         spacer.SetAlign(Align::kTop);
         auto& room = w.Add<Panel>("Panel11", &text);
         room.SetHeight(70);
         room.SetAlign(Align::kTop);
         // No alignment is set on the labels, yet they are expected to fill their panels: a label
         // is client-docked from the start.
         w.Add<Label>("Label1", &room);
         auto& title = w.Add<Panel>("Panel13", &text);
         // The title row is left 318 - 25 - 70 = 223 in height, at 95 within Panel10.
         title.SetAlign(Align::kClient);
         w.Add<Label>("Label3", &title);
       },
       {{"Panel1", {0, 35, 500, 318}},
        {"Panel9", {0, 0, 226, 318}},
        {"Image1", {13, 40, 200, 300}},
        {"Panel10", {226, 0, 274, 318}},
        {"Panel14", {0, 0, 274, 25}},
        {"Panel11", {0, 25, 274, 70}},
        {"Label1", {0, 0, 274, 70}},
        {"Panel13", {0, 95, 274, 223}},
        {"Label3", {0, 0, 274, 223}}}},
      {"an invisible control takes no space; tops taller than the parent leave fill empty",
       [](Window& w) {
         auto& gone = w.Add<Panel>("Gone");
         gone.SetHeight(100);
         gone.SetAlign(Align::kTop);
         // Hiding comes after docking, so the 100 pixels already taken must be given back: Tall is
         // expected at 0.
         gone.SetVisible(false);
         auto& tall = w.Add<Panel>("Tall");
         // At 400 the panel is taller than the 353 available and is not shortened. The fill behind
         // it starts at 400 with its height held at 0 instead of -47.
         tall.SetHeight(400);
         tall.SetAlign(Align::kTop);
         w.Add<Panel>("Rest").SetAlign(Align::kClient);
       },
       {{"Tall", {0, 0, 500, 400}}, {"Rest", {0, 400, 500, 0}}}},
      {"bottom-docked after top-docked, stacked upwards, before left and fill",
       [](Window& w) {
         auto& l = w.Add<Panel>("L");
         l.SetWidth(100);
         l.SetAlign(Align::kLeft);
         // The first bottom band made lies lowest, at 353 - 40 = 313, and B2 sits on it at 313 -
         // 10 = 303. L, though made first, only gets 353 - 35 - 50 = 268 in height.
         auto& b1 = w.Add<Panel>("B1");
         b1.SetHeight(40);
         b1.SetAlign(Align::kBottom);
         auto& t = w.Add<Panel>("T");
         t.SetHeight(35);
         t.SetAlign(Align::kTop);
         auto& b2 = w.Add<Panel>("B2");
         b2.SetHeight(10);
         b2.SetAlign(Align::kBottom);
         w.Add<Panel>("F").SetAlign(Align::kClient);
         auto& gone = w.Add<Panel>("Gone");  // a hidden band takes nothing
         gone.SetHeight(60);
         gone.SetAlign(Align::kBottom);
         gone.SetVisible(false);
       },
       {{"T", {0, 0, 500, 35}},
        {"B1", {0, 313, 500, 40}},
        {"B2", {0, 303, 500, 10}},
        {"L", {0, 35, 100, 268}},
        {"F", {100, 35, 400, 268}}}},
      {"a bottom band of height 0 changes nothing",
       [](Window& w) {
         auto& header = w.Add<Panel>("Panel5");
         header.SetHeight(35);
         header.SetAlign(Align::kTop);
         w.Add<Panel>("Panel1").SetAlign(Align::kClient);
         auto& band = w.Add<Panel>("PanelStale");
         // With no height the band sits on the lower edge, at 353, and the page keeps its full
         // 318.
         band.SetHeight(0);
         band.SetAlign(Align::kBottom);
       },
       {{"Panel1", {0, 35, 500, 318}}, {"PanelStale", {0, 353, 500, 0}}}},
      {"removing the border keeps the outer size and gives the client area more room",
       [](Window& w) {
         w.Add<Panel>("F").SetAlign(Align::kClient);
         // The outer size stays 506 by 378, so the client area grows by the 6 and 25 pixels that
         // the border took.
         w.SetBorderStyle(BorderStyle::kNone);
       },
       {{"F", {0, 0, 506, 378}}}},
  };
  for (const LayoutCase& c : cases) {
    SCOPED_TRACE(c.what);
    // A new application and window for every scenario keep control names and docking from carrying
    // over to the next one.
    Application app;
    Window& window = app.CreateForm<Window>("TFrmFZ");
    window.SetClientSize(500, 353);
    c.build(window);
    for (const auto& [name, rect] : c.expected) {
      Control* control = window.FindControl(name);
      // Stops before the pointer is used if a scenario names a control that it did not build.
      ASSERT_NE(control, nullptr) << name;
      EXPECT_EQ(control->Bounds(), rect)
          << name << " at " << control->Left() << "," << control->Top() << " " << control->Width()
          << "x" << control->Height();
    }
  }
}

TEST(DockLayoutTest, SingleBorderMetricsAndClientCoordinates) {
  Application app;
  Window& window = app.CreateForm<Window>("TFrmFZ");
  window.SetClientSize(480, 540);
  // A single border adds 3 pixels left and right, 22 on top and 3 below: 480 + 6 = 486 and 540 +
  // 25 = 565.
  EXPECT_EQ(window.Width(), 486);
  EXPECT_EQ(window.Height(), 565);
  EXPECT_EQ(window.ClientRect(), (Rect{3, 22, 480, 540}));
  auto& header = window.Add<Panel>("Panel5");
  header.SetHeight(35);
  header.SetAlign(Align::kTop);
  auto& page = window.Add<Panel>("Panel2");
  page.SetAlign(Align::kClient);
  auto& row = window.Add<Panel>("Panel6", &page);
  row.SetHeight(100);
  row.SetAlign(Align::kTop);
  auto& status = window.Add<Panel>("Panel8", &page);
  status.SetAlign(Align::kClient);
  Label& label = window.Add<Label>("Label5", &status);
  // ClientBounds adds up the offsets of the parents, so the label, at 0 in its own panel, lies at
  // 35 + 100 = 135 in the window's client area, with 540 - 135 = 405 left below that.
  EXPECT_EQ(label.ClientBounds(), (Rect{0, 135, 480, 405}));
  // Resizing the window re-docks everything below it.
  window.SetBounds({10, 20, 806, 625});
  // SetBounds takes the outer size: 806 - 6 = 800 wide, and 625 - 25 - 135 = 465 high. The label
  // is three levels down, so the new size has to pass through the page and the status panel.
  EXPECT_EQ(label.ClientBounds(), (Rect{0, 135, 800, 465}));
}

TEST(ZOrderTest, LaterControlsLieAboveAndRaisingMovesToTheTop) {
  Application app;
  Window& window = app.CreateForm<Window>("w");
  auto& greeting = window.Add<RichEdit>("RichEdit1");
  auto& page1 = window.Add<Panel>("Panel1");
  auto& page2 = window.Add<Panel>("Panel2");
  // The list runs from the lowest control to the topmost.
  EXPECT_EQ(window.ZOrder(), (std::vector<Control*>{&greeting, &page1, &page2}));
  page1.BringToFront();
  EXPECT_EQ(window.ZOrder(), (std::vector<Control*>{&greeting, &page2, &page1}));
  page1.SendToBack();
  EXPECT_EQ(window.ZOrder(), (std::vector<Control*>{&page1, &greeting, &page2}));
  // Docking order stays the creation order.
  EXPECT_EQ(window.Children(), (std::vector<Control*>{&greeting, &page1, &page2}));
}

TEST(ColorInheritanceTest, ParentColorFollowsUntilSetExplicitly) {
  Application app;
  Window& window = app.CreateForm<Window>("w");
  window.SetColor(0x0099CC00);
  auto& page = window.Add<Panel>("Panel1");
  auto& row = window.Add<Panel>("Panel6", &page);
  Label& label = window.Add<Label>("Label4", &row);
  // Neither panel has a colour of its own here, so the lookup climbs from the label through both
  // to the window.
  EXPECT_EQ(label.GetColor(), 0x0099CC00);
  page.SetColor(0x00112233);
  EXPECT_EQ(label.GetColor(), 0x00112233);
  EXPECT_FALSE(page.ParentColor());
  // The page's own colour stops the lookup before it reaches the window, so this change must not
  // show on the label.
  window.SetColor(kClRed);
  EXPECT_EQ(label.GetColor(), 0x00112233);
  // Giving up its own colour makes the page follow the window as it is now, red, and not as it was
  // when the page was made.
  page.SetParentColor(true);
  EXPECT_EQ(label.GetColor(), kClRed);
}

TEST(InvalidationTest, OnlyRealChangesAskForARepaint) {
  Application app;
  Window& window = app.CreateForm<Window>("w");
  window.SetColor(0x0099CC00);
  auto& page = window.Add<Panel>("Panel1");
  page.SetAlign(Align::kClient);
  Label& label = window.Add<Label>("Label1", &page);
  label.SetCaption("A");
  label.SetFont({"x", 35, true, kClWhite});
  Image& image = window.Add<Image>("Image1", &page);
  Timer& timer = window.AddTimer("Timer1");
  // The frame is drawn during setup so that drawing it again in the same colour counts as no
  // change.
  window.DrawFrame(kClRed);

  // What a tick that changes nothing does: every setter with the value it already has.
  const std::function<void()> unchanged[] = {
      [&] { label.SetCaption("A"); },
      [&] { label.SetFontSize(35); },
      [&] { label.SetFontColor(kClWhite); },
      [&] { label.SetFontBold(true); },
      [&] { label.SetAlign(Align::kClient); },
      [&] { page.SetAlign(Align::kClient); },
      [&] { page.BringToFront(); },
      [&] { label.SetParentColor(true); },
      [&] { page.SetColor(0x0099CC00); },  // now explicit, but the same colour shows
      [&] { image.Clear(); },
      [&] { window.DrawFrame(kClRed); },
      [&] { window.SetColor(0x0099CC00); },
      [&] {
        // The timer ends in the state it started in, and switching it shows nothing on the window.
        timer.SetEnabled(true);
        timer.SetEnabled(false);
      },
      [&] { window.SetBorderStyle(BorderStyle::kSingle); },
      [&] { window.SetBounds(window.Bounds()); },
  };
  // Read once before the whole batch: a single request from one of the steps is enough to fail the
  // comparison.
  uint64_t before = window.RepaintRequests();
  for (const auto& step : unchanged) step();
  EXPECT_EQ(window.RepaintRequests(), before);

  // These run in order and build on each other: the page is undocked before its width is set, and
  // a frame is drawn before it is cleared.
  const std::function<void()> changes[] = {
      [&] { label.SetCaption("B"); },
      [&] { label.SetFontSize(36); },
      [&] { label.SetFontColor(kClBlack); },
      [&] { page.SetColor(kClBlue); },
      [&] { page.SetAlign(Align::kNone); },
      [&] { page.SetWidth(0); },
      [&] { window.DrawFrame(kClBlue); },
      [&] { window.ClearFrame(); },
      [&] { window.SetBorderStyle(BorderStyle::kNone); },
  };
  for (const auto& step : changes) {
    uint64_t count = window.RepaintRequests();
    step();
    // A change may ask more than once, so only growth is required, measured afresh for each step
    // so that one cannot cover for another.
    EXPECT_GT(window.RepaintRequests(), count);
  }
}

TEST(CaptionLinesTest, CarriageReturnStartsALine) {
  EXPECT_EQ(CaptionLines(""), (std::vector<std::string>{""}));
  EXPECT_EQ(CaptionLines("a\rb"), (std::vector<std::string>{"a", "b"}));
  // CR LF counts as one break and a lone LF also breaks. A break at the very end opens one more,
  // empty line, so three breaks give four lines.
  EXPECT_EQ(CaptionLines("a\r\nb\nc\r"), (std::vector<std::string>{"a", "b", "c", ""}));
  EXPECT_EQ(CaptionLines("\r\r"), (std::vector<std::string>{"", "", ""}));
}

TEST(FontFallbackTest, OwnFamilyThenNotoThenPlatform) {
  auto with = [](std::set<std::string> installed) {
    // The set is captured by value because the returned predicate outlives this call's parameter.
    return
        [installed](std::string_view family) { return installed.count(std::string(family)) > 0; };
  };
  EXPECT_EQ(ResolveFontFamily(GBK("黑体"), with({"黑体", "Noto Sans CJK SC"})), "黑体");
  EXPECT_EQ(ResolveFontFamily(GBK("黑体"), with({"Noto Sans CJK SC"})), "Noto Sans CJK SC");
  // This family pairs with the serif fallback even when the sans one is installed too.
  EXPECT_EQ(ResolveFontFamily(GBK("宋体"), with({"Noto Sans CJK SC", "Noto Serif CJK SC"})),
            "Noto Serif CJK SC");
  // With the serif fallback absent, the sans one is not used in its place; the empty result names
  // no family.
  EXPECT_EQ(ResolveFontFamily(GBK("宋体"), with({"Noto Sans CJK SC"})), "");
  EXPECT_EQ(ResolveFontFamily("Arial", with({"Noto Sans CJK SC"})), "");
  EXPECT_EQ(ResolveFontFamily("", with({""})), "");
}

}  // namespace
}  // namespace triage::ui
