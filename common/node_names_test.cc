/*
 * Pins down how a board type, a node number and the multi-node flag become file names, and how the
 * fields of a node data file are read back. Tables hold most of the cases, and SCOPED_TRACE names
 * the row that fails. error_of yields the code of the run error a call raises, so failures are
 * compared like values. Only the last test touches the disk, in a temporary directory.
 */
#include "common/node_names.h"

#include <gtest/gtest.h>

#include "platform/run_error.h"
#include "tests/support/test_support.h"

namespace mira {
namespace {

using testing::error_of;

TEST(NodeNames, DropFileAndTag) {
  struct Case {
    BbsType type;
    const char* node;
    MultiNode multi;
    const char* tag;
    const char* file;
  };
  using M = MultiNode;
  // For Opus the tag follows the node text, not the flag: "5" gives "05" even with kSingleNode,
  // while "0" and an empty text give "er", which completes LASTUSER.
  const Case kCases[] = {
      {BbsType::kOpus110, "0", M::kSingleNode, "er", "C:\\BBS\\lastuser.dat"},
      {BbsType::kOpus110, "5", M::kSingleNode, "05", "C:\\BBS\\lastus05.dat"},
      {BbsType::kOpus110, "12", M::kNetwork, "12", "C:\\BBS\\lastus12.dat"},
      {BbsType::kOpus110, "", M::kNetwork, "er", "C:\\BBS\\lastuser.dat"},  // no line 91
      // Maximus: a single-node board has LASTUSER whatever its node number.
      {BbsType::kMax100, "3", M::kSingleNode, "er", "C:\\BBS\\lastuser.bbs"},
      {BbsType::kMax102, "1", M::kSingleNode, "er", "C:\\BBS\\lastuser.bbs"},
      {BbsType::kMax102, "0", M::kNetwork, "00", "C:\\BBS\\lastus00.bbs"},
      {BbsType::kMax102, "7", M::kNetwork, "07", "C:\\BBS\\lastus07.bbs"},
      {BbsType::kMax100, "12", M{1}, "12", "C:\\BBS\\lastus12.bbs"},  // any flag but 0
      {BbsType::kRbbs172, "1", M::kNetwork, "", "C:\\BBS\\dorinfo1.def"},
      {BbsType::kNone, "1", M::kNetwork, "", ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.file);
    EXPECT_EQ(c.tag, node_tag(c.type, c.node, c.multi));
    EXPECT_EQ(c.file, drop_file_path(c.type, "C:\\BBS", c.node, c.multi));
  }
  // The node text becomes part of a name, so a character that would change the path raises
  // kBadFileName, whether the tag alone or the whole path is asked for.
  EXPECT_EQ(kBadFileName,
            error_of([] { node_tag(BbsType::kMax102, "1\\..", MultiNode::kNetwork); }));
  EXPECT_EQ(kBadFileName, error_of([] {
              drop_file_path(BbsType::kRbbs172, "C:", "1:", MultiNode::kSingleNode);
            }));
}

TEST(NodeNames, MultiNodeFlagFromLine90OrTheCommandLine) {
  PcboardDat dat;
  dat.lines_read = 89;
  dat.line[90] = " 0";  // not reached: the command line's flag stays
  EXPECT_EQ(MultiNode::kNetwork, multi_node_flag(MultiNode::kNetwork, dat));
  dat.lines_read = 90;
  EXPECT_EQ(MultiNode::kSingleNode, multi_node_flag(MultiNode::kNetwork, dat));
  dat.line[90] = "-1";
  EXPECT_EQ(MultiNode::kNetwork, multi_node_flag(MultiNode::kSingleNode, dat));
  // An empty line that was reached counts as zero, so it still overrides the command line.
  dat.line[90] = "";
  EXPECT_EQ(MultiNode::kSingleNode, multi_node_flag(MultiNode::kNetwork, dat));
}

TEST(NodeNames, WorkDirectoryNodeDataAndPcboardSys) {
  // Trailing blanks go only when a backslash stands before them; in the next case the blank is
  // kept as part of the name.
  EXPECT_EQ("C:\\DOOR", work_directory("C:\\DOOR\\  "));
  EXPECT_EQ("C:\\DOOR ", work_directory("C:\\DOOR "));
  EXPECT_EQ("C:\\DOOR\\dalvig12.dta", node_data_file_path(work_directory("C:\\DOOR\\"), "12"));
  EXPECT_EQ("\\dalvig.dta", node_data_file_path("", ""));
  EXPECT_EQ(kBadFileName, error_of([] { node_data_file_path("C:", "1|2"); }));
  EXPECT_EQ("C:\\PCB\\PCBOARD.SYS", pcboard_sys_path("C:\\PCB"));
}

TEST(NodeNames, NodeDataFields) {
  testing::TempDir dir;
  struct Case {
    const char* content;
    std::vector<std::string> fields;
  };
  // At most two fields come back, each without its surrounding blanks and cut at a comma; a third
  // line is ignored.
  const Case kCases[] = {
      {"17\r\n012990\r\n", {"17", "012990"}},
      {"  17 ,x\r\n 012990 \r\nthird\r\n", {"17", "012990"}},
      {"17\r\n", {"17"}},
      {"", {}},
      {"\x1a", {}},  // Ctrl-Z ends the file
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.content);
    testing::write_file(dir.file("DALVIG1.DTA"), c.content);
    EXPECT_EQ(c.fields, read_node_data_file(dir.file("DALVIG1.DTA")));
  }
  // A missing file is an error, unlike an empty one, which gives no fields.
  EXPECT_EQ(kFileNotFound, error_of([&] { read_node_data_file(dir.file("DALVIG2.DTA")); }));
}

}  // namespace
}  // namespace mira
