#include "platform/os/windows/serial_ports.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/drivers/win32/win32_port.h"
#include "platform/host/ms_comm.h"

namespace platform::win32 {
namespace {

class PortVariable : public ::testing::Test {
 protected:
  void TearDown() override { _wputenv_s(L"COM3_DEVICE", L""); }
};

TEST_F(PortVariable, Com3DeviceNamesThePortElseItIsCom3) {
  _wputenv_s(L"COM3_DEVICE", L"");
  EXPECT_EQ(serialPortName(3), L"COM3");
  EXPECT_EQ(serialPortName(12), L"COM12");
  _wputenv_s(L"COM3_DEVICE", L"COM7");
  EXPECT_EQ(serialPortName(3), L"COM7");
  EXPECT_EQ(serialPortName(4), L"COM4");
}

// The slips a user makes in COM3_DEVICE, as the open that fails reports them:
// the port that was meant and the settings that make it so, as on Linux.
TEST_F(PortVariable, AnOpenOfASlipNamesThePortThatWasMeant) {
  struct Case {
    const wchar_t* given;
    const char* device;
    const char* meant;
  };
  const Case cases[] = {
      {L"10", "\"10\"", "COM10"},
      {L"COM10:", "\"COM10:\"", "COM10"},
      {L" COM10 ", "\" COM10 \"", "COM10"},
      {L"com250:", "\"com250:\"", "COM250"},
      {L"\\\\.\\COM250:", "\"\\\\.\\COM250:\"", "COM250"},
  };
  for (const Case& c : cases) {
    _wputenv_s(L"COM3_DEVICE", c.given);
    Win32Port port;
    MSComm serial(port);
    std::string report;
    serial.onFailure([&](const SerialFailure& failure) { report = failure.report; });
    serial.setCommPort(3);
    serial.setSettings("38400,n,8,1");
    serial.setPortOpen(true);
    ASSERT_FALSE(serial.portOpen()) << c.device;
    const std::string meant = c.meant;
    const std::vector<std::string> parts = {
        "Cannot open serial port COM3: " + std::string(c.device) +
            " does not exist; did you mean \"" + meant + "\"?\n",
        "A port's name is COM and its number, with nothing before or after them: set "
        "COM3_DEVICE=" +
            meant + ".",
        "Port Settings → Advanced → COM Port Number, choose COM3", "setx COM3_DEVICE " + meant};
    for (const std::string& part : parts) {
      EXPECT_NE(report.find(part), std::string::npos) << part << " in\n" << report;
    }
  }
  // A name that is right as it is, of a port that is not there, is only missing.
  _wputenv_s(L"COM3_DEVICE", L"COM250");
  Win32Port port;
  MSComm serial(port);
  std::string report;
  serial.onFailure([&](const SerialFailure& failure) { report = failure.report; });
  serial.setCommPort(3);
  serial.setPortOpen(true);
  EXPECT_NE(report.find("\"COM250\" does not exist.\n"), std::string::npos) << report;
  EXPECT_EQ(report.find("did you mean"), std::string::npos) << report;
}

TEST(DevicePath, ABareNameGetsTheDevicePrefixAndAPathStaysAsItIs) {
  const std::pair<const wchar_t*, const wchar_t*> cases[] = {
      {L"COM3", L"\\\\.\\COM3"},          {L"COM12", L"\\\\.\\COM12"},
      {L"\\\\.\\COM12", L"\\\\.\\COM12"}, {L"\\\\?\\COM5", L"\\\\?\\COM5"},
      {L"CNCA0", L"\\\\.\\CNCA0"},
  };
  for (const auto& [name, path] : cases) {
    EXPECT_EQ(devicePath(name), path);
  }
}

TEST(PortList, PortsAreInTheOrderOfTheirNumbers) {
  std::vector<std::wstring> names = {L"COM10", L"CNCA0", L"COM3", L"COM1", L"COM256", L"COM2"};
  sortPortNames(names);
  EXPECT_EQ(names,
            (std::vector<std::wstring>{L"CNCA0", L"COM1", L"COM2", L"COM3", L"COM10", L"COM256"}));
  std::vector<std::wstring> unnumbered = {L"COM3", L"MODEM", L"COM1"};
  sortPortNames(unnumbered);
  EXPECT_EQ(unnumbered, (std::vector<std::wstring>{L"COM1", L"COM3", L"MODEM"}));
}

// A key of the test's own stands in for SERIALCOMM, which only the system writes.
TEST(PortList, TheNamesOfAKeysStringValuesSortedAndOnce) {
  const std::wstring subkey =
      L"Software\\route-announcer-tests\\SERIALCOMM-" + std::to_wstring(GetCurrentProcessId());
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, subkey.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                            nullptr, &key, nullptr),
            ERROR_SUCCESS);
  const auto setString = [&](const wchar_t* name, const wchar_t* value) {
    RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value),
                   static_cast<DWORD>((wcslen(value) + 1) * sizeof(wchar_t)));
  };
  setString(L"\\Device\\Serial0", L"COM1");
  setString(L"\\Device\\VCP0", L"COM10");
  setString(L"\\Device\\Serial2", L"COM3");
  setString(L"\\Device\\Other", L"COM3");
  const DWORD number = 7;
  RegSetValueExW(key, L"\\Device\\NotAName", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number),
                 sizeof number);
  RegCloseKey(key);

  const std::vector<std::wstring> ports = serialPortsIn(HKEY_CURRENT_USER, subkey.c_str());
  RegDeleteKeyW(HKEY_CURRENT_USER, subkey.c_str());
  EXPECT_EQ(ports, (std::vector<std::wstring>{L"COM1", L"COM3", L"COM10"}));
  EXPECT_TRUE(serialPortsIn(HKEY_CURRENT_USER, subkey.c_str()).empty());
}

TEST_F(PortVariable, AMissingPortIsReportedWithThePortsThatExist) {
  _wputenv_s(L"COM3_DEVICE", L"COM250");
  Win32Port driver;
  MSComm control(driver);
  std::vector<SerialFailure> failures;
  control.onFailure([&](const SerialFailure& failure) { failures.push_back(failure); });
  control.setCommPort(3);
  control.setSettings("38400,n,8,1");
  control.setPortOpen(true);
  EXPECT_FALSE(control.portOpen());
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_EQ(failures[0].kind, SerialFailure::Kind::OpenFailed);
  const std::string& report = failures[0].report;
  EXPECT_EQ(report.rfind("Cannot open serial port COM3: \"COM250\" does not exist.\n", 0), 0u)
      << report;
  // Whatever the system lists, each of its ports is named.
  for (const std::wstring& port : existingSerialPorts()) {
    // Put together piece by piece: GCC 12 at -O2 warns (-Wrestrict) on a literal + string&&.
    std::string quoted(1, '"');
    quoted.append(port.begin(), port.end());
    quoted += '"';
    EXPECT_NE(report.find(quoted), std::string::npos) << report;
  }
  // A closed port takes nothing and gives nothing.
  control.output("PLAY x\r\n");
  EXPECT_EQ(control.input(), "");
  EXPECT_EQ(control.inBufferCount(), 0);
  control.noticeArrivals();
  EXPECT_EQ(control.notificationsQueued(), 0);
}

}  // namespace
}  // namespace platform::win32
