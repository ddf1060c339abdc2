// Boards whose BBS files hold what the BBS packages themselves write (C
// strings with left-overs after the zero byte, RBBS's 15-character
// passwords, Maximus's unsigned counters, names that do not begin with a
// letter), taken through the converter, the bridge, the door stand-in and
// miraback as a sysop's board runs them.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/bridge/board.h"

namespace mira::testing {
namespace {

std::string le16(int v) {
  return {static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF)};
}
int word_at(const std::string& s, std::size_t at) {
  return static_cast<unsigned char>(s[at]) | static_cast<unsigned char>(s[at + 1]) << 8;
}

void put(std::string& rec, std::size_t at, const std::string& bytes) {
  rec.replace(at, bytes.size(), bytes);
}

// A Maximus 1.02 user record: C strings, then zero bytes.
std::string maximus_user(const std::string& name, const std::string& city = "",
                         const std::string& password = "") {
  std::string rec(180, '\0');
  put(rec, 0, name);
  put(rec, 36, city);
  put(rec, 112, password);
  put(rec, 140, le16(5));  // privilege 5: security level 25
  return rec;
}

class BbsFilesTest : public BoardTest {
 protected:
  void SetUp() override {
    write_pcboard_dat();  // single node, node 1
    write("PCB/PWRD", crlf_lines({"ONE,10,30,100", "TWO,25,60,500"}));
  }
  ProcessResult convert(const std::vector<std::string>& words = {}) {
    std::vector<std::string> args{"-cC:\\PCB\\MIRABE1.CFG"};
    args.insert(args.end(), words.begin(), words.end());
    return run_program("miraconv", args);
  }
  // A local call by the caller of the drop file: the bridge, the door
  // stand-in (150 KB down, 40 up, 7 minutes) and miraback.
  void call_through_the_door() {
    for (const std::string& f : node_files()) std::filesystem::remove(path("NODE/" + f));
    const ProcessResult bridge = run_bridge("Y\r");
    const std::vector<std::string> flags = node_files();
    ASSERT_TRUE(flags.size() == 1 && flags[0].ends_with(".GO")) << bridge.out;
    const ProcessResult door =
        run_program("mira-door-standin", {"C:\\PCB\\PCBOARD.DAT", "150", "40", "7"});
    ASSERT_EQ(0, door.exit_code) << door.err;
    const ProcessResult back = run_program("miraback", {"-cC:\\PCB\\MIRABE1.CFG"});
    ASSERT_NE(std::string::npos, back.out.find("has updated the USER file")) << back.out;
  }
  // The users record the bridge handed to the door, or 0 when it found none.
  int record_handed_over(const std::string& caller) {
    write("BBS/LASTUSER.BBS", maximus_user(caller));
    for (const std::string& f : node_files()) std::filesystem::remove(path("NODE/" + f));
    run_bridge("Y\r");
    if (node_files() != std::vector<std::string>{"MIRABEER.GO"}) return 0;
    return word_at(read("PCB/PCBOARD.SYS"), 23);
  }
};

// RBBS compares all 15 characters of a password; PCBoard holds 12. A call
// in which the caller changed nothing leaves the RBBS record's password and
// city as RBBS wrote them.
TEST_F(BbsFilesTest, RbbsPasswordOfFifteenCharactersSurvivesTheCall) {
  write_config("4");
  std::string ann(128, ' ');
  put(ann, 0, "ANN SMITH");
  put(ann, 31, "CORRECTHORSEBAT");
  put(ann, 46, le16(10));
  put(ann, 62, "SPRINGFIELD");
  std::string users = std::string(128, ' ') + ann;
  users.replace(0, 8, "SYSOP   ");
  write("BBS/USER.BBS", users);
  write("BBS/DORINFO1.DEF", crlf_lines({"BOARD", "SYSOP", "", "COM0", "0 BAUD,N,8,1", " 0", "ANN",
                                        "SMITH", "SPRINGFIELD", "1", "10", "45"}));
  ASSERT_NE(std::string::npos, convert().out.find("successful"));
  call_through_the_door();
  const std::string after = read("BBS/USER.BBS").substr(128);
  EXPECT_EQ("CORRECTHORSEBAT", after.substr(31, 15));
  EXPECT_EQ(ann.substr(62, 24), after.substr(62, 24));
}

// Maximus keeps its kilobyte counters as unsigned words and its texts in
// the case the caller typed them: 40000 KB stays 40000 KB (plus the door's
// downloads), and an unchanged city and password are not proper-cased.
TEST_F(BbsFilesTest, MaximusCountersAbove32767AndTextsInTheirOwnCase) {
  write_config("3");
  std::string ann = maximus_user("Ann Smith", "Lake Forest Park", "MySecret");
  put(ann, 166, le16(100));    // KB uploaded
  put(ann, 168, le16(40000));  // KB downloaded
  write("BBS/USER.BBS", ann);
  write("BBS/LASTUSER.BBS", ann);
  ASSERT_NE(std::string::npos, convert().out.find("successful"));
  call_through_the_door();
  const std::string lastus = read("BBS/LASTUSER.BBS");
  EXPECT_EQ(140, word_at(lastus, 166));
  EXPECT_EQ(40150, word_at(lastus, 168));
  EXPECT_EQ(150, word_at(lastus, 170));
  EXPECT_EQ(ann.substr(36, 36), lastus.substr(36, 36));    // city
  EXPECT_EQ(ann.substr(112, 16), lastus.substr(112, 16));  // password
}

// A renamed user keeps the tail of the longer old name after the zero byte.
TEST_F(BbsFilesTest, NameEndsAtItsZeroByte) {
  write_config("3");
  const std::string quinn = maximus_user(std::string("QUINN QUERY\0NNNN", 16));
  write("BBS/USER.BBS", maximus_user("ANN SMITH") + quinn);
  ASSERT_NE(std::string::npos, convert().out.find("successful"));
  EXPECT_EQ(2, record_handed_over(std::string("QUINN QUERY\0NNNN", 16)));
}

// Names that do not begin with a letter are filed in PCBNDX.A and PCBNDX.Z,
// where the bridge (and PCBoard) look for them, after a full conversion and
// after an update that moved them.
TEST_F(BbsFilesTest, CallersWhoseNamesBeginWithADigitOrAnUnderscoreAreFound) {
  write_config("3");
  write("BBS/USER.BBS", maximus_user("ANN SMITH") + maximus_user("9LIVES") +
                            maximus_user("_UNDER") + maximus_user(" ZED LEADING"));
  ASSERT_NE(std::string::npos, convert().out.find("successful"));
  EXPECT_EQ(2, record_handed_over("9LIVES"));
  EXPECT_EQ(3, record_handed_over("_UNDER"));
  EXPECT_EQ(4, record_handed_over("ZED LEADING"));

  write("BBS/USER.BBS", maximus_user("9LIVES") + maximus_user("_UNDER"));
  // The lookups handed their callers to a door that never ran: node 1 is
  // still marked, and the sysop knows it is not in the door.
  ASSERT_NE(std::string::npos, convert({"UPDT", "DEAD:1"}).out.find("Update complete."));
  EXPECT_EQ(1, record_handed_over("9LIVES"));
  EXPECT_EQ(2, record_handed_over("_UNDER"));
  for (const char* other : {"PCB/PCBNDX.9", "PCB/PCBNDX._", "PCB/PCBNDX."})
    EXPECT_FALSE(path_exists(path(other))) << other;
}

}  // namespace
}  // namespace mira::testing
