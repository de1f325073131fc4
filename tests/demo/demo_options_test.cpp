#include "demo/demo_options.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "app/play_lists.h"

namespace {

using demo::DemoCommand;
using demo::readDemoCommand;
using Action = DemoCommand::Action;

DemoCommand read(std::vector<std::string> args) {
  return readDemoCommand(args);
}

TEST(DemoOptions, WhatEachCommandLineAsks) {
  struct Case {
    std::vector<std::string> args;
    Action action;
    std::string error;
  };
  const Case cases[] = {
      {{}, Action::Run, ""},
      {{"--help"}, Action::Help, ""},
      {{"/?"}, Action::Help, ""},
      {{"--bogus", "-h"}, Action::Help, ""},
      {{"--version"}, Action::Version, ""},
      {{"--bogus"}, Action::Wrong, "--bogus: unknown option"},
      {{"--link", "x"}, Action::Wrong, "--link has no meaning for the demo board"},
      {{"--flood=5"}, Action::Wrong, "--flood has no meaning for the demo board"},
      {{"--check-sounds", "x"}, Action::Wrong, "--check-sounds has no meaning for the demo board"},
      {{"--seed"}, Action::Wrong, "--seed: needs a value"},
      {{"--sounds"}, Action::Wrong, "--sounds: needs a value"},
      {{"--refuse", "x"}, Action::Wrong, "--refuse: wants N or N:ERR"},
      {{"--ms-per-file", "-1"},
       Action::Wrong,
       "--ms-per-file: wants a whole number from 0 to 86400000, not -1"},
      {{"--refuse", "2:7", "--silent", "--passenger-display=2"}, Action::Run, ""},
  };
  for (const Case& c : cases) {
    const DemoCommand command = read(c.args);
    EXPECT_EQ(command.action, c.action) << testing::PrintToString(c.args);
    EXPECT_EQ(command.error, c.error) << testing::PrintToString(c.args);
  }
}

TEST(DemoOptions, TheBoardAndTheDemoAsTheyAreAsked) {
  const DemoCommand plain = read({});
  EXPECT_TRUE(plain.setup.board.autoPress) << "a passenger presses by default";
  EXPECT_EQ(plain.setup.board.guidanceList, app::kGuidanceList) << "the route's own";
  EXPECT_EQ(plain.setup.board.stopRequestList, app::kStopRequestList) << "the route's own";
  EXPECT_EQ(plain.setup.board.msPerFile, 1000u);
  EXPECT_TRUE(plain.setup.sampleVoices);
  EXPECT_FALSE(plain.setup.displayScreen);

  const DemoCommand asked =
      read({"--keys-only", "--speed", "4", "--hold", "90", "--refuse", "2:7", "--sounds", "C:\\v",
            "--transcript", "t.txt", "--passenger-display"});
  ASSERT_EQ(asked.action, Action::Run) << asked.error;
  const demo::DemoSetup& setup = asked.setup;
  EXPECT_FALSE(setup.board.autoPress);
  EXPECT_EQ(setup.board.msPerFile, 250u);
  EXPECT_EQ(setup.board.autoDelayMs, 75u);
  EXPECT_EQ(setup.keyHoldMs, 90u);
  EXPECT_EQ(setup.board.refuseCount, 2);
  EXPECT_EQ(setup.board.refuseError, 7);
  EXPECT_EQ(setup.soundsDir, "C:\\v");
  EXPECT_EQ(setup.transcriptPath, "t.txt");
  ASSERT_TRUE(setup.displayScreen);
  EXPECT_EQ(*setup.displayScreen, "");
  EXPECT_EQ(*read({"--passenger-display=2"}).setup.displayScreen, "2");

  const DemoCommand silent = read({"--sounds", "C:\\v", "--no-sounds"});
  EXPECT_FALSE(silent.setup.sampleVoices);
  EXPECT_EQ(silent.setup.soundsDir, "") << "--no-sounds wins";
}

// The help lists the options the demo takes, each of which it takes, and
// none of the simulator's or of Linux.
TEST(DemoOptions, TheHelpListsOnlyWhatTheDemoTakesInWindowsTerms) {
  const std::string& usage = demo::demoUsage();
  ASSERT_TRUE(usage.starts_with("usage: route-announcer-demo"));
  const std::regex optionAtLineStart(R"(\n  (-[-a-z]+))");
  int listed = 0;
  for (auto it = std::sregex_iterator(usage.begin(), usage.end(), optionAtLineStart);
       it != std::sregex_iterator(); ++it) {
    const std::string name = (*it)[1];
    ++listed;
    if (name == "--help" || name == "-h" || name == "--version") {
      continue;
    }
    // Given a value where it wants one, every listed option is taken.
    const DemoCommand alone = read({name});
    const DemoCommand valued = read({name, "1"});
    EXPECT_TRUE(alone.action == Action::Run || valued.action == Action::Run ||
                valued.error.find("unknown option") == std::string::npos)
        << name << ": " << alone.error << " / " << valued.error;
    EXPECT_EQ(alone.error.find("unknown option"), std::string::npos) << name;
    EXPECT_EQ(alone.error.find("no meaning"), std::string::npos) << name;
  }
  EXPECT_GT(listed, 25);
  for (const char* foreign :
       {"XDG_RUNTIME_DIR", "/tmp", "CLOCK_MONOTONIC", "FIFO", "sound server", "pty", "--link",
        "--pace", "--audio-out", "--check-sounds", "--flood", "--monotonic-times", "sva7-sim"}) {
    EXPECT_EQ(usage.find(foreign), std::string::npos) << foreign;
  }
  EXPECT_NE(usage.find("%ERRORLEVEL%"), std::string::npos);
}

}  // namespace
