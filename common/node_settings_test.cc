/*
 * Tests the settings stages one by one: the command line from plain strings, the other two inputs
 * from small files written to a temporary directory. The PCBOARD.DAT tests share a fixture that
 * writes a numbered file and runs read_pcboard_settings on it. The last test chains the
 * configuration steps in the order their data needs.
 */
#include "common/node_settings.h"

#include <gtest/gtest.h>

#include <map>

#include "tests/support/test_support.h"

namespace mira {
namespace {

TEST(CommandLine, Words) {
  struct Case {
    const char* tail;  // as the command tail arrives: upper case
    bool usable;
    const char* config;
    const char* flow;
    MultiNode multi;
  };
  using M = MultiNode;
  // In "-CA.CFG -C" the bare switch empties the path again, so the tail is unusable. MULTI alone
  // is unusable too, yet its flag is expected to be set: the words are taken before the result is
  // decided.
  const Case kCases[] = {
      {"/CC:\\PCB\\X.CFG CTS", true, "C:\\PCB\\X.CFG", "CTS", M::kSingleNode},
      {"-CA.CFG -CB.CFG", true, "B.CFG", "", M::kSingleNode},     // the last path wins
      {"-CA.CFG CTS XON", true, "A.CFG", "XON", M::kSingleNode},  // so does the last flow word
      {"-CA.CFG CTS/XON MULTI", true, "A.CFG", "CTS/XON", M::kNetwork},
      {"-CA.CFG FOO CTSX", true, "A.CFG", "", M::kSingleNode},  // other words are ignored
      {"  -CA.CFG", true, "A.CFG", "", M::kSingleNode},
      {"-C", false, "", "", M::kSingleNode},
      {"-CA.CFG -C", false, "", "", M::kSingleNode},
      {"MULTI", false, "", "", M::kNetwork},
      {"   ", false, "", "", M::kSingleNode},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.tail);
    // Each case needs fresh settings, because the parser changes only the fields its words name.
    NodeSettings run;
    EXPECT_EQ(c.usable, parse_command_line(c.tail, run));
    EXPECT_EQ(c.config, run.config_path);
    EXPECT_EQ(c.flow, run.flow_word);
    EXPECT_EQ(c.multi, run.multi_node);
  }
}

class SettingsTest : public ::testing::Test {
 protected:
  NodeSettings read_settings(const std::map<int, std::string>& lines, int count = 116,
                             const std::string& flow = "",
                             MultiNode multi = MultiNode::kSingleNode) {
    std::string dat;
    for (int n = 1; n <= count; ++n) {
      const auto it = lines.find(n);
      // The filler is never "-1", so the CTS switch and the locked port speed stay off unless a
      // test sets their lines.
      dat += (it != lines.end() ? it->second : "L" + std::to_string(n)) + "\r\n";
    }
    testing::write_file(dir_.file("PCBOARD.DAT"), dat);
    NodeSettings run;
    run.pcboard_dat_path = dir_.file("PCBOARD.DAT");
    run.flow_word = flow;
    run.multi_node = multi;
    read_pcboard_settings(run);
    return run;
  }
  testing::TempDir dir_;
};

TEST_F(SettingsTest, FlowControlAfterTheCtsSwitch) {
  struct Case {
    const char* word;
    const char* line57;
    FlowControl code;
  };
  using F = FlowControl;
  // With "-1" only the CTS half goes, so "CTS/XON" ends as XON and "CTS" as none; with " 0" each
  // word keeps its own code.
  const Case kCases[] = {
      {"CTS/XON", "-1", F::kXonXoff},
      {"CTS", "-1", F::kNone},
      {"XON", "-1", F::kXonXoff},
      {"XON", " 0", F::kXonXoff},
      {"CTS/XON", " 0", F::kCtsAndXonXoff},
      {"CTS", " 0", F::kCts},
      {"", "-1", F::kNone},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.word) + " / " + c.line57);
    const NodeSettings run = read_settings({{57, c.line57}}, 116, c.word);
    EXPECT_EQ(c.code, flow_control_code(run.flow_word));
  }
}

TEST_F(SettingsTest, LinesTheBridgeTakes) {
  NodeSettings run = read_settings({{28, "C:\\PCB\\"},
                                    {52, "COM2"},
                                    {53, " 19200 "},
                                    {54, "-1"},
                                    {90, "-1"},
                                    {91, "05"},
                                    {112, "-1"},
                                    {113, "04:30"}});
  EXPECT_EQ("C:\\PCB\\", run.index_prefix);
  EXPECT_EQ("L29", run.users_path);
  EXPECT_EQ("L32", run.pwrd_path);
  EXPECT_EQ("L41", run.node_status_path);
  // The fourth character of "COM2".
  EXPECT_EQ("2", run.com_port_digit);
  EXPECT_EQ("19200", run.locked_port_speed);
  EXPECT_EQ(MultiNode::kNetwork, run.multi_node);
  // The number is taken by value, so the leading zero of "05" is gone.
  EXPECT_EQ("5", run.node_number);
  EXPECT_EQ("-1", run.event_active);
  EXPECT_EQ("04:30", run.event_time);
  // The port number stays 0 until this step turns the digit into a number.
  choose_port_and_flow(run);
  EXPECT_EQ(2, run.port_number);

  EXPECT_EQ("", read_settings({{53, "19200"}, {54, " 0"}}).locked_port_speed);
  // Line 90 overrides MULTI on the command line.
  EXPECT_EQ(MultiNode::kSingleNode,
            read_settings({{90, " 0"}}, 116, "", MultiNode::kNetwork).multi_node);
  // A file that ends before line 90 keeps the command line's flag and
  // leaves the later values empty.
  const NodeSettings short_file = read_settings({{52, "COM1"}}, 89, "", MultiNode::kNetwork);
  // With 89 lines the file stops one short of the flag's line, so the MULTI passed in survives.
  EXPECT_EQ(MultiNode::kNetwork, short_file.multi_node);
  EXPECT_EQ("", short_file.node_number);
  const NodeSettings hundred = read_settings({{91, "3"}}, 100);
  EXPECT_EQ("3", hundred.node_number);
  EXPECT_EQ("", hundred.event_time);
}

TEST(Configuration, WorkDirectoryLosesOneTrailingBackslash) {
  testing::TempDir dir;
  struct Case {
    const char* line1;
    const char* work_dir;
  };
  // Trailing blanks go only together with a backslash before them: the last row has none and keeps
  // its blanks. Of two backslashes one stays.
  const Case kCases[] = {
      {"C:\\DOOR", "C:\\DOOR"},
      {"C:\\DOOR\\  ", "C:\\DOOR"},
      {"C:\\DOOR\\\\", "C:\\DOOR\\"},
      {"C:\\DOOR  ", "C:\\DOOR  "},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.line1);
    testing::write_file(dir.file("X.CFG"),
                        testing::crlf_lines({c.line1, "USER.BBS", "C:\\PCB\\PCBOARD.DAT", " 2 "}));
    NodeSettings run;
    run.config_path = dir.file("X.CFG");
    read_configuration(run);
    // This step and the next work on the paths and the type code that read_configuration has just
    // stored, so they cannot come before it.
    derive_directories(run);
    choose_bbs_type(run);
    EXPECT_EQ(c.work_dir, run.work_dir);
    EXPECT_EQ("", run.bbs_dir);  // no backslash: the root of the current drive
    EXPECT_EQ("C:\\PCB", run.pcboard_dir);
    // The file holds " 2 ", so this also shows that blanks around the code do not matter.
    EXPECT_EQ(BbsType::kMax100, run.bbs_type);
  }
}

}  // namespace
}  // namespace mira
