/*
 * Feeds made-up open failures to openFailureReport and checks the text that comes back; no port is
 * opened. Each table row sets the Qt error, the errno of the access check, the owning group and
 * the list of ports, while the loop fills in the same port number, device and system message for
 * every row. A row then lists fragments the report must contain and fragments it must not, so the
 * exact wording between them is left free.
 */
#include "platform/qt/port_report.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace {

using platform::qt::OpenFailure;
using platform::qt::openFailureReport;
using P = QSerialPort;

TEST(OpenFailureReportTest, NamesTheDeviceTheReasonAndTheRemedy) {
  struct Case {
    const char* name;
    P::SerialPortError error;
    // Splits one Qt error into two reasons: PermissionError with EACCES must read "permission
    // denied", and with 0 "in use by another program".
    int accessErrno;
    std::string group;
    std::vector<std::string> ports;
    std::vector<std::string> says;
    // Catches a report that mixes reasons or remedies, such as dialout advice when the group is
    // uucp.
    std::vector<std::string> neverSays;
  };
  const Case cases[] = {
      {"missing, others exist",
       P::DeviceNotFoundError,
       ENOENT,
       "",
       {"/dev/ttyUSB0", "/dev/ttyS0"},
       {"COM3", "/dev/ttyS2 does not exist",
        "Serial ports on this computer: /dev/ttyUSB0, /dev/ttyS0.", "COM3_DEVICE=/dev/ttyUSB0"},
       {"No serial ports", "permission", "in use"}},
      {"missing, none exist",
       P::DeviceNotFoundError,
       ENOENT,
       "",
       {},
       {"/dev/ttyS2 does not exist", "No serial ports were found", "COM3_DEVICE="},
       {"Serial ports on this computer"}},
      {"node without hardware",
       P::ResourceError,
       0,
       "dialout",
       {"/dev/ttyUSB0"},
       {"/dev/ttyS2 exists but no serial port answers", "Input/output error",
        "COM3_DEVICE=/dev/ttyUSB0"},
       {"does not exist"}},
      {"permission denied",
       P::PermissionError,
       EACCES,
       "dialout",
       {"/dev/ttyS2"},
       {"permission denied on /dev/ttyS2", "group dialout",
        "Add your user to the dialout group and log in again", "usermod -aG dialout"},
       {"in use", "ModemManager"}},
      {"permission denied, other group",
       P::PermissionError,
       EACCES,
       "uucp",
       {},
       {"permission denied on /dev/ttyS2", "group uucp", "usermod -aG uucp"},
       {"dialout"}},
      {"held by another program",
       P::PermissionError,
       0,
       "dialout",
       {"/dev/ttyS2"},
       {"/dev/ttyS2 is in use by another program", "ModemManager", "brltty"},
       {"permission denied", "usermod"}},
      {"anything else",
       P::UnsupportedOperationError,
       0,
       "",
       {},
       {"Cannot open serial port COM3", "/dev/ttyS2", "Input/output error"},
       {"does not exist", "in use", "permission"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OpenFailure failure;
    failure.commPort = 3;
    failure.device = "/dev/ttyS2";
    failure.error = c.error;
    failure.accessErrno = c.accessErrno;
    failure.ownerGroup = c.group;
    // Set for every row, but only the ResourceError and UnsupportedOperationError rows require it
    // in the report.
    failure.systemMessage = "Input/output error";
    failure.existingPorts = c.ports;
    const std::string report = openFailureReport(failure);
    for (const std::string& text : c.says) {
      // EXPECT lets the loop go on, so one run shows every fragment a row lacks.
      EXPECT_NE(report.find(text), std::string::npos) << "missing: " << text << "\n" << report;
    }
    for (const std::string& text : c.neverSays) {
      EXPECT_EQ(report.find(text), std::string::npos) << "unwanted: " << text << "\n" << report;
    }
  }
}

}  // namespace
