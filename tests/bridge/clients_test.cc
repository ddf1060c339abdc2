// Calls made with real clients on real terminals, each in a window of a
// private tmux server: picocom on a pseudo-terminal pair made by socat, and
// the stock telnet client on a loopback connection handed to mirabend as
// telnet:N. Each test is skipped, saying which program is missing, where
// tmux or a client is not installed.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <sstream>
#include <thread>

#include "tests/bridge/board.h"
#include "tests/bridge/terminal_session.h"

namespace mira::testing {
namespace {

using namespace std::chrono_literals;

const std::string kPrompt = "Do you want Graphics? (";

// A Maximus board, node 1, whose caller JOHN DOE came in at 2400 on COM1.
class ClientTest : public BoardTest {
 protected:
  // Skips the test unless every program is installed.
  bool have(const std::vector<std::string>& programs) {
    for (const std::string& p : programs) {
      if (find_program(p).empty()) {
        missing_ = p;
        return false;
      }
    }
    tmux_ = std::make_unique<TmuxServer>(find_program("tmux"), path(""));
    write_config("3");
    write_pcboard_dat({{52, "COM1"}, {90, "-1"}});
    write_standard_board();
    write_node_data("1", "0\r\n012990\r\n");
    write("BBS/LASTUS01.BBS", maximus_lastus("John Doe", 45, 5, 2400));
    write("DOOR/DALVIG1.LOG", "");
    return true;
  }
  void TearDown() override {
    tmux_.reset();
    if (helper_.pid > 0) {
      ::kill(helper_.pid, SIGTERM);
      finish(helper_);
    }
  }

  // The shell command that runs mirabend in NODE with `line` as COM1.
  std::string bridge_command(const std::string& line, const std::string& env,
                             const std::string& flow) {
    return "cd " + shell_quoted(path("NODE")) +
           " && exec env -u MIRA_CONSOLE -u MIRA_TIME_SCALE -u MIRA_DEFAULT_DRIVE MIRA_DRIVE_C=" +
           shell_quoted(path("")) + " MIRA_FAKE_NOW=" + shell_quoted(kFakeNow) +
           " MIRA_COM1=" + shell_quoted(line) + " " + env + " " +
           shell_quoted(program_path("mirabend")) + " " + shell_quoted("-cC:\\PCB\\MIRABE1.CFG") +
           " " + flow;
  }

  // Waits for one of the flag files; its name, or empty.
  std::string wait_for_flag(int timeout_ms = 5000) {
    for (int waited = 0; waited < timeout_ms; waited += 10) {
      const std::vector<std::string> files = node_files();
      if (!files.empty()) return files.front();
      std::this_thread::sleep_for(10ms);
    }
    return {};
  }

  std::string missing_;
  std::unique_ptr<TmuxServer> tmux_;
  RunningBridge helper_;  // socat, or the bridge run outside tmux
};

#define SKIP_UNLESS_INSTALLED(...)                                               \
  if (!have({__VA_ARGS__})) {                                                    \
    GTEST_SKIP() << missing_ << " is not installed: this test needs a real one"; \
  }

TEST_F(ClientTest, PicocomHoldingTheOutputWithXoffDoesNotFreezeTheNode) {
  struct Case {
    const char* what;
    const char* env;                // for mirabend
    std::vector<std::string> then;  // keys after Ctrl-S and "Y": at the caller's, or "F1"
    const char* flag;
  };
  const Case kCases[] = {
      // hang_up's second of DTR low takes 50 ms at 20 times the speed.
      {"F1 while the echo is held", "MIRA_TIME_SCALE=20", {"F1"}, "MIRABE01.RET"},
      // Four minutes take 2.4 s.
      {"the caller's time still expires", "MIRA_TIME_SCALE=100", {}, "MIRABE01.RET"},
      // Ctrl-Q lets the echo out, and the answer is taken.
      {"Ctrl-Q, then Enter", "", {"C-q", "Enter"}, "MIRABE01.GO"},
  };
  SKIP_UNLESS_INSTALLED("tmux", "socat", "picocom");
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(path("NODE"));
    std::filesystem::create_directory(path("NODE"));
    // The line and the caller's end: a pseudo-terminal pair.
    const std::string line = path("ttyLINE"), far_end = path("ttyCALLER");
    helper_ = start_process(find_program("socat"),
                            {"pty,raw,echo=0,link=" + line, "pty,raw,echo=0,link=" + far_end},
                            path(""), {}, {}, "", false, {});
    for (int i = 0; i < 500 && !(path_exists(line) && path_exists(far_end)); ++i)
      std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(path_exists(line) && path_exists(far_end)) << helper_.console.bytes;
    // The caller first: picocom discards what waits on its port when it
    // starts.
    ASSERT_TRUE(tmux_->open_window("caller", shell_quoted(find_program("picocom")) +
                                                 " --flow n --noreset --nolock " +
                                                 shell_quoted(far_end)));
    ASSERT_TRUE(tmux_->wait_for_screen("caller", "Terminal ready"));
    ASSERT_TRUE(tmux_->open_window("node", bridge_command(line, c.env, "XON")));
    ASSERT_TRUE(tmux_->wait_for_screen("caller", kPrompt));
    ASSERT_TRUE(tmux_->wait_for_screen("node", kPrompt));

    tmux_->keys("caller", {"C-s"});
    std::this_thread::sleep_for(100ms);  // the XOFF reaches the line first
    tmux_->keys("caller", {"Y"});
    std::this_thread::sleep_for(100ms);
    EXPECT_TRUE(tmux_->wait_for_screen("node", kPrompt + "Y"));  // the sysop sees the key
    EXPECT_EQ(std::string::npos, tmux_->screen("caller").find(kPrompt + "Y"));  // still held
    for (const std::string& key : c.then) tmux_->keys(key == "F1" ? "node" : "caller", {key});
    EXPECT_EQ(c.flag, wait_for_flag());
    if (std::string(c.flag) == "MIRABE01.GO") {
      EXPECT_TRUE(tmux_->wait_for_screen("caller", "Now loading, please wait..."));
      EXPECT_EQ('Y', read("PCB/PCBOARD.SYS")[11]);
    } else {
      EXPECT_FALSE(path_exists(path("PCB/PCBOARD.SYS")));
    }
    EXPECT_EQ("", read("DOOR/DALVIG1.LOG"));  // the bridge ended the call, not the caller
    tmux_.reset();
    tmux_ = std::make_unique<TmuxServer>(find_program("tmux"), path(""));
    ::kill(helper_.pid, SIGTERM);
    finish(helper_);
    helper_ = RunningBridge{};
    std::filesystem::remove(path("PCB/PCBOARD.SYS"));
  }
}

// How often the answer y stands on the caller's screen: in the prompt box,
// or on a line of its own where the client's line editing left it.
int echoes_of_y(const std::string& screen) {
  int n = 0;
  std::istringstream lines(screen);
  for (std::string line; std::getline(lines, line);) {
    while (!line.empty() && line.back() == ' ') line.pop_back();
    if (line == "y" || line.find("(y") != std::string::npos) ++n;
  }
  return n;
}

TEST_F(ClientTest, StockTelnetClient) {
  struct Case {
    const char* what;
    std::vector<std::string> commands;  // at the client's telnet> prompt, before the answer
    bool answers;                       // types y and Enter
    const char* before_enter;           // what the caller sees once y is typed
    const char* flag;
  };
  const Case kCases[] = {
      {"character at a time", {}, true, "Graphics? (y", "MIRABEER.GO"},
      // DONT ECHO and WILL LINEMODE: told WONT ECHO, the client echoes the
      // line it edits (the bridge must not, and the line goes at Enter).
      {"mode line", {"mode line"}, true, "telnet> mode line\ny", "MIRABEER.GO"},
      // IAC DM as urgent data: no byte of it reaches the answer.
      {"send synch", {"send synch"}, true, "send synch\ny", "MIRABEER.GO"},
      {"quit", {"quit"}, false, "", "MIRABEER.RET"},
  };
  SKIP_UNLESS_INSTALLED("tmux", "telnet");
  // Its own drop file: no node tag in a single-node board's flag files.
  write_pcboard_dat({{52, "COM1"}});
  write("BBS/LASTUSER.BBS", maximus_lastus("John Doe", 45, 5, 2400));
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(path("NODE"));
    std::filesystem::create_directory(path("NODE"));
    write("DOOR/DALVIG1.LOG", "");
    int port = 0;
    const int listener = listen_on_loopback(port);
    ASSERT_TRUE(tmux_->open_window(
        "caller", shell_quoted(find_program("telnet")) + " 127.0.0.1 " + std::to_string(port)));
    const int connection = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    ::close(listener);
    ASSERT_GE(connection, 0);
    // The bridge, as the BBS runs it, is handed the connection as descriptor 3.
    helper_ = start_bridge({{"MIRA_COM1", "telnet:3"}}, "", false, {{connection, 3}});
    ASSERT_TRUE(tmux_->wait_for_screen("caller", kPrompt));
    for (const std::string& command : c.commands) {
      tmux_->keys("caller", {"C-]"});
      ASSERT_TRUE(tmux_->wait_for_screen("caller", "telnet>"));
      tmux_->keys("caller", {command, "Enter"});
      std::this_thread::sleep_for(200ms);
    }
    if (c.answers) {
      tmux_->keys("caller", {"y"});
      EXPECT_TRUE(tmux_->wait_for_screen("caller", c.before_enter));
      tmux_->keys("caller", {"Enter"});
    }
    EXPECT_TRUE(ended_within(helper_, 5000));
    finish(helper_);
    EXPECT_EQ(std::vector<std::string>{c.flag}, node_files());
    if (c.answers) {
      // The sysop saw the answer as the bridge took it.
      EXPECT_NE(std::string::npos,
                helper_.console.bytes.find("Do you want Graphics? (  )yNow loading, please wait"))
          << ::testing::PrintToString(helper_.console.bytes);
      EXPECT_EQ('Y', read("PCB/PCBOARD.SYS")[11]);
      EXPECT_EQ("", read("DOOR/DALVIG1.LOG"));
      // The caller saw the answer once, whoever echoed it, and the door's
      // first words on the connection the bridge left up.
      EXPECT_TRUE(tmux_->wait_for_screen("caller", "Now loading, please wait..."));
      const std::string shown = tmux_->screen("caller");
      EXPECT_EQ(1, echoes_of_y(shown)) << shown;
      ASSERT_EQ(4, ::write(connection, "door", 4));
      EXPECT_TRUE(tmux_->wait_for_screen("caller", "door"));
    } else {
      EXPECT_FALSE(path_exists(path("PCB/PCBOARD.SYS")));
      EXPECT_NE(std::string::npos, read("DOOR/DALVIG1.LOG").find(" Lost Carrier; JOHN DOE"));
    }
    helper_ = RunningBridge{};
    ::close(connection);
    tmux_.reset();
    tmux_ = std::make_unique<TmuxServer>(find_program("tmux"), path(""));
    std::filesystem::remove(path("PCB/PCBOARD.SYS"));
  }
}

}  // namespace
}  // namespace mira::testing
