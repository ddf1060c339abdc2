// The graphics question at the local keyboard: keys, answers, the warning
// bells and the time-out, and the sysop's F1.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <regex>
#include <thread>

#include "tests/bridge/board.h"

namespace mira::testing {
namespace {

class InputTest : public BoardTest {
 protected:
  void SetUp() override {
    write_config("3");
    write_pcboard_dat();
    write_standard_board();
    write_node_data("1", "0\r\n012990\r\n");
    write("BBS/LASTUSER.BBS", maximus_lastus("John Doe", 45, 5, 0));
  }
};

std::size_t count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST_F(InputTest, KeysAndAnswers) {
  struct Case {
    const char* keys;
    char graphics;     // PCBOARD.SYS offset 11
    int prompts;       // times the question was asked
    const char* echo;  // what the sysop saw after the first prompt box
  };
  const Case kCases[] = {
      {"Y\r", 'Y', 1, "Y\n\n"},
      {"y\r", 'Y', 1, "y\n\n"},
      {"YE\r", 'Y', 1, "YE\n\n"},
      {"YES\r", 'Y', 1, "YE\n\n"},  // a third character does not fit
      {"n\r", 'N', 1, "n\n\n"},
      {"No\r", 'N', 1, "No\n\n"},
      {"YN\r", 'N', 1, "YN\n\n"},  // an N anywhere wins
      {"NY\r", 'N', 1, "NY\n\n"},
      {"\rY\r", 'Y', 1, "Y\n\n"},       // Enter on an empty answer is ignored
      {"\bN\bY\r", 'Y', 1, "N Y\n\n"},  // backspace drops the last character
      {"N\x7fY\r", 'Y', 1, "N Y\n\n"},  // so does a terminal's DEL
      {"Y\n", 'Y', 1, "Y\n\n"},         // LF ends the answer like Enter
      {"X\rY\r", 'Y', 2, "X\n\n"},      // no Y or N: asked again
      {" \r1\rn\r", 'N', 3, " \n\n"},
      // The sysop's other keys are dropped whole: Up, Ctrl-Right, F2, F5,
      // Home, Alt-x, the Linux console's F2, and a sequence cut short by the
      // next one's ESC.
      {"\x1b[A\x1b[1;5C\x1bOQ\x1b[15~\x1b[H\x1bx\x1b[[B\x1b[1\x1b[BY\r", 'Y', 1, "Y\n\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(::testing::PrintToString(std::string(c.keys)));
    const ProcessResult r = run_bridge(c.keys);
    EXPECT_EQ(std::vector<std::string>{"MIRABEER.GO"}, node_files());
    EXPECT_EQ(c.graphics, read("PCB/PCBOARD.SYS")[11]);
    const std::string prompt = "Do you want Graphics? (  )";
    EXPECT_EQ(static_cast<std::size_t>(c.prompts), count(r.out, prompt)) << r.out;
    EXPECT_EQ(c.echo, r.out.substr(r.out.find(prompt) + prompt.size(), std::string(c.echo).size()));
  }
}

// The sysop's screen on a terminal of its own (MIRA_CONSOLE): colour codes
// only where the sysop wants and the terminal has colours, the cursor
// work the status bar needs always; the Esc key is no part of the answer
// (two of them would fill the box and leave no room for the Y).
TEST_F(InputTest, SysopTerminalColoursAndTheEscKey) {
  struct Case {
    const char* term;
    const char* no_color;  // nullptr: not set
    bool colours;
  };
  const Case kCases[] = {
      {"xterm", nullptr, true},
      {"xterm", "1", false},
      {"xterm", "", true},  // set but empty: no request
      {"vt100", nullptr, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.term) + " NO_COLOR=" + (c.no_color ? c.no_color : "(unset)"));
    for (const std::string& f : node_files()) std::filesystem::remove(path("NODE/" + f));
    CallerPty console = open_caller_pty();  // its master does not block
    std::map<std::string, std::string> env = {{"MIRA_CONSOLE", console.slave_path},
                                              {"TERM", c.term}};
    if (c.no_color) env["NO_COLOR"] = c.no_color;
    RunningBridge b = start_bridge(env, "", true);
    Received screen{console.master, {}, false};
    ASSERT_TRUE(wait_for(screen, "Do you want Graphics? (", b)) << screen.bytes;
    for (const char* keys : {"\x1b", "\x1b", "Y\r"}) {
      put(console.master, keys);
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_TRUE(wait_for(screen, "Now loading", b)) << screen.bytes;
    finish(b);
    receive_until(screen, "\x1b[0m", 200);  // what the end of the run restores
    close_pty(console);
    EXPECT_EQ(std::vector<std::string>{"MIRABEER.GO"}, node_files());
    EXPECT_EQ('Y', read("PCB/PCBOARD.SYS")[11]);
    const bool sgr = std::regex_search(screen.bytes, std::regex("\x1b\\[[0-9;]*m"));
    EXPECT_EQ(c.colours, sgr) << ::testing::PrintToString(screen.bytes);
    EXPECT_TRUE(std::regex_search(screen.bytes, std::regex("\x1b\\[24;1H")))
        << ::testing::PrintToString(screen.bytes);
  }
}

TEST_F(InputTest, NoKeyRingsAtEachMarkAndTimesOutAtSixMinutes) {
  struct Case {
    const char* what;
    bool keyboard_stays_open;
    int bells;
  };
  const Case kCases[] = {
      // The clock runs 1000 times faster: six minutes take 0.36 s.
      {"a keyboard where nobody types", true, 15},
      // No key can ever come: the question gives up at once.
      {"a keyboard at end of input", false, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(path("NODE/MIRABEER.RET"));
    RunningBridge b = start_bridge({{"MIRA_TIME_SCALE", "1000"}}, "", c.keyboard_stays_open);
    EXPECT_TRUE(ended_within(b, 10000));  // before finish() ends the keyboard
    finish(b);
    const std::string& out = b.console.bytes;
    EXPECT_EQ(std::vector<std::string>{"MIRABEER.RET"}, node_files());
    const std::string prompt = "Do you want Graphics? (  )";
    const auto at = out.find(prompt);
    ASSERT_NE(std::string::npos, at) << out;
    EXPECT_EQ(std::string(static_cast<std::size_t>(c.bells), '\a') + "\nReloading BBS\n\n",
              out.substr(at + prompt.size()));
    EXPECT_EQ(0u, count(out.substr(0, at), "\a"));
    EXPECT_FALSE(path_exists(path("PCB/PCBOARD.SYS")));
    EXPECT_EQ("0\r\n012990\r\n", read("DOOR/DALVIG1.DTA"));
  }
}

TEST_F(InputTest, SysopF1EndsTheCall) {
  // F1 in its two common forms, and Ctrl-C.
  for (const char* keys : {"\x1bOP", "\x1b[11~", "N\x1bOPY\r", "\x03", "N\x03Y\r"}) {
    SCOPED_TRACE(::testing::PrintToString(std::string(keys)));
    const ProcessResult r = run_bridge(keys);
    EXPECT_EQ(std::vector<std::string>{"MIRABEER.RET"}, node_files());
    EXPECT_FALSE(path_exists(path("PCB/PCBOARD.SYS")));
    EXPECT_EQ(std::string::npos, r.out.find("Goodbye"));  // a local caller is told nothing
  }
}

}  // namespace
}  // namespace mira::testing
