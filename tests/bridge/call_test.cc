// A whole local call: the drop file of each BBS type, the dialogue as the
// sysop sees it, and every file the hand-over writes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "tests/bridge/board.h"

namespace mira::testing {
namespace {

using CallTest = BoardTest;

std::string padded(std::string s, std::size_t width) {
  s.resize(width, ' ');
  return s;
}

std::string status_bar(const std::string& node, const std::string& last, std::size_t width) {
  return padded("        F1 = Terminate Call", width) + "\n" + std::string(79, ' ') + node + " " +
         std::string(27, ' ') + "Last in door: " + padded(last, 27) + "*Mirabend\n";
}

TEST_F(CallTest, MaximusHandOverWritesPcboardSysFieldByField) {
  write_config("3");
  write_pcboard_dat({{90, "-1"}, {91, "3"}});
  write_standard_board();
  write_node_data("3", "0\r\n012990\r\n");
  write("PCB/NODES", std::string(4 * 53, 'x'));
  write("BBS/LASTUS03.BBS", maximus_lastus("John Doe", 45, 5, 0));
  const std::string users_before = read("PCB/USERS");

  const ProcessResult r = run_bridge("Y\r");
  EXPECT_EQ(0, r.exit_code);
  EXPECT_EQ(std::vector<std::string>{"MIRABE03.GO"}, node_files());
  EXPECT_EQ(status_bar("3", "SysOp", 78) + status_bar("3", "SysOp", 79) +
                "3 Caller at Local    \n"
                "  Mirabend 1.3\n"
                "  ProDOOR interface for OPUS, Maximus and RBBS\n"
                "\n"
                "Last user on this node was SysOp\n"
                "\n"
                "User Name : JOHN DOE                 \n"
                "City & Province : SPRINGFIELD             \n"
                "Last On : 900101\n"
                "No. Times On System :  12\n" +
                std::string(45, ' ') +
                "JOHN DOE (SPRINGFIELD)\n"
                "\n"
                "Do you want Graphics? (  )Y\n"
                "\n"
                "Now loading, please wait...\n"
                "\n",
            r.out);

  // Session at 10:00 (minute 600); PWRD allows level 25 60 minutes and the
  // BBS leaves 45, so the door is told the caller logged on at 09:45.
  const std::string sys = std::string("-1") +           // display on
                          " 0" + " 0" + " 0" +          // printer, page bell, caller alarm
                          " " +                         // sysop flag
                          " 0" +                        // not error-corrected: local
                          "Y" + "A" +                   // graphics, node chat status
                          "0    " +                     // port speed of a local call
                          "Local" +                     // connect speed
                          std::string("\x02\x00", 2) +  // users record 2
                          padded("JOHN", 15) +          // first name
                          padded("SECRET", 12) +        // password, upper case
                          std::string("\x49\x02", 2) +  // logon minute 585
                          std::string("\x00\x00", 2) +  // time used today
                          "09:45" +                     // logon time
                          std::string("\x3c\x00", 2) +  // 60 minutes allowed
                          std::string("\xf4\x01", 2) +  // 500 KB download allowance
                          std::string("\x00", 1) +      // conference 0
                          std::string("\x01\x00\x00\x00\x00", 5) +  // joined: conference 0
                          std::string(5, '\0') +                    // scanned
                          std::string(4, '\0') +                    // add time, time credit
                          "    " +                                  // language
                          padded("JOHN DOE", 25) +                  // full name as stored
                          std::string("\x2d\x00", 2) +              // 45 minutes left
                          "\x03" +                                  // node 3 as a byte
                          "04:30" + "-1" + " 0" +  // event time, event active, slide event
                          std::string(4, '\0') +   // memorized message number
                          "0" + "  ";              // comm port of a local call, reserved
  ASSERT_EQ(128u, sys.size());
  EXPECT_EQ(sys, read("PCB/PCBOARD.SYS"));

  // The caller's record: security refreshed (privilege 5 + 20), minutes used
  // 0, every other byte as it was; the other record untouched.
  std::string users = users_before;
  users[400 + 107] = 25;
  users[400 + 183] = users[400 + 184] = 0;
  EXPECT_EQ(users, read("PCB/USERS"));

  std::string nodes(4 * 53, 'x');
  nodes.replace(2 * 53, 53, "L 3 " + std::string(49, ' '));
  EXPECT_EQ(nodes, read("PCB/NODES"));
  EXPECT_EQ("2\r\n031490\r\n", read("DOOR/DALVIG3.DTA"));
  EXPECT_EQ("", read("DOOR/DALVIG3.LOG"));
}

TEST_F(CallTest, EachBbsTypeReadsItsDropFileAndNamesItsFlagFile) {
  const std::string dorinfo = crlf_lines({"MY BBS", "SYS", "OP", "COM0", "0 BAUD,N,8,1", " 0 ",
                                          " john ", "doe", "SPRINGFIELD", "1", "25", "44.6"});
  struct Case {
    const char* type;
    const char* node;
    const char* multi;
    const char* drop_file;
    std::string drop;
    const char* flag;
  };
  const Case kCases[] = {
      {"1", "5", " 0", "BBS/LASTUS05.DAT", opus_lastus("John Doe", 25, 0, 1, 45), "MIRABE05.GO"},
      {"1", "12", " 0", "BBS/LASTUS12.DAT", opus_lastus("John Doe", 25, 0, 1, 45), "MIRABE12.GO"},
      {"1", "0", "-1", "BBS/LASTUSER.DAT", opus_lastus("John Doe", 25, 0, 1, 45), "MIRABEER.GO"},
      {" 2 ", "3", " 0", "BBS/LASTUSER.BBS", maximus_lastus("John Doe", 45, 5, 0), "MIRABEER.GO"},
      {"3", "0", "-1", "BBS/LASTUS00.BBS", maximus_lastus("John Doe", 45, 5, 0), "MIRABE00.GO"},
      {"4", "1", "-1", "BBS/DORINFO1.DEF", dorinfo, "MIRABE.GO"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.drop_file);
    std::filesystem::remove_all(path("NODE"));
    std::filesystem::remove_all(path("BBS"));
    std::filesystem::create_directory(path("NODE"));
    std::filesystem::create_directory(path("BBS"));
    write_config(c.type);
    write_pcboard_dat({{90, c.multi}, {91, c.node}});
    write_standard_board();
    write(c.drop_file, c.drop);

    const ProcessResult r = run_bridge("Y\r");
    EXPECT_EQ(std::vector<std::string>{c.flag}, node_files()) << r.out;
    EXPECT_EQ(25, read("PCB/USERS")[400 + 107]);  // the BBS's level, all types
    const std::string sys = read("PCB/PCBOARD.SYS");
    ASSERT_EQ(128u, sys.size());
    EXPECT_EQ(padded("JOHN", 15), sys.substr(25, 15));
    EXPECT_EQ(std::string(1, static_cast<char>(std::atoi(c.node))), sys.substr(111, 1));
    EXPECT_EQ("Local", sys.substr(18, 5));
    // 45 minutes left (RBBS's 44.6 rounded)
    EXPECT_EQ(std::string("\x2d\x00", 2), sys.substr(109, 2));
  }
}

TEST_F(CallTest, LockedPortSpeedIsWrittenEvenForALocalCall) {
  write_config("3");
  write_pcboard_dat({{53, " 19200 "}, {54, "-1"}});
  write_standard_board();
  write("BBS/LASTUSER.BBS", maximus_lastus("John Doe", 45, 5, 0));
  run_bridge("Y\r");
  const std::string sys = read("PCB/PCBOARD.SYS");
  EXPECT_EQ("19200", sys.substr(13, 5));
  EXPECT_EQ("Local", sys.substr(18, 5));
}

TEST_F(CallTest, CallerNotInTheIndexGoesBackToTheBbsAndChangesNothing) {
  write_config("3");
  write_pcboard_dat();
  write_standard_board();
  write_node_data("1", "1\r\n030190\r\n");
  write("PCB/PCBOARD.SYS", "an earlier caller's");
  write("BBS/LASTUSER.BBS", maximus_lastus("Jane Roe", 45, 5, 0));

  const ProcessResult r = run_bridge("Y\r");
  EXPECT_EQ(std::vector<std::string>{"MIRABEER.RET"}, node_files());
  EXPECT_TRUE(
      r.out.ends_with("Last user on this node was ANN SMITH\n"
                      "\n"
                      "\n"
                      "Your name is \"JANE ROE\"\n"
                      "Sorry, but you have not yet been verified by the SysOp.\n"
                      "\n"
                      "Reloading BBS\n"
                      "\n"))
      << r.out;
  EXPECT_EQ("an earlier caller's", read("PCB/PCBOARD.SYS"));
  EXPECT_EQ("1\r\n030190\r\n", read("DOOR/DALVIG1.DTA"));
}

TEST_F(CallTest, UnknownBbsTypeReadsNoDropFileAndFindsNoCaller) {
  write_config("5");
  write_pcboard_dat();
  write_standard_board();
  const ProcessResult r = run_bridge("Y\r");
  EXPECT_EQ(std::vector<std::string>{"MIRABE.RET"}, node_files());
  EXPECT_NE(std::string::npos, r.out.find("Your name is \"\"")) << r.out;
}

}  // namespace
}  // namespace mira::testing
