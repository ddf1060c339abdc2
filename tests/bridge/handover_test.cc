// The bridge and miraback on one node: whatever the BBS type, node number,
// PCBOARD.DAT line 90 and MULTI word, miraback writes the call's results into
// the drop file the bridge read, and into no other.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "tests/bridge/board.h"

namespace mira::testing {
namespace {

using HandOverTest = BoardTest;

std::set<std::string> files_in(const std::string& dir) {
  std::set<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    names.insert(e.path().filename().string());
  return names;
}

std::string le16(int v) {
  return {static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF)};
}

TEST_F(HandOverTest, MirabackWritesTheDropFileTheBridgeRead) {
  struct Case {
    const char* node;    // PCBOARD.DAT line 91
    const char* line90;  // nullptr: the file ends before line 90 (and 91)
    bool multi_word;
    const char* opus;  // the drop file of each type and the tag of the bridge's flag file
    const char* opus_tag;
    const char* maximus;
    const char* maximus_tag;
  };
  const Case kCases[] = {
      {"0", " 0", false, "LASTUSER.DAT", "ER", "LASTUSER.BBS", "ER"},
      {"0", " 0", true, "LASTUSER.DAT", "ER", "LASTUSER.BBS", "ER"},  // line 90 replaces MULTI
      {"0", "-1", false, "LASTUSER.DAT", "ER", "LASTUS00.BBS", "00"},
      {"0", "-1", true, "LASTUSER.DAT", "ER", "LASTUS00.BBS", "00"},
      {"1", " 0", false, "LASTUS01.DAT", "01", "LASTUSER.BBS", "ER"},
      {"1", " 0", true, "LASTUS01.DAT", "01", "LASTUSER.BBS", "ER"},
      {"1", "-1", false, "LASTUS01.DAT", "01", "LASTUS01.BBS", "01"},
      {"1", "-1", true, "LASTUS01.DAT", "01", "LASTUS01.BBS", "01"},
      {"12", " 0", false, "LASTUS12.DAT", "12", "LASTUSER.BBS", "ER"},
      {"12", " 0", true, "LASTUS12.DAT", "12", "LASTUSER.BBS", "ER"},
      {"12", "-1", false, "LASTUS12.DAT", "12", "LASTUS12.BBS", "12"},
      {"12", "-1", true, "LASTUS12.DAT", "12", "LASTUS12.BBS", "12"},
      {"", nullptr, false, "LASTUSER.DAT", "ER", "LASTUSER.BBS", "ER"},
      {"", nullptr, true, "LASTUSER.DAT", "ER", "LASTUS.BBS", ""},  // no node number at all
  };
  for (const char* type : {"1", "2", "3"}) {
    for (const Case& c : kCases) {
      const bool opus = std::string(type) == "1";
      const std::string drop = opus ? c.opus : c.maximus;
      const std::string tag = opus ? c.opus_tag : c.maximus_tag;
      SCOPED_TRACE(std::string("type ") + type + ", node '" + c.node + "', line 90 " +
                   (c.line90 ? "'" + std::string(c.line90) + "'" : "missing") +
                   (c.multi_word ? ", MULTI" : "") + ": " + drop);
      for (const char* d : {"BBS", "DOOR", "NODE"}) std::filesystem::remove_all(path(d));
      for (const char* d : {"BBS", "DOOR", "NODE"}) std::filesystem::create_directory(path(d));
      write_config(type);
      if (c.line90)
        write_pcboard_dat({{90, c.line90}, {91, c.node}});
      else
        write_pcboard_dat({}, 89);
      write_standard_board();
      write("BBS/USER.BBS", std::string(2 * 1024, 'u'));
      const std::string lastus =
          opus ? opus_lastus("Ann Smith", 25, 0, 0, 45) : maximus_lastus("Ann Smith", 45, 5, 0);
      write("BBS/" + drop, lastus);

      std::vector<std::string> args{"-cC:\\PCB\\MIRABE1.CFG"};
      if (c.multi_word) args.push_back("MULTI");
      const ProcessResult bridge = run_bridge(args, "Y\r");
      ASSERT_EQ(std::vector<std::string>{"MIRABE" + tag + ".GO"}, node_files()) << bridge.out;

      const ProcessResult back = run_program("miraback", args);
      EXPECT_NE(std::string::npos, back.out.find("has updated the USER file")) << back.out;
      EXPECT_EQ((std::set<std::string>{"USER.BBS", drop}), files_in(path("BBS")));
      // The minutes used went into the drop file: the call began at 10:00
      // and ended then, with 45 of the level's 60 minutes left.
      EXPECT_EQ(le16(15), read("BBS/" + drop).substr(opus ? 156 : 162, 2));
    }
  }
}

// A single-node Maximus board whose node number is 1, the whole call: the
// door's downloads reach LASTUSER.BBS, the file the BBS reads back.
TEST_F(HandOverTest, SingleNodeMaximusCallThroughTheDoor) {
  write_config("3");
  write_pcboard_dat({{90, " 0"}, {91, " 1"}});
  write_standard_board();
  std::string ann = read("PCB/USERS").substr(0, 400);
  for (const std::size_t counter : {115, 208, 216}) ann.replace(counter, 8, std::string(8, '\0'));
  write("PCB/USERS", ann + read("PCB/USERS").substr(400));
  write("BBS/USER.BBS", std::string(180, 'u'));
  write("BBS/LASTUSER.BBS", maximus_lastus("Ann Smith", 45, 5, 0));

  run_bridge({"-cC:\\PCB\\MIRABE1.CFG"}, "Y\r");
  ASSERT_EQ(std::vector<std::string>{"MIRABEER.GO"}, node_files());
  const ProcessResult door =
      run_program("mira-door-standin", {"C:\\PCB\\PCBOARD.DAT", "150", "40", "7"});
  ASSERT_EQ(0, door.exit_code) << door.err;
  const ProcessResult back = run_program("miraback", {"-cC:\\PCB\\MIRABE1.CFG"});
  EXPECT_NE(std::string::npos, back.out.find("has updated the USER file")) << back.out;

  EXPECT_EQ((std::set<std::string>{"USER.BBS", "LASTUSER.BBS"}), files_in(path("BBS")));
  const std::string lastus = read("BBS/LASTUSER.BBS");
  EXPECT_EQ(le16(40), lastus.substr(166, 2));   // KB uploaded
  EXPECT_EQ(le16(150), lastus.substr(168, 2));  // KB downloaded
  EXPECT_EQ(le16(150), lastus.substr(170, 2));  // KB downloaded today
}

}  // namespace
}  // namespace mira::testing
