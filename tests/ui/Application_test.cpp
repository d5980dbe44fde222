// The application object on the headless backend: closing windows, the error box of event
// handlers, timers, message box records and the screen size provider.

#include "ui/Application.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "base/error.h"
#include "base/gbk.h"
#include "platform/files.h"
#include "platform/screen.h"
#include "ui/Headless.h"

namespace triage::ui {
namespace {

// Drives the application, its windows and its timers from code on the headless backend, where no
// user is needed. A test creates an Application, then windows from it and timers from those, and
// sets off events by calling Show, Close, Fire or FireTimerRound. The handlers leave their traces
// in local variables, and boxes end up in a list that TakeMessageBoxes empties. The application
// has to come first and outlive the windows and timers, which the tests hold only by reference.
TEST(ApplicationTest, ClosingTheMainWindowEndsOtherWindowsOnlyHide) {
  Application app;
  Window& main = app.CreateForm<Window>("w1");
  Window& other = app.CreateForm<Window>("w2");
  // The window created first becomes the main one; nothing else marks it.
  EXPECT_EQ(app.MainWindow(), &main);
  std::vector<std::string> closed;
  main.SetOnClose([&] { closed.push_back("w1"); });
  other.SetOnClose([&] { closed.push_back("w2"); });
  int shows = 0;
  other.SetOnShow([&] { ++shows; });
  main.Show();
  other.Show();
  other.Show();  // already shown: the show handler runs once
  EXPECT_EQ(shows, 1);

  other.Close();
  EXPECT_FALSE(other.Visible());
  EXPECT_TRUE(main.Visible());
  EXPECT_FALSE(app.Terminated());
  main.Close();
  EXPECT_TRUE(app.Terminated());
  EXPECT_EQ(closed, (std::vector<std::string>{"w2", "w1"}));
}

TEST(ApplicationTest, ShowExceptionErrorsOfHandlersAndGoesOn) {
  struct Case {
    std::function<void()> handler;
    std::string text;
  };
  // A full stop is added unless the text ends with one: "bad thing" becomes "bad thing.", and
  // empty text becomes ".". A thrown value that is no exception, such as 42, has no text and gets
  // a fixed one.
  const Case cases[] = {
      {[] { throw Error(GBK("找不到该诊室")); }, GBK("找不到该诊室") + "."},
      {[] { throw Error("Already a sentence."); }, "Already a sentence."},
      {[] { throw Error(""); }, "."},
      {[] { throw std::runtime_error("bad thing"); }, "bad thing."},
      {[] { throw 42; }, "Unknown exception."},
  };
  Application app;
  Window& window = app.CreateForm<Window>("w");
  Timer& timer = window.AddTimer("Timer1");
  timer.SetEnabled(true);
  for (const Case& c : cases) {
    timer.SetOnTimer(c.handler);
    // Fire still returns true when the handler throws: the tick did run, and the error went into a
    // box.
    EXPECT_TRUE(timer.Fire());
    // Taking the boxes empties the list, so each case must find exactly one, its own.
    std::vector<MessageBoxRecord> boxes = app.TakeMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, platform::ExecutableName());
    EXPECT_EQ(boxes[0].text, c.text);
    EXPECT_EQ(boxes[0].icon, MessageIcon::kError);
  }
  // The close handler is dispatched the same way, and the window still closes.
  window.Show();
  window.SetOnClose([] { throw Error("close failed"); });
  window.Close();
  EXPECT_EQ(app.TakeMessageBoxes().size(), 1u);
  // This is the first window, so closing it also ends the application, in spite of the error.
  EXPECT_TRUE(app.Terminated());
}

TEST(TimerTest, FiresOnlyWhenEnabledAndNeverReentrantly) {
  Application app;
  Window& window = app.CreateForm<Window>("w");
  Timer& timer = window.AddTimer("Timer1");
  int runs = 0;
  // Starts as true, so that false afterwards proves the inner Fire was refused.
  bool inner_fired = true;
  timer.SetOnTimer([&] {
    ++runs;
    inner_fired = timer.Fire();  // a tick arriving during the tick is dropped
  });
  EXPECT_FALSE(timer.Fire());  // disabled by default
  EXPECT_EQ(runs, 0);
  timer.SetEnabled(true);
  EXPECT_TRUE(timer.Fire());
  EXPECT_EQ(runs, 1);
  EXPECT_FALSE(inner_fired);
  EXPECT_TRUE(timer.Fire());  // and the next tick runs again
  EXPECT_EQ(runs, 2);
  app.Terminate();  // no tick after the end was asked for
  EXPECT_FALSE(timer.Fire());
  EXPECT_EQ(runs, 2);
  // The interval was not set in this test, so this is the default.
  EXPECT_EQ(timer.Interval(), 1000);
}

TEST(TimerTest, ARoundTicksEveryEnabledTimerInWindowOrder) {
  Application app;
  std::vector<std::string> ticks;
  for (const char* name : {"w1", "w2", "w3"}) {
    Window& window = app.CreateForm<Window>(name);
    Timer& timer = window.AddTimer("Timer1");
    timer.SetEnabled(std::string(name) != "w2");
    // The name is captured by value because the loop variable is gone by the time the timer fires.
    timer.SetOnTimer([&ticks, name, &timer] {
      ticks.push_back(name);
      // The display's tick turns its timer off and on again; the round still counts once.
      timer.SetEnabled(false);
      timer.SetEnabled(true);
    });
  }
  app.FireTimerRound();
  app.FireTimerRound();
  // Two rounds of w1 and w3; the disabled w2 is passed over.
  EXPECT_EQ(ticks, (std::vector<std::string>{"w1", "w3", "w1", "w3"}));
}

TEST(ApplicationTest, RecordsMessageBoxesUntilTaken) {
  Application app;
  app.MessageBox(GBK("注意"), GBK("应用程序正在运行!"), MessageIcon::kInformation);
  app.MessageBox("c", "t", MessageIcon::kWarning);
  std::vector<MessageBoxRecord> boxes = app.TakeMessageBoxes();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].caption, GBK("注意"));
  EXPECT_EQ(boxes[0].text, GBK("应用程序正在运行!"));
  EXPECT_EQ(boxes[0].icon, MessageIcon::kInformation);
  EXPECT_EQ(boxes[1].icon, MessageIcon::kWarning);
  EXPECT_TRUE(app.TakeMessageBoxes().empty());
}

TEST(ApplicationTest, BoxesCarryTheTimeoutAndReachTheObserverEvenUnrecorded) {
  using std::chrono::milliseconds;
  Application app;
  std::vector<MessageBoxRecord> observed;
  // The record is copied, so it can be examined after the call.
  app.SetMessageBoxObserver([&](const MessageBoxRecord& box) { observed.push_back(box); });
  EXPECT_EQ(app.MessageBox("c", "by hand", MessageIcon::kError), BoxEnd::kAnswered);
  app.SetMessageBoxTimeout(milliseconds(30000));
  app.MessageBox("c", "closes itself", MessageIcon::kError);
  app.SetMessageBoxTimeout(milliseconds(-5));  // negative: by hand again
  EXPECT_EQ(app.MessageBoxTimeout(), milliseconds(0));
  // Only the recording stops; the observer is still told. Hence two records but three observed
  // boxes.
  app.SetRecordMessageBoxes(false);
  app.MessageBox("c", "observed only", MessageIcon::kWarning);

  std::vector<MessageBoxRecord> recorded = app.TakeMessageBoxes();
  ASSERT_EQ(recorded.size(), 2u);
  EXPECT_EQ(recorded[0].close_after, milliseconds(0));
  EXPECT_EQ(recorded[1].close_after, milliseconds(30000));
  ASSERT_EQ(observed.size(), 3u);
  EXPECT_EQ(observed[1].text, "closes itself");
  EXPECT_EQ(observed[1].close_after, milliseconds(30000));
  EXPECT_EQ(observed[2].text, "observed only");
  EXPECT_EQ(observed[2].icon, MessageIcon::kWarning);
}

TEST(ApplicationTest, ResolvesSystemColoursAndProvidesTheScreenSize) {
  {
    Application app;
    app.SetBackend(MakeHeadlessBackend({800, 600}));
    EXPECT_EQ(platform::PrimaryScreenSize().width, 800);
    EXPECT_EQ(platform::PrimaryScreenSize().height, 600);
    EXPECT_EQ(app.ResolveColor(kClBtnFace), DefaultSystemRgb(15));
    // Resolved through the table of system colours, where entry 8 is black.
    EXPECT_EQ(app.ResolveColor(SystemColor(8)), (Rgb{0, 0, 0}));
    // A plain colour holds blue, green and red from high byte to low: 0x99 is blue 153, 0xCC green
    // 204 and 0x00 red 0.
    EXPECT_EQ(app.ResolveColor(0x0099CC00), (Rgb{0, 204, 153}));
    app.CreateForm<Window>("w");
    // The backend has to be chosen before the first window is created; after that a change throws.
    EXPECT_THROW(app.SetBackend(MakeHeadlessBackend()), Error);
  }
  // The application is gone; so is its provider.
  EXPECT_EQ(platform::PrimaryScreenSize().width, 1920);
}

}  // namespace
}  // namespace triage::ui
