// What the Win32 port driver tells the comm driver and hands over of what it
// says, with the comm calls stood in for: a driver that refuses the queue
// sizes or hands out equal XON and XOFF characters, line-error bits.
#include "platform/drivers/win32/win32_port.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>
#include <vector>

#include "app/form1.h"
#include "platform/api/serial_control.h"
#include "platform/drivers/win32/win32_form_window.h"
#include "platform/host/form_host.h"
#include "platform/host/ms_comm.h"

namespace platform::win32 {
namespace {

// What the stand-in driver does and what it was given; one test at a time.
struct FakeDriver {
  bool setupCommFails = false;
  bool setCommStateFails = false;
  bool purgeFails = false;
  DWORD errorBits = 0;
  DWORD waiting = 0;
  DCB given{};
  COMMTIMEOUTS timeouts{};
  bool setupCalled = false;
};
FakeDriver fake;

BOOL WINAPI fakeGetCommState(HANDLE, LPDCB dcb) {
  // What some USB-serial drivers hand out: no XON and XOFF characters.
  *dcb = DCB{};
  dcb->DCBlength = sizeof(DCB);
  dcb->fOutxCtsFlow = TRUE;
  dcb->fRtsControl = RTS_CONTROL_HANDSHAKE;
  dcb->fOutX = TRUE;
  dcb->fInX = TRUE;
  return TRUE;
}
BOOL WINAPI fakeSetCommState(HANDLE, LPDCB dcb) {
  fake.given = *dcb;
  if (fake.setCommStateFails || dcb->XonChar == dcb->XoffChar) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return TRUE;
}
BOOL WINAPI fakeSetupComm(HANDLE, DWORD, DWORD) {
  fake.setupCalled = true;
  if (fake.setupCommFails) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return TRUE;
}
BOOL WINAPI fakeSetCommTimeouts(HANDLE, LPCOMMTIMEOUTS timeouts) {
  fake.timeouts = *timeouts;
  return TRUE;
}
BOOL WINAPI fakePurgeComm(HANDLE, DWORD) {
  if (fake.purgeFails) {
    SetLastError(ERROR_GEN_FAILURE);
    return FALSE;
  }
  return TRUE;
}
BOOL WINAPI fakeClearCommError(HANDLE, LPDWORD errors, LPCOMSTAT status) {
  *errors = std::exchange(fake.errorBits, 0);
  if (status != nullptr) {
    *status = COMSTAT{};
    status->cbInQue = fake.waiting;
  }
  return TRUE;
}

CommCalls fakeCalls() {
  return CommCalls{fakeGetCommState,    fakeSetCommState, fakeSetupComm,
                   fakeSetCommTimeouts, fakePurgeComm,    fakeClearCommError};
}

class Win32PortTest : public ::testing::Test {
 protected:
  void SetUp() override { fake = FakeDriver{}; }
  const LineSettings settings{38400, Parity::None, 8, StopBits::One};
};

struct OpenCase {
  const char* name;
  bool setupCommFails;
  bool setCommStateFails;
  bool purgeFails;
  bool opens;
};

TEST_F(Win32PortTest, OnlyTheQueueSizesMayBeRefused) {
  const OpenCase cases[] = {
      {"all taken", false, false, false, true},
      {"queue sizes refused", true, false, false, true},
      {"line settings refused", false, true, false, false},
      {"queues not emptied", false, false, true, false},
  };
  for (const OpenCase& c : cases) {
    SCOPED_TRACE(c.name);
    fake = FakeDriver{};
    fake.setupCommFails = c.setupCommFails;
    fake.setCommStateFails = c.setCommStateFails;
    fake.purgeFails = c.purgeFails;
    const DWORD error = configureLine(INVALID_HANDLE_VALUE, settings, fakeCalls());
    EXPECT_EQ(error == ERROR_SUCCESS, c.opens) << "error " << error;
    if (!c.opens) {
      EXPECT_NE(error, static_cast<DWORD>(ERROR_SUCCESS));
    }
  }
}

// What the line is told, whatever the driver held: no flow control of any
// kind, distinct XON and XOFF, bytes as they are, reads that return at once
// and writes that give up.
TEST_F(Win32PortTest, TheLineIsToldNoFlowControlAndBoundedWrites) {
  DCB set{};
  ASSERT_EQ(configureLine(INVALID_HANDLE_VALUE, settings, fakeCalls(), &set),
            static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_EQ(set.BaudRate, 38400u);
  EXPECT_EQ(set.ByteSize, 8);
  EXPECT_EQ(set.Parity, NOPARITY);
  EXPECT_EQ(set.StopBits, ONESTOPBIT);
  EXPECT_FALSE(set.fOutxCtsFlow);
  EXPECT_FALSE(set.fOutxDsrFlow);
  EXPECT_FALSE(set.fDsrSensitivity);
  EXPECT_FALSE(set.fOutX);
  EXPECT_FALSE(set.fInX);
  EXPECT_EQ(set.fRtsControl, static_cast<DWORD>(RTS_CONTROL_ENABLE));
  EXPECT_EQ(set.fDtrControl, static_cast<DWORD>(DTR_CONTROL_ENABLE));
  EXPECT_NE(set.XonChar, set.XoffChar);
  EXPECT_TRUE(set.fBinary);
  EXPECT_EQ(fake.timeouts.ReadIntervalTimeout, MAXDWORD);
  EXPECT_EQ(fake.timeouts.ReadTotalTimeoutConstant, 0u);
  EXPECT_EQ(fake.timeouts.WriteTotalTimeoutConstant, kWriteTimeoutMs);
  EXPECT_EQ(fake.timeouts.WriteTotalTimeoutMultiplier, kWriteTimeoutPerByteMs);
  EXPECT_TRUE(fake.setupCalled);
}

// An open port's look hands over the CE_* bits as line-error codes, each look
// what came since the one before (the first: since the open, so errors the
// driver held from before are not this line's), and the bytes the driver holds.
TEST_F(Win32PortTest, ALookHandsOverTheLineErrorBitsSinceTheOpenAndTheBytesWaiting) {
  // The null device stands in for the port; the comm calls are the fake's.
  _wputenv_s(L"COM3_DEVICE", L"NUL");
  Win32Port port(fakeCalls());
  fake.errorBits = CE_OVERRUN | CE_RXOVER;
  ASSERT_FALSE(port.open(3, settings));
  // The driver adds to what it holds until asked.
  fake.errorBits |= CE_FRAME | CE_BREAK | CE_RXPARITY;
  fake.waiting = 7;
  PortDriver::Look look = port.look();
  EXPECT_EQ(look.lineErrors,
            (std::vector<int>{comm_event::kBreak, comm_event::kFrame, comm_event::kRxParity}));
  EXPECT_EQ(look.waiting, 7u);
  EXPECT_FALSE(look.lost);
  look = port.look();
  EXPECT_TRUE(look.lineErrors.empty());
  port.close();
  _wputenv_s(L"COM3_DEVICE", L"");
}

// What a box's form sees: line events while the box is open, each of which
// dismisses it.
class BoxForm final : public FormEvents {
 public:
  BoxForm(MSComm& comm, Win32FormWindow& window) : comm_(comm), window_(window) {}
  void Form_Load() override {}
  void Form_Unload() override {}
  void MSComm1_OnComm() override {
    codes.push_back(comm_.commEvent());
    window_.dismissBoxes();
  }
  void Timer1_Timer() override {}
  MSComm& comm_;
  Win32FormWindow& window_;
  std::vector<int> codes;
};

BOOL CALLBACK pressOk(HWND hwnd, LPARAM) {
  PostMessageW(hwnd, WM_COMMAND, IDOK, 0);
  return TRUE;
}

// Presses OK on every box of this thread after a deadline, unless let off
// first: a box that nothing else reaches fails its test instead of hanging it.
class BoxDeadline {
 public:
  explicit BoxDeadline(DWORD ms)
      : thread_(GetCurrentThreadId()), stop_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
    watcher_ = std::thread([this, ms] {
      if (WaitForSingleObject(stop_, ms) == WAIT_TIMEOUT) {
        passed = true;
        EnumThreadWindows(thread_, pressOk, 0);
      }
    });
  }
  ~BoxDeadline() {
    SetEvent(stop_);
    watcher_.join();
    CloseHandle(stop_);
  }
  std::atomic<bool> passed{false};

 private:
  DWORD thread_;
  HANDLE stop_;
  std::thread watcher_;
};

// The polled port is looked at while a box is open, and what it finds is
// raised inside the box from the window's own loop.
TEST_F(Win32PortTest, AnOpenBoxRaisesWhatThePolledPortFinds) {
  _wputenv_s(L"COM3_DEVICE", L"NUL");
  Win32Port port(fakeCalls());
  MSComm comm(port);
  Win32FormWindow native;
  FormHost host(native, comm);
  BoxForm form(comm, native);
  ASSERT_FALSE(host.setUp(app::Form1::layout(), form));
  comm.setCommPort(3);
  comm.setPortOpen(true);
  ASSERT_TRUE(comm.portOpen());
  fake.errorBits = CE_FRAME;
  bool late = false;
  {
    BoxDeadline deadline(5'000);
    host.messageBox("waiting for the line");
    late = deadline.passed;
  }
  EXPECT_EQ(form.codes, (std::vector<int>{comm_event::kFrame}));
  EXPECT_FALSE(late) << "the box was let go by the deadline, not by the line";
  comm.setPortOpen(false);
  _wputenv_s(L"COM3_DEVICE", L"");
}

}  // namespace
}  // namespace platform::win32
