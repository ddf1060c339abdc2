// The sysop's screen on a real terminal: mirabend runs in a tmux pane of 80
// by 25 (its own server on a private socket), the test reads the screen with
// capture-pane and types with send-keys, and plays the remote caller on a
// pseudo-terminal. Skipped where tmux is not installed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <sstream>
#include <thread>

#include "tests/bridge/board.h"
#include "tests/bridge/terminal_session.h"

namespace mira::testing {
namespace {

using namespace std::chrono_literals;

// One character cell as tmux shows it: ANSI colour numbers (-1: the
// terminal's default) and bold.
struct Cell {
  char ch = ' ';
  int fg = -1;
  int bg = -1;
  bool bold = false;
};
using Screen = std::vector<std::vector<Cell>>;

constexpr int kBlack = 0, kWhite = 7;

// Reads `capture-pane -e` output: text with SGR sequences, one line per row.
Screen parse_capture(const std::string& text) {
  Screen screen(1);
  Cell pen;
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] == '\x1b' && i + 1 < text.size() && text[i + 1] == '[') {
      std::size_t j = i + 2;
      while (j < text.size() && !std::isalpha(static_cast<unsigned char>(text[j]))) ++j;
      if (j < text.size() && text[j] == 'm') {
        std::stringstream params(text.substr(i + 2, j - i - 2));
        std::string p;
        bool any = false;
        while (std::getline(params, p, ';')) {
          any = true;
          const int n = p.empty() ? 0 : std::atoi(p.c_str());
          if (n == 0) pen = Cell{};
          if (n == 1) pen.bold = true;
          if (n == 22) pen.bold = false;
          if (n >= 30 && n <= 37) pen.fg = n - 30;
          if (n == 39) pen.fg = -1;
          if (n >= 40 && n <= 47) pen.bg = n - 40;
          if (n == 49) pen.bg = -1;
        }
        if (!any) pen = Cell{};
      }
      i = j + 1;
      continue;
    }
    if (text[i] == '\n') {
      screen.emplace_back();
    } else {
      Cell c = pen;
      c.ch = text[i];
      screen.back().push_back(c);
    }
    ++i;
  }
  return screen;
}

// Row and column from 1; a cell past the end of a row is a blank.
Cell cell(const Screen& s, int row, int col) {
  const auto r = static_cast<std::size_t>(row - 1), c = static_cast<std::size_t>(col - 1);
  if (r >= s.size() || c >= s[r].size()) return Cell{};
  return s[r][c];
}

std::string row_text(const Screen& s, int row) {
  std::string text;
  for (int col = 1; col <= 80; ++col) text.push_back(cell(s, row, col).ch);
  return text;
}

std::string padded(std::string s, std::size_t width) {
  s.resize(width, ' ');
  return s;
}

// The colours of columns from..to of a row, all the same: true.
::testing::AssertionResult coloured(const Screen& s, int row, int from, int to, int fg, int bg,
                                    bool bold) {
  for (int col = from; col <= to; ++col) {
    const Cell c = cell(s, row, col);
    if (c.fg != fg || c.bg != bg || c.bold != bold)
      return ::testing::AssertionFailure()
             << "row " << row << " column " << col << " '" << c.ch << "': fg " << c.fg << " bg "
             << c.bg << (c.bold ? " bold" : "");
  }
  return ::testing::AssertionSuccess();
}

// A Maximus board whose caller JOHN DOE came in at 2400 on COM1, with its
// own tmux server.
class ScreenTest : public BoardTest {
 protected:
  void SetUp() override {
    tmux_ = find_program("tmux");
    if (tmux_.empty()) GTEST_SKIP() << "tmux is not installed";
    write_config("3");
    write_pcboard_dat({{52, "COM1"}, {90, "-1"}});
    write_standard_board();
    write_node_data("1", "0\r\n012990\r\n");
    write("BBS/LASTUS01.BBS", maximus_lastus("John Doe", 45, 5, 2400));
    write("tmux.conf", "set -g status off\n");
    pty_ = open_caller_pty();
    caller_ = Received{pty_.master, {}, false};
  }
  void TearDown() override {
    if (!tmux_.empty()) tmux({"kill-server"});
    close_pty(pty_);
  }

  ProcessResult tmux(std::vector<std::string> args) {
    args.insert(args.begin(), {"-S", path("tmux.sock"), "-f", path("tmux.conf")});
    ProcessOptions options;
    options.unset_env = {"TMUX"};
    return run_process(tmux_, args, options);
  }

  // Starts mirabend in a pane of 80 columns; `env` is added to its
  // environment ("NAME=value ...").
  void start(int rows = 25, const std::string& env = "") {
    const std::string command =
        "cd " + shell_quoted(path("NODE")) +
        " && exec env -u MIRA_CONSOLE -u MIRA_TIME_SCALE -u MIRA_DEFAULT_DRIVE MIRA_DRIVE_C=" +
        shell_quoted(path("")) + " MIRA_FAKE_NOW=" + shell_quoted(kFakeNow) +
        " MIRA_COM1=" + shell_quoted(pty_.slave_path) + " " + env + " " +
        shell_quoted(program_path("mirabend")) + " " + shell_quoted("-cC:\\PCB\\MIRABE1.CFG");
    const ProcessResult r =
        tmux({"new-session", "-d", "-x", "80", "-y", std::to_string(rows), "-s", "node", command});
    ASSERT_EQ(0, r.exit_code) << r.err;
  }

  Screen capture() {
    return parse_capture(tmux({"capture-pane", "-p", "-e", "-N", "-t", "node"}).out);
  }

  // Captures until the screen shows `text`; the last capture either way.
  Screen wait_for_screen(const std::string& text) {
    Screen s;
    for (int i = 0; i < 250; ++i) {
      s = capture();
      for (int row = 1; row <= static_cast<int>(s.size()); ++row)
        if (row_text(s, row).find(text) != std::string::npos) return s;
      std::this_thread::sleep_for(20ms);
    }
    ADD_FAILURE() << "the screen never showed " << text;
    return s;
  }

  // Waits for mirabend to end: the pane, and with it the server, goes away.
  bool wait_for_end() {
    for (int i = 0; i < 250; ++i) {
      if (tmux({"has-session", "-t", "node"}).exit_code != 0) return true;
      std::this_thread::sleep_for(20ms);
    }
    return false;
  }

  std::string tmux_;
  CallerPty pty_;
  Received caller_;
};

TEST_F(ScreenTest, StatusBarOnTheLastTwoRowsBeforeAndAfterTheCallerIsFound) {
  // Another node holds PCBNDX.J open exclusively: the lookup waits (the
  // network pause) with the bar as it stands before the caller is found.
  const int index = ::open(path("PCB/PCBNDX.J").c_str(), O_RDWR | O_CLOEXEC);
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = static_cast<off_t>(1) << 62;  // the sharing sentinel
  fl.l_len = 1;
  ASSERT_EQ(0, ::fcntl(index, F_OFD_SETLK, &fl));
  start();
  Screen s = wait_for_screen("NetWork Pause...please be patient.");
  EXPECT_EQ(padded("  Mirabend 1.3", 80), row_text(s, 1));
  EXPECT_EQ(padded("Last user on this node was SysOp", 80), row_text(s, 4));
  EXPECT_EQ(padded("NetWork Pause...please be patient.", 80), row_text(s, 6));
  EXPECT_TRUE(coloured(s, 1, 1, 14, kWhite, kBlack, false));
  // Row 24: "F1 = Terminate Call", black on white, 79 columns.
  EXPECT_EQ(padded("        F1 = Terminate Call", 80), row_text(s, 24));
  EXPECT_TRUE(coloured(s, 24, 1, 79, kBlack, kWhite, false));
  // Row 25: the node in bright white, the connection over the blanks before
  // "Last in door: ", and the program's name.
  EXPECT_EQ(padded("1 Caller at 2400/REL         Last in door: SysOp" + std::string(22, ' ') +
                       "*Mirabend",
                   80),
            row_text(s, 25));
  EXPECT_TRUE(coloured(s, 25, 1, 2, kWhite, kBlack, true));
  EXPECT_TRUE(coloured(s, 25, 3, 70, kBlack, kWhite, false));
  EXPECT_TRUE(coloured(s, 25, 71, 79, kWhite, kBlack, true));

  ::close(index);
  s = wait_for_screen("Do you want Graphics? (  )");
  EXPECT_EQ(padded("User Name : JOHN DOE", 80), row_text(s, 8));
  // The caller's name and city at column 25, over "Last in door: ".
  EXPECT_EQ(padded("1 Caller at 2400/REL    JOHN DOE (SPRINGFIELD)", 70) + "*Mirabend ",
            row_text(s, 25));
  EXPECT_TRUE(coloured(s, 25, 25, 69, kBlack, kWhite, false));
  EXPECT_EQ(padded("        F1 = Terminate Call", 80), row_text(s, 24));

  ASSERT_TRUE(receive_until(caller_, "Do you want Graphics? (  )\rDo you want Graphics? ("));
  put(pty_.master, "Y\r");
  EXPECT_TRUE(wait_for_end());
  EXPECT_EQ(std::vector<std::string>{"MIRABE01.GO"}, node_files());
}

TEST_F(ScreenTest, SysopF1DuringTheQuestionEndsTheCall) {
  // On a taller terminal the bar still takes the last two rows. The clock
  // runs 20 times faster, so that hang_up's DTR drop takes 50 ms.
  start(30, "MIRA_TIME_SCALE=20");
  const Screen s = wait_for_screen("Do you want Graphics? (  )");
  EXPECT_EQ(padded("        F1 = Terminate Call", 80), row_text(s, 29));
  EXPECT_TRUE(row_text(s, 30).starts_with("1 Caller at 2400/REL    JOHN DOE (SPRINGFIELD)"));
  EXPECT_EQ(padded("", 80), row_text(s, 24));
  ASSERT_EQ(0, tmux({"send-keys", "-t", "node", "F1"}).exit_code);
  EXPECT_TRUE(receive_until(caller_,
                            "Do you want Graphics? (Sorry, but the SysOp needs the "
                            "system.  Goodbye.\r\n\n"))
      << ::testing::PrintToString(caller_.bytes);
  EXPECT_TRUE(wait_for_end());
  EXPECT_EQ(std::vector<std::string>{"MIRABE01.RET"}, node_files());
  EXPECT_FALSE(path_exists(path("PCB/PCBOARD.SYS")));
}

TEST_F(ScreenTest, ResizedTerminalGetsTheBarOnItsNewLastRows) {
  start();
  Screen s = wait_for_screen("Do you want Graphics? (  )");
  int prompt_row = 0, user_row = 0;
  for (int row = 1; row <= 23; ++row) {
    if (row_text(s, row).starts_with("Do you want Graphics? (  )")) prompt_row = row;
    if (row_text(s, row).starts_with("User Name : JOHN DOE")) user_row = row;
  }
  ASSERT_GT(prompt_row, 10);
  ASSERT_GT(user_row, 1);
  ASSERT_TRUE(receive_until(caller_, "Do you want Graphics? (  )\rDo you want Graphics? ("));
  const std::string bar25 = row_text(s, 25);

  struct Case {
    int rows;
    int shift;  // rows the dialogue moved up to keep the cursor's row in sight
  };
  const Case kCases[] = {{30, 0}, {prompt_row + 1, 1}, {25, 1}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.rows);
    ASSERT_EQ(
        0,
        tmux({"resize-window", "-t", "node", "-x", "80", "-y", std::to_string(c.rows)}).exit_code);
    for (int i = 0; i < 250; ++i) {
      s = capture();
      if (static_cast<int>(s.size()) >= c.rows && row_text(s, c.rows) == bar25) break;
      std::this_thread::sleep_for(20ms);
    }
    EXPECT_EQ(padded("        F1 = Terminate Call", 80), row_text(s, c.rows - 1));
    EXPECT_TRUE(coloured(s, c.rows - 1, 1, 79, kBlack, kWhite, false));
    EXPECT_EQ(bar25, row_text(s, c.rows));
    EXPECT_TRUE(coloured(s, c.rows, 25, 69, kBlack, kWhite, false));
    // The dialogue above the bar, moved up only as far as it had to; no
    // copy of the old bar left in it.
    EXPECT_TRUE(row_text(s, prompt_row - c.shift).starts_with("Do you want Graphics? (  )"));
    EXPECT_EQ(padded("User Name : JOHN DOE", 80), row_text(s, user_row - c.shift));
    for (int row = 1; row <= c.rows - 2; ++row)
      EXPECT_EQ(std::string::npos, row_text(s, row).find("Terminate Call")) << row;
  }
  // The question goes on in the text window: the echo stands in the box.
  put(pty_.master, "N");
  s = wait_for_screen("Do you want Graphics? (N )");
  EXPECT_TRUE(row_text(s, prompt_row - 1).starts_with("Do you want Graphics? (N )"));
  put(pty_.master, "\r");
  EXPECT_TRUE(wait_for_end());
  EXPECT_EQ(std::vector<std::string>{"MIRABE01.GO"}, node_files());
}

TEST_F(ScreenTest, FirstRunOfANodeKeepsItsNoticesAboveTheBanner) {
  std::filesystem::remove(path("DOOR/DALVIG1.DTA"));
  start();
  const Screen s = wait_for_screen("Do you want Graphics? (  )");
  EXPECT_EQ(padded("File 'C:\\DOOR\\dalvig1.dta' not found.", 80), row_text(s, 2));
  EXPECT_EQ(padded("File 'C:\\DOOR\\dalvig1.dta' created.", 80), row_text(s, 3));
  EXPECT_EQ(padded("  Mirabend 1.3", 80), row_text(s, 4));
  EXPECT_EQ(padded("Last user on this node was SysOp", 80), row_text(s, 7));
}

}  // namespace
}  // namespace mira::testing
