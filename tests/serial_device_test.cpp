#include "platform/host/serial_device.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/os/serial_driver.h"

namespace {

TEST(SerialDeviceTest, EnvironmentNamesTheDeviceElseTheUnixDefault) {
  struct Case {
    int port;
    const char* variable;  // nullptr: unset
    std::string expected;
    bool isDefault;
  };
  // Port n falls back to ttyS(n-1), so port 3 gives /dev/ttyS2. An empty variable counts as unset.
  // Naming /dev/ttyS2 explicitly gives the same path but is not reported as the default.
  const Case cases[] = {
      {3, nullptr, "/dev/ttyS2", true},           {3, "", "/dev/ttyS2", true},
      {3, "/dev/ttyUSB0", "/dev/ttyUSB0", false}, {3, "/dev/ttyS2", "/dev/ttyS2", false},
      {1, nullptr, "/dev/ttyS0", true},
  };
  for (const Case& c : cases) {
    const std::string name = "COM" + std::to_string(c.port) + "_DEVICE";
    if (c.variable == nullptr) {
      ::unsetenv(name.c_str());
    } else {
      ::setenv(name.c_str(), c.variable, 1);
    }
    EXPECT_EQ(platform::serialDeviceForPort(c.port), c.expected)
        << name << "=" << (c.variable ? c.variable : "(unset)");
    EXPECT_EQ(platform::serialDeviceIsDefault(c.port), c.isDefault)
        << name << "=" << (c.variable ? c.variable : "(unset)");
    ::unsetenv(name.c_str());
  }
}

TEST(SerialDeviceTest, OnlyTheVariableOfThatPortCounts) {
  ::setenv("COM4_DEVICE", "/dev/ttyACM0", 1);
  ::unsetenv("COM3_DEVICE");
  EXPECT_EQ(platform::serialDeviceForPort(3), "/dev/ttyS2");
  EXPECT_EQ(platform::serialDeviceForPort(4), "/dev/ttyACM0");
  ::unsetenv("COM4_DEVICE");
}

// A name without a folder is opened in the working directory, so that is
// what is shown; where /dev has a device by that name, it was likely meant.
TEST(SerialDeviceTest, ABareNameIsTakenInTheWorkingDirectoryAndDevIsSuggested) {
  char* cwd = ::getcwd(nullptr, 0);
  ASSERT_NE(cwd, nullptr);
  const std::string here = cwd;
  std::free(cwd);
  ::setenv("COM3_DEVICE", "ttyUSB0", 1);
  EXPECT_EQ(platform::serialDevicePathForPort(3), (here == "/" ? "" : here) + "/ttyUSB0");
  ::setenv("COM3_DEVICE", "/dev/ttyACM0", 1);
  EXPECT_EQ(platform::serialDevicePathForPort(3), "/dev/ttyACM0");
  ::unsetenv("COM3_DEVICE");

  struct Case {
    std::string given;
    std::string meant;
  };
  // Only a serial line is suggested: /dev/tty, /dev/console, /dev/ptmx and
  // /dev/null are there, but no board is behind them.
  const Case cases[] = {
      {"null", ""},
      {"tty", ""},
      {"console", ""},
      {"ptmx", ""},
      {"no-such-device-here", ""},
      {"/dev/null", ""},
      {"sub/null", ""},
      {".", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(platform::deviceMeant(c.given), c.meant) << c.given;
  }
  // A pseudo-terminal's far end is a serial line: pts/N has a folder, though.
  EXPECT_EQ(platform::deviceMeant("pts"), "");
  const bool uart = platform::driver::deviceFile("/dev/ttyS0").kind ==
                    platform::driver::DeviceFile::Kind::SerialTerminal;
  EXPECT_EQ(platform::deviceMeant("ttyS0"), uart ? "/dev/ttyS0" : "");
}

// Windows' slips: the same names, wherever the rule is run, give the same port.
TEST(SerialDeviceTest, TheSlipsOfAWindowsPortNameAreTheirPort) {
  struct Case {
    const char* given;
    const char* meant;
  };
  // An empty answer means either that the name is already right or that it is no port's. Numbers
  // run from 1 to 256. A space is forgiven around the name and after "COM", but not between
  // digits.
  const Case cases[] = {
      {"10", "COM10"},
      {"COM10:", "COM10"},
      {" COM10 ", "COM10"},
      {"com10", "COM10"},
      {"\tCOM10\t", "COM10"},
      {"COM 10", "COM10"},
      {"3", "COM3"},
      {"Com3:", "COM3"},
      {"\\\\.\\com12", "COM12"},
      {"COM010", "COM10"},
      {"256", "COM256"},
      // Right as they are.
      {"COM10", ""},
      {"\\\\.\\COM10", ""},
      {"COM3", ""},
      // No port's.
      {"", ""},
      {"0", ""},
      {"COM0", ""},
      {"257", ""},
      {"COM", ""},
      {"COM1a", ""},
      {"CNCA0", ""},
      {"/dev/ttyUSB0", ""},
      {"ttyS2", ""},
      {"LPT1", ""},
      {"1 0", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(platform::comPortMeant(c.given), c.meant) << "\"" << c.given << "\"";
  }
}

}  // namespace
