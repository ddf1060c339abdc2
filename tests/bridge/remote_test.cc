// A remote call: the test is the caller at the far end of a pseudo-terminal
// (or of a TCP connection) while mirabend runs, and checks every byte the
// caller receives, the flag files, PCBOARD.SYS and the activity log.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>

#include <filesystem>
#include <regex>
#include <thread>

#include "tests/bridge/board.h"

namespace mira::testing {
namespace {

using namespace std::string_view_literals;

const std::string kBanner =
    "\x1b[2J\r\n"
    "  Mirabend 1.3\r\n"
    "  ProDOOR interface for OPUS, Maximus and RBBS\r\n"
    "\r\n\nLast user on this node was SysOp\r\n\n";
const std::string kUserBlock =
    "User Name : JOHN DOE                 \r\n"
    "City & Province : SPRINGFIELD             \r\n"
    "Last On : 900101\r\n"
    "No. Times On System :  12\r\n";
const std::string kPromptBox = "Do you want Graphics? (  )\rDo you want Graphics? (";
const std::string kLoading = "\r\n\nNow loading, please wait...\r\n\n";
const std::string kGoodbye = "Sorry, but the SysOp needs the system.  Goodbye.";
const std::string kLostCarrier = " Lost Carrier; JOHN DOE off ABNORMALLY\r\n";
// The clock 20 times faster, for calls that the sysop ends: hang_up's
// second of DTR low takes 50 ms.
const std::map<std::string, std::string> kQuickHangUp = {{"MIRA_TIME_SCALE", "20"}};

// A Maximus board whose caller JOHN DOE came in at 2400 on COM1.
class RemoteTest : public BoardTest {
 protected:
  void SetUp() override {
    write_config("3");
    write_pcboard_dat({{52, "COM1"}});
    write_standard_board();
    write_node_data("1", "0\r\n012990\r\n");
    write("BBS/LASTUSER.BBS", maximus_lastus("John Doe", 45, 5, 2400));
    pty_ = open_caller_pty();
    caller_ = Received{pty_.master, {}, false};
  }
  void TearDown() override { close_pty(pty_); }

  RunningBridge start(std::map<std::string, std::string> env = {}, std::string_view keys = "",
                      bool keyboard_stays_open = false) {
    env.emplace("MIRA_COM1", pty_.slave_path);
    return start_bridge(env, keys, keyboard_stays_open);
  }
  // Waits for the question; false (with a message) when it did not come.
  ::testing::AssertionResult reach_question(RunningBridge& b) {
    if (wait_for(caller_, kPromptBox, b)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "no question; the caller got " << ::testing::PrintToString(caller_.bytes)
           << "\nconsole: " << b.console.bytes;
  }

  CallerPty pty_;
  Received caller_;
};

TEST_F(RemoteTest, CallIsHandedOverWithEveryByteAsSent) {
  struct Case {
    const char* what;
    std::map<int, std::string> dat;
    const char* port_speed;  // PCBOARD.SYS offset 13
  };
  const Case kCases[] = {
      {"port speed from the connection", {{52, "COM1"}}, "2400 "},
      {"locked port speed", {{52, "COM1"}, {53, " 19200 "}, {54, "-1"}}, "19200"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    write_pcboard_dat(c.dat);
    write_standard_board();
    write_node_data("1", "0\r\n012990\r\n");
    caller_.bytes.clear();
    RunningBridge b = start();
    ASSERT_TRUE(reach_question(b));
    put(pty_.master, "y\r");
    EXPECT_TRUE(wait_for(caller_, kLoading, b));
    finish(b, &caller_);
    EXPECT_EQ(0, b.exit_code);
    EXPECT_EQ(kBanner + kUserBlock + kPromptBox + "y\r\n\n" + kLoading, caller_.bytes);
    EXPECT_EQ(std::vector<std::string>{"MIRABEER.GO"}, node_files());

    const std::string sys = read("PCB/PCBOARD.SYS");
    ASSERT_EQ(128u, sys.size());
    EXPECT_EQ("-1", sys.substr(9, 2));  // error-corrected: every remote call is /REL
    EXPECT_EQ("Y", sys.substr(11, 1));
    EXPECT_EQ(c.port_speed, sys.substr(13, 5));
    EXPECT_EQ("2400 ", sys.substr(18, 5));  // the connect speed
    EXPECT_EQ("1", sys.substr(125, 1));     // the port digit
    EXPECT_EQ("2\r\n031490\r\n", read("DOOR/DALVIG1.DTA"));
    EXPECT_EQ("", read("DOOR/DALVIG1.LOG"));

    // The sysop saw the same dialogue; the answer is not shown twice.
    EXPECT_NE(std::string::npos, b.console.bytes.find("\n1 Caller at 2400/REL\n"))
        << b.console.bytes;
    EXPECT_TRUE(
        b.console.bytes.ends_with("Do you want Graphics? (  )yNow loading, please wait...\n\n"))
        << b.console.bytes;
    std::filesystem::remove(path("NODE/MIRABEER.GO"));
  }
}

TEST_F(RemoteTest, CallerNotInTheIndexIsToldOnTheLine) {
  write("BBS/LASTUSER.BBS", maximus_lastus("Jane Roe", 45, 5, 2400));
  RunningBridge b = start();
  finish(b, &caller_);
  EXPECT_EQ(kBanner +
                "\r\n\nYour name is \"JANE ROE\""
                "\r\n\nSorry, but you have not yet been verified by the SysOp.\r\n"
                "\r\nReloading BBS\r\n\n",
            caller_.bytes);
  EXPECT_EQ(std::vector<std::string>{"MIRABEER.RET"}, node_files());
  EXPECT_FALSE(path_exists(path("PCB/PCBOARD.SYS")));
}

TEST_F(RemoteTest, KeysTypedBeforeTheQuestionAreNotTheAnswer) {
  put(pty_.master, "Y\r");  // waiting on the line before the bridge opens it
  RunningBridge b = start();
  ASSERT_TRUE(reach_question(b));
  put(pty_.master, "n\r");
  finish(b, &caller_);
  EXPECT_EQ(kBanner + kUserBlock + kPromptBox + "n\r\n\n" + kLoading, caller_.bytes);
  EXPECT_EQ('N', read("PCB/PCBOARD.SYS")[11]);
}

TEST_F(RemoteTest, HangUpBeforeTheAnswerGoesBackToTheBbs) {
  struct Case {
    const char* what;
    const char* first_answer;  // given before the hang-up
    bool logged;
  };
  const Case kCases[] = {
      // The loss report is on from the last-user line to the first answer.
      {"at the question", "", true},
      // An answer that settles nothing turned the report off; the question's
      // own carrier tests find the line dead.
      {"asked again", "x\r", false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    write("DOOR/DALVIG1.LOG", "");
    RunningBridge b = start();
    ASSERT_TRUE(reach_question(b));
    if (*c.first_answer != '\0') {
      const std::size_t from = caller_.bytes.size();
      put(pty_.master, c.first_answer);
      ASSERT_TRUE(wait_for(caller_, kPromptBox, b, 5000, from));
    }
    hang_up(pty_);
    finish(b);
    EXPECT_EQ(0, b.exit_code);
    EXPECT_EQ(std::vector<std::string>{"MIRABEER.RET"}, node_files());
    EXPECT_FALSE(path_exists(path("PCB/PCBOARD.SYS")));
    const std::string log = read("DOOR/DALVIG1.LOG");
    if (c.logged) {
      EXPECT_TRUE(std::regex_match(log, std::regex("D03-14-1990 T10:00:0[5-9]" + kLostCarrier)))
          << log;
    } else {
      EXPECT_EQ("", log);
    }
    std::filesystem::remove(path("NODE/MIRABEER.RET"));
  }
}

TEST_F(RemoteTest, CallerTimeExpiresAfterFourMinutes) {
  // The clock runs 1000 times faster: four minutes take 0.24 s.
  RunningBridge b = start({{"MIRA_TIME_SCALE", "1000"}});
  ASSERT_TRUE(reach_question(b));
  const std::string expired = "\aKeyBoard Time expired;  GOODBYE.";
  ASSERT_TRUE(wait_for(caller_, expired + "\r\n\n", b));
  // A pseudo-terminal has no DTR: the line stays up, but the call is over.
  // The caller's answer after the goodbye is not taken.
  put(pty_.master, "y\r");
  EXPECT_TRUE(ended_within(b, 5000));
  finish(b, &caller_);
  EXPECT_TRUE(caller_.bytes.ends_with(kPromptBox + expired + "\r\n\n"))
      << ::testing::PrintToString(caller_.bytes);
  // The sysop heard the fifteen marks; the caller heard only the goodbye's bell.
  EXPECT_TRUE(b.console.bytes.ends_with("Do you want Graphics? (  )" + std::string(15, '\a') +
                                        expired + "\n\n"))
      << ::testing::PrintToString(b.console.bytes);
  EXPECT_EQ(std::vector<std::string>{"MIRABEER.RET"}, node_files());
  EXPECT_FALSE(path_exists(path("PCB/PCBOARD.SYS")));
  EXPECT_EQ("", read("DOOR/DALVIG1.LOG"));  // the bridge hung up, not the caller
}

TEST_F(RemoteTest, SysopF1TellsTheCallerAndEndsTheCall) {
  {
    SCOPED_TRACE("typed before the dialogue");
    RunningBridge b = start(kQuickHangUp, "\x1bOP");
    finish(b, &caller_);
    EXPECT_EQ(kGoodbye + "\r\n\n", caller_.bytes);
    EXPECT_EQ(kGoodbye + "\n", b.console.bytes);
  }
  std::filesystem::remove(path("NODE/MIRABEER.RET"));
  {
    SCOPED_TRACE("during the question");
    caller_.bytes.clear();
    RunningBridge b = start(kQuickHangUp, "", true);
    ASSERT_TRUE(reach_question(b));
    put(b.keyboard, "\x1b[11~");
    finish(b, &caller_);
    EXPECT_EQ(kBanner + kUserBlock + kPromptBox + kGoodbye + "\r\n\n", caller_.bytes);
  }
  EXPECT_EQ(std::vector<std::string>{"MIRABEER.RET"}, node_files());
  EXPECT_FALSE(path_exists(path("PCB/PCBOARD.SYS")));
  EXPECT_EQ("", read("DOOR/DALVIG1.LOG"));
}

TEST_F(RemoteTest, SignalsEndTheCall) {
  struct Case {
    const char* what;
    int signal;
    bool local;  // a local call, waiting at the local keyboard
    bool no_console;
    const char* sent_after_question;
    bool logged;
  };
  const Case kCases[] = {
      // A node without a console: the sysop's F1 comes as SIGUSR1.
      {"SIGUSR1", SIGUSR1, false, true, "Sorry, but the SysOp needs the system.  Goodbye.\r\n\n",
       false},
      // The BBS ends the program after a hang-up: a carrier loss.
      {"SIGTERM", SIGTERM, false, false, "", true},
      {"SIGHUP", SIGHUP, false, false, "", true},
      {"SIGTERM in a local call", SIGTERM, true, false, "", true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    write("DOOR/DALVIG1.LOG", "");
    if (c.local) write("BBS/LASTUSER.BBS", maximus_lastus("John Doe", 45, 5, 0));
    std::map<std::string, std::string> env;
    if (c.no_console) env["MIRA_CONSOLE"] = "none";
    RunningBridge b = start(env, "", true);
    if (c.local) {
      ASSERT_TRUE(wait_for(b.console, "Do you want Graphics? (  )", b));
    } else {
      ASSERT_TRUE(reach_question(b));
    }
    const std::size_t from = caller_.bytes.size();
    ::kill(b.pid, c.signal);
    // The next warning mark is 30 s away: the signal itself ends the wait.
    EXPECT_TRUE(ended_within(b, 5000));
    finish(b, &caller_);
    EXPECT_EQ(0, b.exit_code) << b.signal << b.console.bytes;
    EXPECT_EQ(c.sent_after_question, caller_.bytes.substr(from));
    EXPECT_EQ(std::vector<std::string>{"MIRABEER.RET"}, node_files());
    EXPECT_EQ(c.logged ? std::string("D03-14-1990 T10:00:05") + kLostCarrier : "",
              read("DOOR/DALVIG1.LOG"));
    if (c.no_console) {
      EXPECT_EQ("", b.console.bytes);
    }
    std::filesystem::remove(path("NODE/MIRABEER.RET"));
  }
}

TEST_F(RemoteTest, DeviceThatCannotBeOpenedIsDeviceUnavailable) {
  const ProcessResult r =
      run_bridge({"-cC:\\PCB\\MIRABE1.CFG"}, "", {{"MIRA_COM1", path("no-such-tty")}});
  EXPECT_EQ("Got an Unexpected ERROR: NUM= 68 \n", r.out);
  EXPECT_EQ(std::vector<std::string>{"MIRABEER.ERR"}, node_files());
  EXPECT_EQ("D03-14-1990 T10:00:05 ERROR --> Unexpected:  NUM = 68 \r\n", read("DOOR/DALVIG1.LOG"));
}

TEST_F(RemoteTest, ConsoleOnAnotherTerminal) {
  // MIRA_CONSOLE names the sysop's terminal: the screen and the keyboard are
  // there, standard input and output are left alone. On a Linux console
  // (terminfo: kf1 is ESC [ [ A) F1 is that console's own string; its other
  // keys (F2 ESC [ [ B, Up ESC [ A) reach nobody.
  CallerPty sysop = open_caller_pty();
  Received screen{sysop.master, {}, false};
  std::map<std::string, std::string> env = kQuickHangUp;
  env["MIRA_CONSOLE"] = sysop.slave_path;
  env["TERM"] = "linux";
  RunningBridge b = start(env, "", true);
  ASSERT_TRUE(reach_question(b));
  EXPECT_TRUE(wait_for(screen, "Do you want Graphics? (  )", b)) << screen.bytes;
  EXPECT_NE(std::string::npos, screen.bytes.find("F1 = Terminate Call"));
  put(sysop.master, "\x1b[[B");
  put(sysop.master, "\x1b[A");
  put(sysop.master, "\x1b[[A");
  finish(b, &caller_);
  EXPECT_TRUE(caller_.bytes.ends_with(kPromptBox + kGoodbye + "\r\n\n"));
  EXPECT_EQ("", b.console.bytes);
  EXPECT_EQ(std::vector<std::string>{"MIRABEER.RET"}, node_files());
  // The screen is left as drawn: at the end only the whole screen becomes the
  // scroll region again, the cursor goes back where it was, and the colours
  // are reset.
  receive_until(screen, "\x1b[0m", 1000);
  EXPECT_TRUE(std::regex_search(screen.bytes,
                                std::regex(kGoodbye + "\r\n\x1b\\[r\x1b\\[[0-9]+;1H\x1b\\[0m$")))
      << ::testing::PrintToString(screen.bytes.substr(screen.bytes.size() - 80));
  close_pty(sysop);
}

// Telnet command bytes.
constexpr char kIac = '\xff', kWill = '\xfb', kDo = '\xfd', kDont = '\xfe', kSb = '\xfa',
               kSe = '\xf0';
constexpr char kEcho = 1, kSuppressGoAhead = 3, kWindowSize = 31;

TEST_F(RemoteTest, TelnetNegotiationIsNotTakenAsKeysAndTheLineStaysUpForTheDoor) {
  TcpCall call = open_tcp_call();
  Received client{call.client, {}, false};
  RunningBridge b = start_bridge({{"MIRA_COM1", "telnet:3"}}, "", false, {{call.server, 3}});
  ASSERT_TRUE(wait_for(client, kPromptBox, b)) << ::testing::PrintToString(client.bytes);
  // The client's own negotiation, a window of 89 ('Y') by 78 ('N') columns
  // among it, then "n" and Enter as CR NUL.
  const std::string negotiation = {kIac, kWill, kWindowSize, kIac, kSb,  kWindowSize,
                                   0,    'Y',   0,           'N',  kIac, kSe,
                                   kIac, kDo,   kEcho,       kIac, kDo,  kSuppressGoAhead};
  put(call.client, negotiation + "n\r" + std::string(1, '\0'));
  EXPECT_TRUE(wait_for(client, kLoading, b)) << b.console.bytes;
  finish(b, &client);
  const std::string offer = {kIac, kWill, kEcho, kIac, kWill, kSuppressGoAhead};
  // The window size is refused: the bridge has no use for it.
  const std::string refusal = {kIac, kDont, kWindowSize};
  EXPECT_EQ(offer + kBanner + kUserBlock + kPromptBox + refusal + "n\r\n\n" + kLoading,
            client.bytes);
  EXPECT_EQ(std::vector<std::string>{"MIRABEER.GO"}, node_files());
  EXPECT_EQ('N', read("PCB/PCBOARD.SYS")[11]);

  // The bridge has ended; the connection it was handed is still up.
  pollfd p{call.client, POLLIN, 0};
  EXPECT_EQ(0, ::poll(&p, 1, 50));
  put(call.server, "door");
  client.bytes.clear();
  EXPECT_TRUE(wait_for(client, "door", b));
  close_tcp_call(call);
}

// A connection's caller answers with whatever line end the client sends
// (a bare LF from netcat-style clients), and an answer that arrives with
// the hang-up (the FIN in the answer's own segment) still counts.
TEST_F(RemoteTest, AnswerOnAConnectionWhateverItsLineEndAndEvenWithTheHangUp) {
  struct Case {
    const char* line;
    std::string_view sent;
    bool hang_up;
    char graphics;
  };
  const Case kCases[] = {
      {"fd:3", "y\n"sv, false, 'Y'},  {"telnet:3", "n\n"sv, false, 'N'},
      {"fd:3", "y\r\n"sv, true, 'Y'}, {"telnet:3", "y\r\n"sv, true, 'Y'},
      {"fd:3", "n\n"sv, true, 'N'},   {"telnet:3", "y\r\0"sv, true, 'Y'},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.line) + (c.hang_up ? " with the hang-up " : " ") +
                 ::testing::PrintToString(std::string(c.sent)));
    for (const std::string& f : node_files()) std::filesystem::remove(path("NODE/" + f));
    std::filesystem::remove(path("PCB/PCBOARD.SYS"));
    TcpCall call = open_tcp_call();
    Received client{call.client, {}, false};
    RunningBridge b = start_bridge({{"MIRA_COM1", c.line}}, "", false, {{call.server, 3}});
    ASSERT_TRUE(wait_for(client, kPromptBox, b)) << ::testing::PrintToString(client.bytes);
    const std::string sent(c.sent);
    if (c.hang_up) {
      // One segment: the answer, then the FIN with it.
      ASSERT_EQ(static_cast<ssize_t>(sent.size()),
                ::send(call.client, sent.data(), sent.size(), MSG_MORE));
      ::shutdown(call.client, SHUT_WR);
    } else {
      put(call.client, sent);
    }
    finish(b, &client);
    EXPECT_EQ(std::vector<std::string>{"MIRABEER.GO"}, node_files()) << read("DOOR/DALVIG1.LOG");
    const std::string sys = read("PCB/PCBOARD.SYS");
    ASSERT_GT(sys.size(), 11u);
    EXPECT_EQ(c.graphics, sys[11]);
    close_tcp_call(call);
  }
}

TEST_F(RemoteTest, CallerWhoNeverReadsIsEndedByTheDeadlines) {
  struct Case {
    const char* what;
    const char* time_scale;
    int signal;  // sent once the caller has filled the connection; 0: none
  };
  const Case kCases[] = {
      {"the caller's time expires", "1000", 0},
      {"SIGUSR1, the sysop's F1", "20", SIGUSR1},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(path("NODE/MIRABEER.RET"));
    write("DOOR/DALVIG1.LOG", "");
    TcpCall call = open_tcp_call();
    RunningBridge b = start_bridge({{"MIRA_COM1", "telnet:3"}, {"MIRA_TIME_SCALE", c.time_scale}},
                                   "", false, {{call.server, 3}});
    Received client{call.client, {}, false};
    ASSERT_TRUE(wait_for(client, kPromptBox, b));
    // A MiB of answers that settle nothing, each asked again, and nothing
    // read: the bridge's output fills the connection.
    std::string answers;
    for (int i = 0; i < 1 << 19; ++i) answers += "x\r";
    std::size_t sent = 0;
    for (int stalls = 0; sent < answers.size() && stalls < 20;) {
      const ssize_t n = ::send(call.client, answers.data() + sent, answers.size() - sent,
                               MSG_DONTWAIT | MSG_NOSIGNAL);
      if (n > 0) {
        sent += static_cast<std::size_t>(n);
        stalls = 0;
      } else {
        ++stalls;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    }
    if (c.signal != 0) ::kill(b.pid, c.signal);
    // Until its output backs up the bridge answers every "x" it reads; a
    // sanitizer build on a loaded machine takes many seconds for that alone.
    EXPECT_TRUE(ended_within(b, 60000));
    finish(b);
    EXPECT_EQ(std::vector<std::string>{"MIRABEER.RET"}, node_files());
    EXPECT_EQ("", read("DOOR/DALVIG1.LOG"));  // the bridge hung up, not the caller
    close_tcp_call(call);
  }
}

TEST_F(RemoteTest, TelnetSysopSignalHangsTheConnectionUp) {
  TcpCall call = open_tcp_call();
  Received client{call.client, {}, false};
  std::map<std::string, std::string> env = kQuickHangUp;
  env["MIRA_COM1"] = "fd:3";
  env["MIRA_CONSOLE"] = "none";
  RunningBridge b = start_bridge(env, "", false, {{call.server, 3}});
  ASSERT_TRUE(wait_for(client, kPromptBox, b));
  ::kill(b.pid, SIGUSR1);
  finish(b, &client);
  EXPECT_TRUE(client.bytes.ends_with(kPromptBox + kGoodbye + "\r\n\n"));
  // hang_up shut the connection down, for the BBS's copy of it too.
  EXPECT_TRUE(client.at_end);
  EXPECT_EQ(std::vector<std::string>{"MIRABEER.RET"}, node_files());
  close_tcp_call(call);
}

}  // namespace
}  // namespace mira::testing
