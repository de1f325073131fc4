#include "platform/drivers/win32/comm_errors.h"

#include <gtest/gtest.h>

#include <optional>
#include <string_view>
#include <vector>

#include "platform/host/port_report.h"
#include "platform/os/windows/port_advice.h"

namespace platform::win32 {
namespace {

using namespace comm_event;

struct ErrorBitsCase {
  DWORD errors;
  std::vector<int> codes;
};

TEST(CommErrors, EachBitGivesItsCodeInTheTablesOrder) {
  const ErrorBitsCase cases[] = {
      {0, {}},
      {CE_BREAK, {kBreak}},
      {CE_FRAME, {kFrame}},
      {CE_OVERRUN, {kOverrun}},
      {CE_RXOVER, {kRxOver}},
      {CE_RXPARITY, {kRxParity}},
      {CE_TXFULL, {kTxFull}},
      {CE_MODE, {kDcb}},
      // Several at once come in one fixed order, whatever their bit values.
      {CE_RXPARITY | CE_BREAK | CE_OVERRUN, {kBreak, kOverrun, kRxParity}},
      {CE_MODE | CE_TXFULL | CE_RXOVER | CE_FRAME, {kFrame, kRxOver, kTxFull, kDcb}},
      // Parallel-port bits have no line event.
      {CE_PTO | CE_IOE | CE_DNS | CE_OOP, {}},
      {CE_IOE | CE_FRAME, {kFrame}},
  };
  for (const ErrorBitsCase& c : cases) {
    EXPECT_EQ(lineErrorEvents(c.errors), c.codes) << "errors 0x" << std::hex << c.errors;
  }
}

TEST(CommErrors, EveryBitOfTheTableIsOneBitAndEveryCodeALineError) {
  DWORD seen = 0;
  for (const CommErrorBit& entry : kCommErrorBits) {
    EXPECT_EQ(entry.bit & (entry.bit - 1), 0u) << entry.code;
    EXPECT_EQ(seen & entry.bit, 0u) << entry.code;
    seen |= entry.bit;
    EXPECT_GT(entry.code, 1000) << entry.code;
  }
}

TEST(CommErrors, ADeviceThatIsGoneIsALostLineAndNothingElseIs) {
  for (const DWORD gone : {ERROR_NOT_READY, ERROR_ACCESS_DENIED, ERROR_GEN_FAILURE,
                           ERROR_DEVICE_NOT_CONNECTED, ERROR_BAD_COMMAND, ERROR_INVALID_HANDLE}) {
    EXPECT_TRUE(meansLineLost(gone)) << gone;
  }
  for (const DWORD other : {DWORD{ERROR_SUCCESS}, DWORD{ERROR_IO_PENDING},
                            DWORD{ERROR_INVALID_PARAMETER}, DWORD{ERROR_SEM_TIMEOUT}}) {
    EXPECT_FALSE(meansLineLost(other)) << other;
  }
}

// The settings string as the serial control takes it: parsed, then applied;
// false, and dcb untouched, when it is no settings string.
bool applySettingsText(std::string_view text, DCB& dcb) {
  const std::optional<LineSettings> settings = parseLineSettings(text);
  if (settings) {
    applyLineSettings(*settings, dcb);
  }
  return settings.has_value();
}

TEST(LineSettings, TheBoardsSettingsGiveEightDataBitsNoParityOneStopAndNoFlowControl) {
  DCB dcb{};
  dcb.fOutxCtsFlow = TRUE;
  dcb.fOutX = TRUE;
  dcb.fInX = TRUE;
  dcb.fAbortOnError = TRUE;
  dcb.fDtrControl = DTR_CONTROL_HANDSHAKE;
  dcb.fRtsControl = RTS_CONTROL_HANDSHAKE;
  ASSERT_TRUE(applySettingsText("38400,n,8,1", dcb));
  EXPECT_EQ(dcb.BaudRate, 38400u);
  EXPECT_EQ(dcb.Parity, NOPARITY);
  EXPECT_FALSE(dcb.fParity);
  EXPECT_EQ(dcb.ByteSize, 8);
  EXPECT_EQ(dcb.StopBits, ONESTOPBIT);
  EXPECT_TRUE(dcb.fBinary);
  EXPECT_FALSE(dcb.fOutxCtsFlow);
  EXPECT_FALSE(dcb.fOutxDsrFlow);
  EXPECT_FALSE(dcb.fOutX);
  EXPECT_FALSE(dcb.fInX);
  EXPECT_FALSE(dcb.fNull);
  EXPECT_FALSE(dcb.fAbortOnError);
  EXPECT_EQ(dcb.fDtrControl, DTR_CONTROL_ENABLE);
  EXPECT_EQ(dcb.fRtsControl, RTS_CONTROL_ENABLE);
}

TEST(LineSettings, OtherSettingsAndTextsThatAreNoSettings) {
  struct Case {
    const char* text;
    bool valid;
    DWORD baud;
    BYTE parity;
    BYTE data;
    BYTE stop;
  };
  const Case cases[] = {
      {"9600,E,7,2", true, 9600, EVENPARITY, 7, TWOSTOPBITS},
      {"1200,o,5,1.5", true, 1200, ODDPARITY, 5, ONE5STOPBITS},
      {"115200,m,6,1", true, 115200, MARKPARITY, 6, ONESTOPBIT},
      {"300,s,8,1", true, 300, SPACEPARITY, 8, ONESTOPBIT},
      {"", false, 0, 0, 0, 0},
      {"38400,n,8", false, 0, 0, 0, 0},
      {"38400,n,8,1,", false, 0, 0, 0, 0},
      {"0,n,8,1", false, 0, 0, 0, 0},
      {"-1,n,8,1", false, 0, 0, 0, 0},
      {"38400,x,8,1", false, 0, 0, 0, 0},
      {"38400,n,9,1", false, 0, 0, 0, 0},
      {"38400,n,4,1", false, 0, 0, 0, 0},
      {"38400,n,8,3", false, 0, 0, 0, 0},
      {"38400,,8,1", false, 0, 0, 0, 0},
      {" 38400,n,8,1", false, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    DCB dcb{};
    dcb.BaudRate = 4711;
    ASSERT_EQ(applySettingsText(c.text, dcb), c.valid) << c.text;
    if (c.valid) {
      EXPECT_EQ(dcb.BaudRate, c.baud) << c.text;
      EXPECT_EQ(dcb.Parity, c.parity) << c.text;
      EXPECT_EQ(dcb.fParity, c.parity != NOPARITY) << c.text;
      EXPECT_EQ(dcb.ByteSize, c.data) << c.text;
      EXPECT_EQ(dcb.StopBits, c.stop) << c.text;
    } else {
      EXPECT_EQ(dcb.BaudRate, 4711u) << c.text;
    }
  }
}

// The shared report of each error CreateFileW gives for a comm port, with the
// advice only Windows needs and nothing of another system's.
TEST(PortReport, WhyAnOpenFailedAndWhatToDo) {
  struct Case {
    DWORD error;
    PortProblem problem;
    std::vector<const char*> says;
  };
  const Case cases[] = {
      {ERROR_FILE_NOT_FOUND,
       PortProblem::Missing,
       {"Cannot open serial port COM3: \"COM3\" does not exist.\n"
        "Serial ports on this computer: \"COM1\", \"COM4\".\n",
        "Device Manager", "\"Ports (COM & LPT)\"",
        "Device Manager, under \"Ports (COM & LPT)\", open the adapter's Properties → Port "
        "Settings → Advanced → COM Port Number, choose COM3",
        "setx COM3_DEVICE COM1 in cmd, then start route-announcer again from the Start menu",
        "Start menu → \"Route Announcer demo (no board)\""}},
      {ERROR_PATH_NOT_FOUND, PortProblem::Missing, {"\"COM3\" does not exist"}},
      // Windows refuses a port another program has open with ERROR_ACCESS_DENIED.
      {ERROR_ACCESS_DENIED,
       PortProblem::InUse,
       {"Cannot open serial port COM3: \"COM3\" is in use by another program.\n"
        "Close the program that holds it and start again.",
        "one program at a time has a serial port"}},
      {ERROR_SHARING_VIOLATION, PortProblem::InUse, {"in use by another program"}},
      {ERROR_BUSY, PortProblem::InUse, {"in use by another program"}},
      {ERROR_INVALID_FUNCTION, PortProblem::NotASerialPort, {"no serial port answers behind it"}},
      {ERROR_GEN_FAILURE, PortProblem::NotASerialPort, {"(error 31)", "Device Manager"}},
      {ERROR_INVALID_PARAMETER, PortProblem::Other, {"\"COM3\": ", "(error 87)"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(portProblemOf(c.error), c.problem) << c.error;
    OpenFailure failure = describeOpenFailure(3, L"COM3", c.error);
    EXPECT_EQ(failure.portSays, c.problem);
    EXPECT_EQ(failure.device, "COM3");
    failure.existingPorts = {"COM1", "COM4"};
    const std::string report = openFailureReport(failure);
    EXPECT_EQ(report.rfind("Cannot open serial port COM3: ", 0), 0u) << report;
    for (const char* part : c.says) {
      EXPECT_NE(report.find(part), std::string::npos) << part << " in\n" << report;
    }
    // set and $env: last for one console: no advice for them.
    for (const char* unix : {"dialout", "udev", "/dev/", "sudo", "set COM3_DEVICE=", "$env:",
                             "COM3_DEVICE=", "ModemManager", "working directory"}) {
      EXPECT_EQ(report.find(unix), std::string::npos) << unix << " in\n" << report;
    }
    // One remedy, each of its ways once.
    for (const char* once : {"setx", "Device Manager", "Route Announcer demo", "start again"}) {
      const std::size_t at = report.find(once);
      EXPECT_TRUE(at == std::string::npos || report.find(once, at + 1) == std::string::npos)
          << once << " twice in\n"
          << report;
    }
  }
}

TEST(PortReport, NoPortsAtAllAndALostLine) {
  OpenFailure failure = describeOpenFailure(3, L"\\\\.\\COM12", ERROR_FILE_NOT_FOUND);
  failure.existingPorts.clear();
  const std::string report = openFailureReport(failure);
  EXPECT_NE(report.find("\"\\\\.\\COM12\" does not exist.\nNo serial ports were found"),
            std::string::npos)
      << report;
  EXPECT_NE(report.find("setx COM3_DEVICE COM4 in cmd"), std::string::npos) << report;
  EXPECT_NE(report.find("Start menu → \"Route Announcer demo (no board)\""), std::string::npos)
      << report;
  for (const char* never : {"COM3_DEVICE=", "/dev/", "Connect the board"}) {
    EXPECT_EQ(report.find(never), std::string::npos) << never << " in\n" << report;
  }
  EXPECT_EQ(report.find("setx"), report.rfind("setx")) << report;
  // A slip in the port's name: its right name, and no demo for one who has a board.
  OpenFailure slip = describeOpenFailure(3, L"com10:", ERROR_FILE_NOT_FOUND);
  const std::string slipReport = openFailureReport(slip);
  EXPECT_NE(
      slipReport.find("does not exist; did you mean \"COM10\"?\nA port's name is COM and "
                      "its number, with nothing before or after them: set COM3_DEVICE=COM10."),
      std::string::npos)
      << slipReport;
  EXPECT_EQ(slipReport.find("setx"), slipReport.rfind("setx")) << slipReport;
  EXPECT_EQ(slipReport.find("Route Announcer demo"), std::string::npos) << slipReport;
  const std::string lost = lineLostReport(3, "COM7");
  EXPECT_EQ(lost.rfind("The line to the board on serial port COM3 (\"COM7\") was lost", 0), 0u)
      << lost;
  EXPECT_EQ(lost.find("dialout"), std::string::npos) << lost;
}

}  // namespace
}  // namespace platform::win32
