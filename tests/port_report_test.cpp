#include "platform/host/port_report.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>

#include "common/text.h"
#include "platform/os/linux/lock_file.h"

namespace {

using platform::OpenFailure;
using platform::openFailureReport;
using platform::driver::DeviceFile;
using platform::driver::Holder;
using platform::driver::UserInGroup;
using P = platform::PortProblem;

constexpr std::uint32_t kUser = 1000;

DeviceFile fileOf(std::uint32_t uid, const char* owner, std::uint32_t gid, const char* group,
                  std::uint32_t mode) {
  return DeviceFile{
      true, uid, gid, mode, owner, group, "ttyS2", {}, DeviceFile::Kind::SerialTerminal};
}
const DeviceFile kDialout0660 = fileOf(0, "root", 20, "dialout", 0660);

TEST(OpenFailureReportTest, NamesTheDeviceTheReasonAndTheRemedy) {
  struct Case {
    const char* name;
    P error;
    int accessErrno;
    DeviceFile file;
    UserInGroup user;
    std::vector<Holder> holders;
    std::vector<std::string> ports;
    std::vector<std::string> says;
    std::vector<std::string> neverSays;
  };
  const UserInGroup outside{kUser, "ann", false, false};
  const Case cases[] = {
      {"missing, others exist",
       P::Missing,
       ENOENT,
       {},
       outside,
       {},
       {"/dev/ttyUSB0", "/dev/ttyS0"},
       {"COM3", "\"/dev/ttyS2\" does not exist",
        "Serial ports on this computer: \"/dev/ttyUSB0\", \"/dev/ttyS0\".",
        "COM3_DEVICE=/dev/ttyUSB0"},
       {"No serial ports", "permission", "in use"}},
      {"missing, none exist",
       P::Missing,
       ENOENT,
       {},
       outside,
       {},
       {},
       {"\"/dev/ttyS2\" does not exist", "No serial ports were found", "COM3_DEVICE="},
       {"Serial ports on this computer"}},
      {"node without hardware",
       P::NotASerialPort,
       0,
       kDialout0660,
       outside,
       {},
       {"/dev/ttyUSB0"},
       {"\"/dev/ttyS2\" exists but no serial port answers", "Input/output error",
        "COM3_DEVICE=/dev/ttyUSB0"},
       {"does not exist"}},
      {"group may use it, user not in it",
       P::InUse,
       EACCES,
       kDialout0660,
       outside,
       {},
       {"/dev/ttyS2"},
       {"permission denied on \"/dev/ttyS2\"", "root:dialout with mode 0660",
        "Add your user to the dialout group and log in again", "sudo usermod -aG dialout $USER"},
       {"in use", "ModemManager", "udev"}},
      {"another group",
       P::InUse,
       EACCES,
       fileOf(0, "root", 14, "uucp", 0660),
       outside,
       {},
       {},
       {"permission denied on \"/dev/ttyS2\"", "group uucp", "usermod -aG uucp"},
       {"dialout", "udev"}},
      {"added to the group after this session began",
       P::InUse,
       EACCES,
       kDialout0660,
       {kUser, "ann", false, true},
       {},
       {},
       {"is in the group dialout", "log out and in again", "newgrp dialout"},
       {"usermod", "udev"}},
      {"root:root 0600: the group would not help",
       P::InUse,
       EACCES,
       fileOf(0, "root", 0, "root", 0600),
       outside,
       {},
       {},
       {"root:root with mode 0600", "joining the group root would not help",
        "KERNEL==\"ttyS2\", GROUP=\"dialout\", MODE=\"0660\"", "/etc/udev/rules.d/",
        "udevadm control --reload-rules", "usermod -aG dialout",
        "and, unless your user is in dialout already, add your user to the dialout group"},
       {"usermod -aG root", "in use", ", Add"}},
      {"group without write",
       P::InUse,
       EACCES,
       fileOf(0, "root", 20, "dialout", 0640),
       {kUser, "ann", true, true},
       {},
       {},
       {"mode 0640", "would not help", "GROUP=\"dialout\", MODE=\"0660\""},
       {"log out"}},
      {"the user's own device without rw",
       P::InUse,
       EACCES,
       fileOf(kUser, "ann", 20, "dialout", 0060),
       outside,
       {},
       {},
       {"It is yours", "chmod u+rw /dev/ttyS2"},
       {"usermod", "udev"}},
      {"held by a process the system names",
       P::InUse,
       0,
       kDialout0660,
       outside,
       {{4321, "minicom"}},
       {"/dev/ttyS2"},
       {"\"/dev/ttyS2\" is in use by process 4321 (minicom)."},
       {"permission denied", "usermod", "ModemManager"}},
      {"held by processes the system names",
       P::InUse,
       0,
       kDialout0660,
       outside,
       {{7, "a"}, {9, ""}},
       {},
       {"in use by processes 7 (a), 9."},
       {"ModemManager"}},
      {"held, the system does not say by whom",
       P::InUse,
       0,
       kDialout0660,
       outside,
       {},
       {"/dev/ttyS2"},
       {"\"/dev/ttyS2\" is in use by another program", "ModemManager", "brltty"},
       {"permission denied", "usermod", "process"}},
      {"anything else",
       P::Other,
       0,
       {},
       outside,
       {},
       {},
       {"Cannot open serial port COM3", "/dev/ttyS2", "Input/output error"},
       {"does not exist", "in use", "permission"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OpenFailure failure;
    failure.commPort = 3;
    failure.device = "/dev/ttyS2";
    failure.portSays = c.error;
    failure.accessErrno = c.accessErrno;
    failure.file = c.file;
    failure.user = c.user;
    failure.holders = c.holders;
    failure.systemMessage = "Input/output error";
    failure.existingPorts = c.ports;
    const std::string report = openFailureReport(failure);
    for (const std::string& text : c.says) {
      EXPECT_NE(report.find(text), std::string::npos) << "missing: " << text << "\n" << report;
    }
    for (const std::string& text : c.neverSays) {
      EXPECT_EQ(report.find(text), std::string::npos) << "unwanted: " << text << "\n" << report;
    }
  }
}

// Started from the menu, no COM3_DEVICE is set: where the default device cannot be the board,
// the report points to the menu's demo and to where a menu start takes COM3_DEVICE from. With
// COM3_DEVICE set, or where another program holds the device, it does not.
TEST(OpenFailureReportTest, TheDefaultDeviceThatIsNoBoardPointsToTheDemoAndTheSessionEnvironment) {
  const UserInGroup outside{kUser, "ann", false, false};
  struct Case {
    const char* name;
    P error;
    int accessErrno;
    DeviceFile file;
    bool defaultDevice;
    bool advised;
  };
  const Case cases[] = {
      {"missing", P::Missing, ENOENT, {}, true, true},
      {"node without hardware", P::NotASerialPort, 0, kDialout0660, true, true},
      {"not in dialout", P::InUse, EACCES, kDialout0660, true, true},
      {"held by another program", P::InUse, 0, kDialout0660, true, false},
      {"missing, named by COM3_DEVICE", P::Missing, ENOENT, {}, false, false},
      {"not in dialout, named by COM3_DEVICE", P::InUse, EACCES, kDialout0660, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OpenFailure failure;
    failure.commPort = 3;
    failure.device = "/dev/ttyS2";
    failure.portSays = c.error;
    failure.accessErrno = c.accessErrno;
    failure.file = c.file;
    failure.user = outside;
    failure.systemMessage = "Input/output error";
    failure.defaultDevice = c.defaultDevice;
    const std::string report = openFailureReport(failure);
    for (const std::string text :
         {"\"Demo with the simulator\"", "route-announcer-demo",
          "\n  COM3_DEVICE=/dev/serial/by-id/", "~/.config/environment.d/route-announcer.conf"}) {
      EXPECT_EQ(report.find(text) != std::string::npos, c.advised) << text << "\n" << report;
    }
    EXPECT_EQ(report.find("Cannot open serial port COM3: "), 0U) << report;
  }
}

// The slips a newcomer makes: each report says what was wrong and what to set.
TEST(OpenFailureReportTest, TheSlipsANewcomerMakesAreNamedWithTheWayOut) {
  using Kind = DeviceFile::Kind;
  const auto ofKind = [](Kind kind, std::uint32_t mode) {
    DeviceFile file = fileOf(0, "root", 0, "root", mode);
    file.kind = kind;
    return file;
  };
  DeviceFile byId = kDialout0660;
  byId.linkTarget = "/dev/ttyUSB0";
  struct Case {
    const char* name;
    std::string device;
    P error;
    int accessErrno;
    DeviceFile file;
    std::string meant;
    std::vector<std::string> says;
    std::vector<std::string> neverSays;
  };
  const std::vector<std::string> ports{"/dev/ttyUSB0", "/dev/ttyS0"};
  const Case cases[] = {
      {"a name without /dev/",
       "/home/ann/ttyUSB0",
       P::Missing,
       ENOENT,
       {},
       "/dev/ttyUSB0",
       {"\"/home/ann/ttyUSB0\" does not exist; did you mean \"/dev/ttyUSB0\"?\n",
        "taken in the working directory: set COM3_DEVICE=/dev/ttyUSB0."},
       {"Serial ports on this computer"}},
      {"a trailing blank",
       "/dev/ttyS0 ",
       P::Missing,
       ENOENT,
       {},
       "",
       {"\"/dev/ttyS0 \" does not exist.",
        "Serial ports on this computer: \"/dev/ttyUSB0\", \"/dev/ttyS0\"."},
       {"did you mean"}},
      {"a file, not writable to the user",
       "/etc/passwd",
       P::InUse,
       EACCES,
       ofKind(Kind::File, 0644),
       "",
       {"\"/etc/passwd\" is not a serial port: it is a file.\n",
        "Serial ports on this computer: \"/dev/ttyUSB0\"", "COM3_DEVICE=/dev/ttyUSB0"},
       {"permission", "usermod", "udev", "Inappropriate"}},
      {"/dev/null (ENOTTY)",
       "/dev/null",
       P::Other,
       0,
       ofKind(Kind::OtherDevice, 0666),
       "",
       {"\"/dev/null\" is not a serial port: it is a device of another kind.",
        "Serial ports on this computer"},
       {"Inappropriate ioctl"}},
      {"a directory (EISDIR)",
       "/tmp",
       P::Other,
       0,
       ofKind(Kind::Directory, 01777),
       "",
       {"\"/tmp\" is not a serial port: it is a directory.", "Serial ports on this computer"},
       {"Is a directory."}},
      {"a console the user may not open",
       "/dev/tty5",
       P::InUse,
       EACCES,
       ofKind(Kind::Console, 0600),
       "",
       {"\"/dev/tty5\" is not a serial port: it is a console"},
       {"usermod", "permission"}},
      {"a link to a device the user may not use",
       "/dev/serial/by-id/usb-FTDI-if00",
       P::InUse,
       EACCES,
       byId,
       "",
       {"permission denied on \"/dev/serial/by-id/usb-FTDI-if00\".\n\"/dev/serial/by-id/"
        "usb-FTDI-if00\" is a link to \"/dev/ttyUSB0\", which belongs to root:dialout with "
        "mode 0660."},
       {"usb-FTDI-if00\" belongs to"}},
      {"a group without a name",
       "/dev/ttyS2",
       P::InUse,
       EACCES,
       fileOf(0, "root", 4242, "", 0660),
       "",
       {"root:4242 with mode 0660", "Its group 4242 has no name on this computer",
        "KERNEL==\"ttyS2\", GROUP=\"dialout\", MODE=\"0660\"", "usermod -aG dialout"},
       {"usermod -aG 4242", "group 4242 group"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OpenFailure failure;
    failure.commPort = 3;
    failure.device = c.device;
    failure.portSays = c.error;
    failure.accessErrno = c.accessErrno;
    failure.file = c.file;
    failure.user = UserInGroup{kUser, "ann", false, false};
    failure.systemMessage = "Inappropriate ioctl for device";
    failure.existingPorts = ports;
    failure.meant = c.meant;
    const std::string report = openFailureReport(failure);
    for (const std::string& text : c.says) {
      EXPECT_NE(report.find(text), std::string::npos) << "missing: " << text << "\n" << report;
    }
    for (const std::string& text : c.neverSays) {
      EXPECT_EQ(report.find(text), std::string::npos) << "unwanted: " << text << "\n" << report;
    }
  }
}

TEST(OpenFailureReportTest, ALockFileThatRefusesTheOpenIsNamedWithTheCommandThatRemovesIt) {
  using platform::linux_lock::LockFile;
  struct Case {
    const char* name;
    LockFile lock;
    std::vector<Holder> holders;
    std::vector<std::string> says;
    std::vector<std::string> neverSays;
  };
  const Case cases[] = {
      {"stale, root's",
       {"/run/lock/LCK..ttyS2", 0, "root", 4321, false, ""},
       {},
       {"Cannot open serial port COM3: \"/dev/ttyS2\" is refused by the lock file "
        "\"/run/lock/LCK..ttyS2\", which belongs to root and names process 4321, which no "
        "longer runs: the lock is stale.",
        "\n  sudo rm /run/lock/LCK..ttyS2"},
       {"ModemManager", "still runs", "permission denied"}},
      {"stale, our own",
       {"/tmp/LCK..ttyS2", kUser, "ann", 77, false, ""},
       {},
       {"belongs to ann", "no longer runs", "\n  rm /tmp/LCK..ttyS2"},
       {"sudo"}},
      {"its process still runs",
       {"/run/lock/LCK..ttyS2", 0, "root", 4321, true, "minicom"},
       {},
       {"names process 4321 (minicom), which still runs.", "End that program",
        "If that process does not use the device", "sudo rm /run/lock/LCK..ttyS2"},
       {"no longer runs"}},
      {"names no process",
       {"/run/lock/LCK..ttyS2", 1001, "", 0, false, ""},
       {},
       {"which belongs to 1001 and names no process.", "sudo rm /run/lock/LCK..ttyS2"},
       {"process 0"}},
      {"a holder the system names comes first",
       {"/run/lock/LCK..ttyS2", 0, "root", 4321, true, "route-announcer"},
       {{4321, "route-announcer"}},
       {"\"/dev/ttyS2\" is in use by process 4321 (route-announcer)."},
       {"lock file"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OpenFailure failure;
    failure.commPort = 3;
    failure.device = "/dev/ttyS2";
    failure.portSays = P::InUse;
    failure.file = kDialout0660;
    failure.user = UserInGroup{kUser, "ann", true, true};
    failure.holders = c.holders;
    failure.refusedBy = platform::linux_lock::lockFileReport(c.lock, "\"/dev/ttyS2\"", kUser);
    const std::string report = openFailureReport(failure);
    for (const std::string& text : c.says) {
      EXPECT_NE(report.find(text), std::string::npos) << "missing: " << text << "\n" << report;
    }
    for (const std::string& text : c.neverSays) {
      EXPECT_EQ(report.find(text), std::string::npos) << "unwanted: " << text << "\n" << report;
    }
  }
}

TEST(DisplayPathTest, KeepsUtf8AndShowsEveryOtherByteAsHex) {
  struct Case {
    std::string path;
    std::string shown;
  };
  const Case cases[] = {
      {"/dev/ttyUSB0", "/dev/ttyUSB0"},
      {"/tmp/\xE7\xAB\xAF\xE6\x9C\xAB", "/tmp/\xE7\xAB\xAF\xE6\x9C\xAB"},
      {"/tmp/\xFF\xFE", "/tmp/\\xFF\\xFE"},
      // Latin-1 é, a lone continuation byte, a cut-off sequence, an overlong slash, a surrogate.
      {"caf\xE9", "caf\\xE9"},
      {"\x80x", "\\x80x"},
      {"\xE7\xAB", "\\xE7\\xAB"},
      {"\xC0\xAF", "\\xC0\\xAF"},
      {"\xED\xA0\x80", "\\xED\\xA0\\x80"},
      {"\xF0\x9F\x9A\x8C bus", "\xF0\x9F\x9A\x8C bus"},
      // Control bytes keep the path on one line.
      {"/tmp/a\nb", "/tmp/a\\nb"},
      {"\t\r", "\\t\\r"},
      {std::string("a\x01\x7F\0", 4), "a\\x01\\x7F\\x00"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(platform::text::displayPath(c.path), c.shown);
  }
}

// Columns on a terminal: East Asian wide and full-width characters take two, every other
// character one, and so does each byte that is not UTF-8.
TEST(DisplayWidthTest, CountsWideCharactersTwice) {
  struct Case {
    std::string text;
    std::size_t width;
  };
  const Case cases[] = {
      {"", 0},
      {"stop 10", 7},
      {"\xE5\x81\x9C\xE7\x95\x99\xE6\x89\x80 5", 8},               // 停留所 5: kanji
      {"\xE3\x82\xBB\xE3\x83\xB3\xE3\x82\xB5\xE3\x83\xBC 2", 10},  // センサー 2: katakana
      {"\xEF\xBC\xB3\xEF\xBC\xB6\xEF\xBC\xA1\xEF\xBC\x97", 8},     // ＳＶＡ７: full-width
      {"\xE3\x80\x81", 2},                                         // 、
      {"\xEA\xB0\x80", 2},                                         // 가: hangul
      {"\xF0\xA0\x80\x8B", 2},                                     // a kanji beyond the BMP
      {"caf\xC3\xA9", 4},                                          // é: narrow
      {"\xEF\xBD\xB1", 1},                                         // half-width katakana
      {"\xF0\x9F\x9A\x8C", 2},                                     // 🚌: a pictograph
      {"\xFF\xFE", 2},
      {"\xE5\x81", 2},  // cut off: two bytes
  };
  for (const Case& c : cases) {
    EXPECT_EQ(platform::text::displayWidth(c.text), c.width) << c.text;
  }
  EXPECT_EQ(platform::text::padToWidth("\xE6\xA1\x88\xE5\x86\x85", 6),
            "\xE6\xA1\x88\xE5\x86\x85  ");
  EXPECT_EQ(platform::text::padToWidth("guidance", 4), "guidance");
}

TEST(DisplayPathTest, ReportsQuoteThePathAndCommandsTakeItAsOneShellWord) {
  struct Case {
    std::string path;
    std::string quoted;
    std::string word;
  };
  const Case cases[] = {
      {"/dev/ttyUSB0", "\"/dev/ttyUSB0\"", "/dev/ttyUSB0"},
      {"/dev/ttyS0 ", "\"/dev/ttyS0 \"", "'/dev/ttyS0 '"},
      {"/tmp/it's", "\"/tmp/it's\"", "'/tmp/it'\\''s'"},
      {"/tmp/$HOME", "\"/tmp/$HOME\"", "'/tmp/$HOME'"},
      {"/tmp/a\nb", "\"/tmp/a\\nb\"", "'/tmp/a\\nb'"},
      {"", "\"\"", "''"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(platform::text::quotedPath(c.path), c.quoted);
    EXPECT_EQ(platform::text::shellWord(c.path), c.word);
  }
}

}  // namespace

namespace {

namespace driver = platform::driver;

TEST(DriverFactsTest, TheDeviceFileAndTheUserAreReadFromTheSystem) {
  char dir[] = "/tmp/driver-facts.XXXXXX";
  ASSERT_NE(::mkdtemp(dir), nullptr);
  const std::string node = std::string(dir) + "/ttyFAKE0";
  const std::string link = std::string(dir) + "/by-id-board";
  ASSERT_EQ(::close(::open(node.c_str(), O_CREAT | O_WRONLY, 0600)), 0);
  ASSERT_EQ(::chmod(node.c_str(), 0640), 0);
  ASSERT_EQ(::symlink(node.c_str(), link.c_str()), 0);

  const DeviceFile file = driver::deviceFile(link);
  EXPECT_TRUE(file.known);
  EXPECT_EQ(file.uid, ::getuid());
  EXPECT_EQ(file.gid, ::getegid());
  EXPECT_EQ(file.mode, 0640u);
  EXPECT_EQ(file.kernelName, "ttyFAKE0") << "named after the device, not the link";
  EXPECT_EQ(file.linkTarget, node);
  EXPECT_EQ(driver::deviceFile(node).linkTarget, "") << "no link, nothing it points to";
  EXPECT_FALSE(driver::deviceFile(std::string(dir) + "/none").known);

  // Which of them a serial port may be: only a terminal that no console's driver serves.
  using Kind = DeviceFile::Kind;
  EXPECT_EQ(file.kind, Kind::File);
  EXPECT_EQ(driver::deviceFile(dir).kind, Kind::Directory);
  EXPECT_EQ(driver::deviceFile("/dev/null").kind, Kind::OtherDevice);
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(::grantpt(master), 0);
  ASSERT_EQ(::unlockpt(master), 0);
  EXPECT_EQ(driver::deviceFile(::ptsname(master)).kind, Kind::SerialTerminal);
  ::close(master);
  struct stat console {};
  if (::stat("/dev/tty1", &console) == 0 && S_ISCHR(console.st_mode)) {
    EXPECT_EQ(driver::deviceFile("/dev/tty1").kind, Kind::Console);
  }
  EXPECT_EQ(driver::deviceFile("/dev/tty").kind, Kind::Console) << "the controlling terminal";

  const UserInGroup user = driver::userInGroup(file.gid);
  EXPECT_EQ(user.uid, ::getuid());
  EXPECT_TRUE(user.inGroupNow) << "the file's group is our own";

  ::unlink(link.c_str());
  ::unlink(node.c_str());
  ::rmdir(dir);
}

TEST(DriverFactsTest, TheLockFileIsFoundAsTheSerialPortNamesItAndItsProcessLookedUp) {
  char dir[] = "/tmp/driver-locks.XXXXXX";
  ASSERT_NE(::mkdtemp(dir), nullptr);
  const std::vector<std::string> folders{std::string(dir) + "/none", dir};
  const auto plant = [&](const std::string& name, const std::string& text) {
    std::ofstream(std::string(dir) + "/" + name) << text;
  };
  const pid_t child = ::fork();
  if (child == 0) {
    ::_exit(0);
  }
  ASSERT_GT(child, 0);
  ::waitpid(child, nullptr, 0);

  EXPECT_FALSE(platform::linux_lock::lockFileFor("/dev/pts/3", folders)) << "none there";
  plant("LCK..pts_3", std::to_string(child) + "\nroute-announcer\nhost\n");
  const auto stale = platform::linux_lock::lockFileFor("/dev/pts/3", folders);
  ASSERT_TRUE(stale);
  EXPECT_EQ(stale->path, std::string(dir) + "/LCK..pts_3");
  EXPECT_EQ(stale->uid, ::getuid());
  EXPECT_EQ(stale->pid, child);
  EXPECT_FALSE(stale->running);

  // The UUCP style: the number padded with blanks.
  plant("LCK.._tmp_x_COM3", "     " + std::to_string(::getppid()) + "\n");
  const auto running = platform::linux_lock::lockFileFor("/tmp/x/COM3", folders);
  ASSERT_TRUE(running);
  EXPECT_EQ(running->pid, ::getppid());
  EXPECT_TRUE(running->running);
  EXPECT_FALSE(running->processName.empty());

  plant("LCK..ttyS2", "");
  const auto empty = platform::linux_lock::lockFileFor("/dev/ttyS2", folders);
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->pid, 0);

  plant("LCK..ttyS3", std::to_string(::getpid()) + "\n");
  EXPECT_FALSE(platform::linux_lock::lockFileFor("/dev/ttyS3", folders))
      << "our own lock refuses nothing";

  for (const char* name : {"LCK..pts_3", "LCK.._tmp_x_COM3", "LCK..ttyS2", "LCK..ttyS3"}) {
    ::unlink((std::string(dir) + "/" + name).c_str());
  }
  ::rmdir(dir);
}

TEST(DriverFactsTest, RelativePathsAreMadeAbsoluteAsBytes) {
  char* cwd = ::getcwd(nullptr, 0);
  ASSERT_NE(cwd, nullptr);
  const std::string here = std::string(cwd) == "/" ? "" : cwd;
  std::free(cwd);
  EXPECT_EQ(driver::absolutePath("/dev/ttyS2"), "/dev/ttyS2");
  EXPECT_EQ(driver::absolutePath("sub/COM3"), here + "/sub/COM3");
  EXPECT_EQ(driver::absolutePath("caf\xE9"), here + "/caf\xE9");
  EXPECT_EQ(driver::absolutePath(""), "");
}

}  // namespace
