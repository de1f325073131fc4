#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>

#include "app/form1.h"
#include "display/display_text.h"
#include "display/win32/win32_display.h"
#include "platform/os/windows/wide_text.h"
#include "win32_host.h"

namespace platform::win32 {
namespace {

using ::display::displayTextFor;
using ::display::displayTextForBox;
using ::display::win32::Win32Display;
using ::display::win32::windowedClientSize;

class CountingForm final : public FormEvents {
 public:
  void Form_Load() override {}
  void Form_Unload() override { ++unloads; }
  void Timer1_Timer() override { ++ticks; }
  void MSComm1_OnComm() override { ++comms; }
  int unloads = 0;
  int ticks = 0;
  int comms = 0;
};

class Win32WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    serial_.attach(&form_);
    ASSERT_FALSE(window_.setUp(app::Form1::layout(), form_));
  }

  RECT rectInClient(HWND child) {
    RECT rect{};
    GetWindowRect(child, &rect);
    MapWindowPoints(nullptr, native_.hwnd(), reinterpret_cast<POINT*>(&rect), 2);
    return rect;
  }

  int scaled(int pixels) {
    return MulDiv(pixels, static_cast<int>(native_.dpi()), USER_DEFAULT_SCREEN_DPI);
  }

  // The passenger display beside Form1, following the route as the program's does.
  Win32Display& addDisplay() {
    display_ = std::make_unique<Win32Display>();
    EXPECT_TRUE(display_->create([this] { return native_.hwnd(); }, 0));
    window_.observe(&display_->core());
    return *display_;
  }

  std::uint64_t now_ = 1'000'000;
  CountingForm form_;
  Win32Host win32_{[this] { return now_; }};
  Win32FormWindow& native_ = win32_.native;
  FormHost& window_ = win32_.window;
  MSComm& serial_ = win32_.serial;
  std::unique_ptr<Win32Display> display_;
};

std::string textOf(HWND hwnd) {
  wchar_t text[256] = {};
  GetWindowTextW(hwnd, text, static_cast<int>(std::size(text)));
  return toUtf8(text);
}

TEST_F(Win32WindowTest, TheWindowIsForm1WithItsCaptionClientSizeAndLabels) {
  EXPECT_EQ(textOf(native_.hwnd()), "Form1 of Tavrel");
  EXPECT_FALSE(IsWindowVisible(native_.hwnd()));
  RECT client{};
  GetClientRect(native_.hwnd(), &client);
  EXPECT_EQ(client.right, scaled(416));
  EXPECT_EQ(client.bottom, scaled(134));

  struct LabelCase {
    Label label;
    const char* caption;
    RECT rect;
  };
  const LabelCase labels[] = {
      {Label::Label1, "Label1", {24, 16, 24 + 113, 16 + 33}},
      {Label::Label2, "Label2", {16, 64, 16 + 289, 64 + 25}},
  };
  for (const LabelCase& c : labels) {
    const HWND label = native_.labelHwnd(c.label);
    EXPECT_EQ(textOf(label), c.caption);
    const RECT rect = rectInClient(label);
    EXPECT_EQ(rect.left, scaled(c.rect.left)) << c.caption;
    EXPECT_EQ(rect.top, scaled(c.rect.top)) << c.caption;
    EXPECT_EQ(rect.right, scaled(c.rect.left) + scaled(c.rect.right - c.rect.left)) << c.caption;
    EXPECT_EQ(rect.bottom, scaled(c.rect.top) + scaled(c.rect.bottom - c.rect.top)) << c.caption;
    // Text, never a mnemonic: an & stays an &.
    EXPECT_NE(GetWindowLongW(label, GWL_STYLE) & SS_NOPREFIX, 0) << c.caption;
  }
}

TEST_F(Win32WindowTest, CaptionsTakeJapaneseAndTheFontCanShowIt) {
  const std::string text = "センサー 3 回目 ＆ 受信";
  window_.setCaption(Label::Label2, text);
  EXPECT_EQ(textOf(native_.labelHwnd(Label::Label2)), text);
  const auto font =
      reinterpret_cast<HFONT>(SendMessageW(native_.labelHwnd(Label::Label2), WM_GETFONT, 0, 0));
  ASSERT_NE(font, nullptr);
  HDC dc = GetDC(native_.hwnd());
  const HGDIOBJ before = SelectObject(dc, font);
  // Its Latin texts first: "Label1", "Sensor Value(Hex)", hex digits.
  const std::wstring wide = toWide("センサー受信 Label1 Sensor Value(Hex) 0x0F");
  WORD glyphs[64] = {};
  const DWORD converted = GetGlyphIndicesW(dc, wide.c_str(), static_cast<int>(wide.size()), glyphs,
                                           GGI_MARK_NONEXISTING_GLYPHS);
  TEXTMETRICW metrics{};
  GetTextMetricsW(dc, &metrics);
  SelectObject(dc, before);
  ReleaseDC(native_.hwnd(), dc);
  ASSERT_EQ(converted, wide.size());
  for (std::size_t i = 0; i < wide.size(); ++i) {
    EXPECT_NE(glyphs[i], 0xFFFF) << "no glyph for character " << i;
  }
  // 9 points at the window's DPI.
  EXPECT_EQ(metrics.tmHeight - metrics.tmInternalLeading,
            MulDiv(9, static_cast<int>(native_.dpi()), 72));
}

TEST_F(Win32WindowTest, Timer1TicksOnItsGridWhenPumped) {
  window_.doEvents();
  EXPECT_EQ(form_.ticks, 0) << "not enabled yet";
  window_.setTimer1Enabled(true);
  struct Step {
    std::uint64_t after;
    int ticks;
  };
  // Enabled at 0: the points are 50, 100, 150 ... A late pump does not move
  // them, and points missed while nothing pumped give a single tick.
  const Step steps[] = {{49, 0},  {50, 1},  {51, 1},  {99, 1},  {112, 2}, {149, 2},
                        {150, 3}, {420, 4}, {449, 4}, {450, 5}, {499, 5}, {500, 6}};
  const std::uint64_t start = now_;
  for (const Step& step : steps) {
    now_ = start + step.after;
    // The clock is the test's: the system timer the core set for the next
    // point runs on real time, and would fire at a step it has nothing to do
    // with on a busy machine. The pumps alone raise Timer1 here.
    native_.cancelTimer();
    window_.doEvents();
    EXPECT_EQ(form_.ticks, step.ticks) << "at " << step.after;
  }
  window_.setTimer1Enabled(false);
  now_ += 1000;
  window_.doEvents();
  EXPECT_EQ(form_.ticks, 6);
  // Enabled again, the grid starts from then.
  window_.setTimer1Enabled(true);
  now_ += 49;
  native_.cancelTimer();
  window_.doEvents();
  EXPECT_EQ(form_.ticks, 6);
  now_ += 1;
  native_.cancelTimer();
  window_.doEvents();
  EXPECT_EQ(form_.ticks, 7);
}

TEST_F(Win32WindowTest, ClosingTheWindowRaisesUnloadOnceAtThePump) {
  PostMessageW(native_.hwnd(), WM_CLOSE, 0, 0);
  EXPECT_EQ(form_.unloads, 0) << "only while events are pumped";
  window_.doEvents();
  EXPECT_EQ(form_.unloads, 1);
  EXPECT_FALSE(IsWindowVisible(native_.hwnd()));
  EXPECT_EQ(form_.comms, 0);
}

// A window of the same thread whose every message posts the next one, up to
// kStreamLength: a stream no pump can see the end of.
constexpr UINT kStreamMessage = WM_APP + 40;
constexpr int kStreamLength = 100'000;
int streamHandled = 0;

LRESULT CALLBACK streamProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == kStreamMessage) {
    if (++streamHandled < kStreamLength) {
      PostMessageW(hwnd, kStreamMessage, 0, 0);
    }
    return 0;
  }
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

// A pump dispatches what is waiting and returns, even while each message it
// dispatches brings another: the route's wait goes on to its sleep and its test.
TEST_F(Win32WindowTest, APumpReturnsThoughEveryMessageItDispatchesPostsAnother) {
  WNDCLASSW streamClass{};
  streamClass.lpfnWndProc = streamProc;
  streamClass.hInstance = GetModuleHandleW(nullptr);
  streamClass.lpszClassName = L"route-announcer test stream";
  RegisterClassW(&streamClass);
  const HWND stream = CreateWindowExW(0, streamClass.lpszClassName, L"", 0, 0, 0, 0, 0,
                                      HWND_MESSAGE, nullptr, streamClass.hInstance, nullptr);
  ASSERT_NE(stream, nullptr);
  streamHandled = 0;
  PostMessageW(stream, kStreamMessage, 0, 0);
  window_.doEvents();
  const int inOnePump = streamHandled;
  window_.doEvents();
  DestroyWindow(stream);
  EXPECT_GT(inOnePump, 0);
  EXPECT_LT(inOnePump, kStreamLength) << "the pump followed the stream to its end";
  EXPECT_GT(streamHandled, inOnePump) << "the next pump goes on with it";
}

// The display follows the records and the boxes, titled with what it shows,
// and is painted again only when that changed.
TEST_F(Win32WindowTest, ThePassengerDisplayShowsTheStopAndABoxAndRepaintsOnlyOnChange) {
  Win32Display& display = addDisplay();
  window_.show();
  const auto pump = [&] {
    for (int i = 0; i < 5; ++i) {
      window_.doEvents();
    }
  };
  pump();
  EXPECT_TRUE(IsWindowVisible(display.hwnd()));
  const RouteProgress stop5{5, 10, RoutePhase::WaitingForSensor1, ""};
  window_.showProgress(stop5);
  EXPECT_EQ(display.core().shown(), displayTextFor(stop5));
  EXPECT_EQ(textOf(display.hwnd()), "Passenger display: 5 / 10, Waiting for sensor 1");
  pump();
  const int painted = display.core().paints();
  EXPECT_GT(painted, 0);
  window_.showProgress(stop5);
  pump();
  EXPECT_EQ(display.core().paints(), painted) << "the same record painted again";

  display.core().boxOpened("SVA7", "no answer");
  EXPECT_EQ(display.core().shown(), displayTextForBox(stop5, "SVA7", "no answer"));
  EXPECT_EQ(textOf(display.hwnd()), "Passenger display: 5 / 10, SVA7");
  pump();
  EXPECT_GT(display.core().paints(), painted);
  display.core().boxClosed();
  EXPECT_EQ(display.core().shown(), displayTextFor(stop5));
  // Full screen and back; the route's window is untouched.
  display.toggleFullScreen();
  EXPECT_EQ(GetWindowLongPtrW(display.hwnd(), GWL_STYLE) & WS_CAPTION, 0);
  display.toggleFullScreen();
  EXPECT_NE(GetWindowLongPtrW(display.hwnd(), GWL_STYLE) & WS_CAPTION, 0);
  EXPECT_EQ(textOf(native_.hwnd()), "Form1 of Tavrel");
}

// The demo's keys: 1 and 2 typed on either window press sensors 1 and 2;
// other keys, and no handler, press nothing.
TEST_F(Win32WindowTest, Keys1And2OnEitherWindowGoToTheSensorKeysHandler) {
  addDisplay();
  window_.show();
  window_.doEvents();
  std::string pressed;
  native_.onSensorKeys([&pressed](int sensor) { pressed += std::to_string(sensor); });
  const HWND display = display_->hwnd();
  for (const auto& [hwnd, key] :
       {std::pair{native_.hwnd(), L'1'}, std::pair{display, L'2'}, std::pair{native_.hwnd(), L'3'},
        std::pair{display, L'1'}, std::pair{native_.hwnd(), L'q'}}) {
    PostMessageW(hwnd, WM_CHAR, key, 0);
  }
  EXPECT_EQ(pressed, "") << "only while events are pumped";
  window_.doEvents();
  EXPECT_EQ(pressed, "121");
  EXPECT_EQ(form_.comms, 0);
}

// The form of a box that opens another box over itself from Timer1, on the
// real clock, and looks at both while the inner one is up.
class NestingForm final : public FormEvents {
 public:
  explicit NestingForm(Win32Host& win32) : window_(win32.window), native_(win32.native) {}
  void Form_Load() override {}
  void Form_Unload() override {}
  void MSComm1_OnComm() override {}
  void Timer1_Timer() override {
    ++ticks;
    if (ticks > 200) {
      // Something is wrong: let every box go rather than hang the suite.
      native_.dismissBoxes();
      return;
    }
    HWND top = enabledBox();
    if (top == nullptr) {
      return;
    }
    if (outer == nullptr) {
      outer = top;
      window_.messageBox("inner", "inner");
      // Back in the outer box, which takes input again.
      outerEnabledAfter = IsWindowEnabled(outer) != FALSE;
      PostMessageW(outer, WM_COMMAND, IDOK, 0);
    } else if (inner == nullptr && top != outer) {
      inner = top;
      innerOwner = GetWindow(inner, GW_OWNER);
      outerEnabledUnder = IsWindowEnabled(outer) != FALSE;
      PostMessageW(inner, WM_COMMAND, IDOK, 0);
    }
  }

  static BOOL CALLBACK noteEnabledBox(HWND hwnd, LPARAM found) {
    wchar_t name[16] = {};
    GetClassNameW(hwnd, name, static_cast<int>(std::size(name)));
    if (std::wstring_view(name) == L"#32770" && IsWindowVisible(hwnd) && IsWindowEnabled(hwnd)) {
      *reinterpret_cast<HWND*>(found) = hwnd;
      return FALSE;
    }
    return TRUE;
  }
  static HWND enabledBox() {
    HWND found = nullptr;
    EnumThreadWindows(GetCurrentThreadId(), noteEnabledBox, reinterpret_cast<LPARAM>(&found));
    return found;
  }

  FormHost& window_;
  Win32FormWindow& native_;
  int ticks = 0;
  HWND outer = nullptr;
  HWND inner = nullptr;
  HWND innerOwner = nullptr;
  bool outerEnabledUnder = true;
  bool outerEnabledAfter = false;
};

// A box opened inside another is owned by it, so that only the top box takes
// input: OK on the one below cannot close it, or give Form1 back, while the
// inner one is up.
TEST(Win32Boxes, ABoxOpenedInsideAnotherIsOwnedByIt) {
  Win32Host win32;
  FormHost& window = win32.window;
  Win32FormWindow& native = win32.native;
  NestingForm form(win32);
  ASSERT_FALSE(window.setUp(app::Form1::layout(), form));
  window.show();
  window.setTimer1Enabled(true);
  window.messageBox("outer", "outer");
  window.setTimer1Enabled(false);
  ASSERT_NE(form.outer, nullptr);
  ASSERT_NE(form.inner, nullptr) << "the inner box never came";
  EXPECT_EQ(form.innerOwner, form.outer);
  EXPECT_FALSE(form.outerEnabledUnder);
  EXPECT_TRUE(form.outerEnabledAfter);
  EXPECT_TRUE(IsWindowEnabled(native.hwnd()));
}

// Sensor 1 held at the end of stop 5: the wait passes in two pumps and stop
// 6 is told. Nothing is drawn inside showProgress nor for the passing wait;
// stop 6 is drawn at a pump once it has stood 100 ms on the window's clock.
TEST_F(Win32WindowTest, ThePassengerDisplayDrawsARecordAtAPumpOnceItHasStood) {
  Win32Display& display = addDisplay();
  window_.show();
  const auto pass = [&](std::uint64_t ms) {
    window_.doEvents();
    now_ += ms;
  };
  window_.showProgress({5, 10, RoutePhase::Announcing, "5ban.mp3"});
  for (int i = 0; i < 20; ++i) {
    pass(10);
  }
  ASSERT_EQ(display.core().painted(), display.core().shown());
  const int before = display.core().paints();
  window_.showProgress({5, 10, RoutePhase::WaitingForSensor1, ""});
  EXPECT_EQ(display.core().paints(), before);
  pass(10);
  pass(0);
  const RouteProgress stop6{6, 10, RoutePhase::Announcing, "6ban.mp3"};
  window_.showProgress(stop6);
  EXPECT_EQ(display.core().paints(), before)
      << "drawn inside showProgress or the passing wait drawn";
  pass(99);
  pass(0);
  EXPECT_EQ(display.core().paints(), before);
  pass(1);
  pass(0);
  EXPECT_EQ(display.core().paints(), before + 1);
  EXPECT_EQ(display.core().painted(), displayTextFor(stop6));
}

// Shown beside Form1, the display is as large as Form1's DPI makes it where
// the work area of Form1's monitor has room for it beside or below Form1,
// else shrunk; it lies inside that work area and never over Form1, whose
// size stays as the DPI makes it. (Run at 96, 120, 144 and 192 DPI by
// wine.display_dpi.)
TEST_F(Win32WindowTest, ThePassengerDisplayIsScaledLikeForm1AndLiesBesideItOnItsScreen) {
  Win32Display& display = addDisplay();
  window_.show();
  window_.doEvents();
  RECT client{};
  GetClientRect(display.hwnd(), &client);
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  ASSERT_TRUE(
      GetMonitorInfoW(MonitorFromWindow(native_.hwnd(), MONITOR_DEFAULTTONEAREST), &monitor));
  const SIZE wanted = windowedClientSize(native_.dpi());
  const RECT& work = monitor.rcWork;
  RECT frame{};
  GetWindowRect(display.hwnd(), &frame);
  RECT form{};
  GetWindowRect(native_.hwnd(), &form);
  std::printf("DPI %u, work area %ldx%ld, Form1 (%ld,%ld)-(%ld,%ld), display (%ld,%ld)-(%ld,%ld)\n",
              native_.dpi(), work.right - work.left, work.bottom - work.top, form.left, form.top,
              form.right, form.bottom, frame.left, frame.top, frame.right, frame.bottom);
  EXPECT_GE(frame.left, work.left);
  EXPECT_GE(frame.top, work.top);
  EXPECT_LE(frame.right, work.right);
  EXPECT_LE(frame.bottom, work.bottom);
  RECT overlap{};
  EXPECT_FALSE(IntersectRect(&overlap, &frame, &form)) << "the display lies over Form1";
  const LONG frameWidth = (frame.right - frame.left) - client.right;
  const LONG frameHeight = (frame.bottom - frame.top) - client.bottom;
  const LONG gap = scaled(8);
  const bool roomRight = work.right - form.right - gap >= wanted.cx + frameWidth &&
                         work.bottom - work.top >= wanted.cy + frameHeight;
  const bool roomBelow = work.bottom - form.bottom - gap >= wanted.cy + frameHeight &&
                         work.right - work.left >= wanted.cx + frameWidth;
  if (roomRight || roomBelow) {
    EXPECT_EQ(client.right, wanted.cx);
    EXPECT_EQ(client.bottom, wanted.cy);
  } else {
    EXPECT_GT(client.right, wanted.cx / 4);
  }
  RECT formClient{};
  GetClientRect(native_.hwnd(), &formClient);
  EXPECT_EQ(formClient.right, scaled(416));
  EXPECT_EQ(formClient.bottom, scaled(134));
}

}  // namespace
}  // namespace platform::win32
