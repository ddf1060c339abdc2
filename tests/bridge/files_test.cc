// The per-node files, the drop file that is missing, PWRD and the index, as
// a call meets them.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/bridge/board.h"

namespace mira::testing {
namespace {

class FilesTest : public BoardTest {
 protected:
  void SetUp() override {
    write_config("3");
    write_pcboard_dat();
    write_standard_board();
    write("BBS/LASTUSER.BBS", maximus_lastus("John Doe", 45, 5, 0));
  }
};

TEST_F(FilesTest, FirstRunOnANodeCreatesItsNodeDataFile) {
  const ProcessResult r = run_bridge("Y\r");
  EXPECT_TRUE(
      r.out.starts_with("\a\a\n"
                        "File 'C:\\DOOR\\dalvig1.dta' not found.\n"
                        "File 'C:\\DOOR\\dalvig1.dta' created.\n"))
      << r.out;
  EXPECT_NE(std::string::npos, r.out.find("Last in door: SysOp "));
  EXPECT_EQ(
      "D03-14-1990 T10:00:05 --> File 'C:\\DOOR\\dalvig1.dta' not found.\r\n"
      "D03-14-1990 T10:00:05 --> File 'C:\\DOOR\\dalvig1.dta' created.\r\n",
      read("DOOR/DALVIG1.LOG"));
  EXPECT_EQ("2\r\n031490\r\n", read("DOOR/DALVIG1.DTA"));  // rewritten at the hand-over
}

TEST_F(FilesTest, NodeDataFileTouchesThePreviousCallersRecord) {
  write("PCB/USERS", read("PCB/USERS") + users_record({.name = "BOB BROWN", .last_on = "901224"}));
  struct Case {
    const char* node_data;
    const char* last_in_door;  // the status bar's name, 27 characters
    std::string record3_date;  // last-on date of users record 3 afterwards
    const char* log;
  };
  const Case kCases[] = {
      // The door may have changed the date; it is set back to the hand-over's.
      {"3\r\n012990\r\n", "BOB BROWN", "900129", ""},
      {" 3 , 7\r\n 031090 \r\n", "BOB BROWN", "900310", ""},  // fields, as INPUT # reads them
      {"0\r\n012990\r\n", "SysOp", "901224", ""},
      {"", "", "901224",
       "D03-14-1990 T10:00:05 WARNING <-- Data file `DalvigX.DTA' has errors.\r\n"},
      // A record the users file does not hold (it was rebuilt since): nothing
      // is written, so the users file is not extended.
      {"40\r\n012990\r\n", "", "901224", ""},
      // Nor one that no file could hold (issue 7: found by fuzzing).
      {"1E300\r\n012990\r\n", "", "901224", ""},
  };
  const std::string users = read("PCB/USERS");
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.node_data);
    write("PCB/USERS", users);
    write("DOOR/DALVIG1.LOG", "");
    write_node_data("1", c.node_data);
    const ProcessResult r = run_bridge("Y\r");
    EXPECT_EQ(std::vector<std::string>{"MIRABEER.GO"}, node_files());
    std::string last = c.last_in_door;
    last.resize(27, ' ');
    EXPECT_NE(std::string::npos, r.out.find("Last in door: " + last + "*Mirabend")) << r.out;
    const std::string after = read("PCB/USERS");
    ASSERT_EQ(3u * 400, after.size());
    EXPECT_EQ(c.record3_date, after.substr(800 + 87, 6));
    EXPECT_EQ(users.substr(800 + 93), after.substr(800 + 93));
    EXPECT_EQ(c.log, read("DOOR/DALVIG1.LOG"));
    if (*c.node_data == '\0') {
      EXPECT_NE(std::string::npos, r.out.find("WARNING <-- Data File `DalvigX.DTA' has errors.\n"));
    }
  }
}

TEST_F(FilesTest, NodeStatusRecordOfTheNode) {
  struct Case {
    const char* node;
    int record;
    const char* node_text;
  };
  const Case kCases[] = {{"0", 1, "1 "}, {"2", 2, "2 "}, {"12", 12, "12"}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.node);
    write_pcboard_dat({{91, c.node}});
    write("PCB/NODES", std::string(53, 'x'));
    run_bridge("Y\r");
    const std::string nodes = read("PCB/NODES");
    ASSERT_EQ(static_cast<std::size_t>(c.record) * 53, nodes.size());
    EXPECT_EQ(std::string("L ") + c.node_text + std::string(49, ' '),
              nodes.substr((c.record - 1) * 53));
    if (c.record > 1) {
      EXPECT_EQ(std::string(53, 'x'), nodes.substr(0, 53));
    }
  }
}

// The bridge's mark stays while the caller is in the door (miraback frees
// it); a call that goes back to the BBS frees the node itself, and a run
// that ends before it marked the node leaves the record alone.
TEST_F(FilesTest, NodeIsFreeAgainWhenTheCallGoesBackToTheBbs) {
  const std::string mark = "L 2 " + std::string(49, ' ');
  const std::string free = "   2" + std::string(49, ' ');
  const std::string other(53, 'x');
  struct Case {
    const char* what;
    const char* caller;  // in the drop file; empty: no drop file
    bool remove_pwrd;
    const char* flag;
    std::string record;  // the node's record afterwards
  };
  const Case kCases[] = {
      {"into the door", "John Doe", false, "GO", mark},
      {"not verified", "Jane Roe", false, "RET", free},
      {"an error after the mark", "John Doe", true, "ERR", free},
      {"an error before the mark", "", false, "ERR", other},
  };
  write_pcboard_dat({{91, "2"}});
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    write_standard_board();
    if (c.remove_pwrd) std::filesystem::remove(path("PCB/PWRD"));
    std::filesystem::remove(path("BBS/LASTUSER.BBS"));
    if (*c.caller != '\0') write("BBS/LASTUSER.BBS", maximus_lastus(c.caller, 45, 5, 0));
    write_node_data("2", "0\r\n012990\r\n");
    write("PCB/NODES", other + other);
    for (const std::string& f : node_files()) std::filesystem::remove(path("NODE/" + f));
    const ProcessResult r = run_bridge("Y\r");
    EXPECT_EQ(std::vector<std::string>{std::string("MIRABEER.") + c.flag}, node_files()) << r.out;
    EXPECT_EQ(other + c.record, read("PCB/NODES"));
  }
}

TEST_F(FilesTest, MissingDropFileEndsWithErrorFlag) {
  std::filesystem::remove(path("BBS/LASTUSER.BBS"));
  const ProcessResult r = run_bridge("Y\r");
  EXPECT_EQ("\a\a\nFile 'C:\\BBS\\lastuser.bbs' not found.\n\n", r.out);
  EXPECT_EQ(std::vector<std::string>{"MIRABEER.ERR"}, node_files());
  EXPECT_EQ("D03-14-1990 T10:00:05 --> Couldn't find 'C:\\BBS\\lastuser.bbs'.\r\n",
            read("DOOR/DALVIG1.LOG"));
}

TEST_F(FilesTest, PwrdGivesTheTimeAllowance) {
  struct Case {
    std::string pwrd;
    int minutes;  // PCBOARD.SYS offset 61
    int download;
    const char* logon;  // offset 56
  };
  const Case kCases[] = {
      // The last entry for the level wins; fields after the fourth (later
      // PCBoard releases) are ignored; a blank line is no entry.
      {crlf_lines({"A,25,30,100", "", "B,25,45,200,0,0,X", "C,26,90,900"}), 45, 200, "10:00"},
      // No entry for level 25: ten minutes, with a warning.
      {crlf_lines({"A,10,30,100"}), 10, 0, "10:35"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.pwrd);
    write("PCB/PWRD", c.pwrd);
    write("DOOR/DALVIG1.LOG", "");
    write_node_data("1", "0\r\n012990\r\n");
    const ProcessResult r = run_bridge("Y\r");
    EXPECT_EQ(std::vector<std::string>{"MIRABEER.GO"}, node_files());
    const std::string sys = read("PCB/PCBOARD.SYS");
    ASSERT_EQ(128u, sys.size());
    EXPECT_EQ(c.minutes, sys[61] | sys[62] << 8);
    EXPECT_EQ(c.download, static_cast<unsigned char>(sys[63]) | sys[64] << 8);
    EXPECT_EQ(c.logon, sys.substr(56, 5));
    // Logon minute and time left agree: 600 - (allowed - 45).
    EXPECT_EQ(600 - (c.minutes - 45), static_cast<unsigned char>(sys[52]) | sys[53] << 8);
    const std::string warning = "WARNING --> Sec Lvl (25) doesn't match any in PWRD file..JOHN DOE";
    if (c.minutes == 10) {
      EXPECT_NE(std::string::npos, r.out.find("\a\a" + warning + "\n")) << r.out;
      EXPECT_EQ(warning + "\r\n", read("DOOR/DALVIG1.LOG"));
    } else {
      EXPECT_EQ(std::string::npos, r.out.find("WARNING"));
    }
  }
}

// An index entry that cannot be the caller's: its record lies past the end
// of the users file, or holds another user (the index is older than the
// users file). The caller is not found and no record changes.
TEST_F(FilesTest, StaleIndexEntryCountsAsNotFound) {
  struct Case {
    int record;
    const char* why;
  } kCases[] = {
      {7, "the users file has no such record"},
      {1, "that record holds another name"},  // ANN SMITH's
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.record);
    write("PCB/PCBNDX.J", index_entry(c.record, "JOHN DOE"));
    write_node_data("1", "0\r\n012990\r\n");
    write("DOOR/DALVIG1.LOG", "");
    const std::string users = read("PCB/USERS");
    const ProcessResult r = run_bridge("Y\r");
    EXPECT_EQ(std::vector<std::string>{"MIRABEER.RET"}, node_files());
    EXPECT_NE(std::string::npos, r.out.find("not yet been verified")) << r.out;
    EXPECT_EQ(users, read("PCB/USERS"));
    EXPECT_EQ("D03-14-1990 T10:00:05 WARNING <-- PCBNDX names users record " +
                  std::to_string(c.record) + " for JOHN DOE; " + c.why + ".\r\n",
              read("DOOR/DALVIG1.LOG"));
  }
}

}  // namespace
}  // namespace mira::testing
