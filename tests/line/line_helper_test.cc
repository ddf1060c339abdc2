// miraline as a process: the caller on a pseudo-terminal or a loopback TCP
// connection, the test in the emulator's place on the helper's
// pseudo-terminal (or a shell command standing in for it), and claimants run
// through `miraline claim`: a shell command, and mirabend itself on a board.
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/bridge/board.h"
#include "tests/bridge/caller_line.h"
#include "tests/support/line_pair.h"

namespace mira {
namespace {

namespace fs = std::filesystem;
using testing::put;
using testing::receive_until;
using testing::Received;
using testing::RunningBridge;

const std::string kPromptBox = "Do you want Graphics? (  )\rDo you want Graphics? (";

bool wait_until(const std::function<bool()>& done, int timeout_ms = 5000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// Reads what is there within `ms`, without waiting for anything in particular.
std::string drain(Received& r, int ms = 200) {
  const std::size_t from = r.bytes.size();
  receive_until(r, std::string(1, '\0') + "never sent", ms);
  return r.bytes.substr(from);
}

// A caller of either kind: the test's end, and the line as miraline takes it.
struct Caller {
  int fd = -1;
  std::string line;
  std::vector<std::pair<int, int>> handed;  // descriptors the helper inherits
  testing::PseudoTerminal pty;
  testing::TcpConnection tcp;
};

Caller pty_caller() {
  Caller c;
  // The helper opens the slave by its name; no one else holds it, so that
  // the helper's close is a hang-up the test sees.
  c.pty = testing::open_pseudo_terminal(false);
  c.fd = c.pty.master;
  c.line = c.pty.slave_path;
  ::fcntl(c.fd, F_SETFL, ::fcntl(c.fd, F_GETFL) | O_NONBLOCK);
  return c;
}

Caller tcp_caller(bool telnet) {
  Caller c;
  c.tcp = testing::open_loopback_connection();
  c.fd = c.tcp.client;
  ::fcntl(c.fd, F_SETFL, ::fcntl(c.fd, F_GETFL) | O_NONBLOCK);
  c.line = telnet ? "telnet:3" : "fd:3";
  c.handed = {{c.tcp.server, 3}};
  return c;
}

class LineHelperTest : public testing::BoardTest {
 protected:
  void SetUp() override { fs::create_directories(path("RUN")); }
  void TearDown() override {
    if (!helper_.ended) {
      write("RUN/STOP", "");
      testing::finish(helper_, nullptr, 10000);
    }
    close_caller();
    if (emulator_.fd >= 0) ::close(emulator_.fd);
  }

  void close_caller() {
    if (caller_.pty.master >= 0) ::close(caller_.pty.master);
    if (caller_.tcp.client >= 0) ::close(caller_.tcp.client);
    caller_ = Caller{};
  }

  std::string link() const { return path("RUN/com1"); }
  std::string claim_socket() const { return path("RUN/claim"); }

  // Starts miraline for `caller` with `command` as the emulator; by default
  // a command that runs until RUN/STOP appears and then exits with 7.
  void start_helper(Caller caller, std::vector<std::string> command = {}) {
    caller_ = std::move(caller);
    if (command.empty())
      command = {"/bin/sh", "-c",
                 "while [ ! -e '" + path("RUN/STOP") + "' ]; do sleep 0.02; done; exit 7"};
    std::vector<std::string> args = {"--line",  caller_.line,   "--com", link(),
                                     "--claim", claim_socket(), "--"};
    args.insert(args.end(), command.begin(), command.end());
    helper_ = testing::start_process(testing::program_path("miraline"), args, path("RUN"), {}, {},
                                     "", true, caller_.handed);
    if (caller_.tcp.server >= 0) {
      ::close(caller_.tcp.server);
      caller_.tcp.server = -1;
    }
    ASSERT_TRUE(wait_until([&] { return testing::path_exists(claim_socket()); }))
        << drain(helper_.console);
  }

  // Opens the emulator's COM port as the emulator does.
  void open_emulator() {
    emulator_.fd = ::open(link().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(emulator_.fd, 0);
  }

  // `miraline claim` running `script` under /bin/sh, MIRA_COM1 naming the line
  // (its descriptor in $n).
  RunningBridge claim(const std::string& script, std::vector<std::string> before_command = {}) {
    std::vector<std::string> args = {"claim", claim_socket()};
    args.insert(args.end(), before_command.begin(), before_command.end());
    args.insert(args.end(), {"--", "/bin/sh", "-c", "n=${MIRA_COM1#fd:}; " + script});
    return testing::start_process(testing::program_path("miraline"), args, path("RUN"), {}, {}, "",
                                  false, {});
  }
  bool exists(const std::string& name) const { return testing::path_exists(path("RUN/" + name)); }

  Caller caller_;
  RunningBridge helper_;
  Received emulator_;
};

TEST_F(LineHelperTest, ClaimantAloneGetsTheCallerAndUnreadKeysGoBackInOrder) {
  start_helper(pty_caller());
  open_emulator();
  Received caller{caller_.fd, {}, false};

  put(caller_.fd, "BBS");
  EXPECT_TRUE(receive_until(emulator_, "BBS"));
  put(emulator_.fd, "MENU");
  EXPECT_TRUE(receive_until(caller, "MENU"));

  // The claimant reads five bytes, answers, and ends only when told: the
  // three bytes it leaves unread are the emulator's after the release.
  RunningBridge c = claim(
      "touch started; dd bs=1 count=5 of=got <&$n 2>/dev/null; printf BRIDGE >&$n; "
      "while [ ! -e go ]; do sleep 0.02; done; exit 3");
  ASSERT_TRUE(wait_until([&] { return exists("started"); }));
  put(caller_.fd, "12345678");
  EXPECT_TRUE(receive_until(caller, "BRIDGE"));
  ASSERT_TRUE(wait_until([&] { return testing::read_file(path("RUN/got")).size() == 5; }));
  EXPECT_EQ("12345", testing::read_file(path("RUN/got")));
  put(caller_.fd, "9");                  // still the claimant's: typed while it holds the line
  EXPECT_EQ("", drain(emulator_, 300));  // the emulator got nothing of the claim's time

  write("RUN/go", "");
  testing::finish(c);
  EXPECT_EQ(3, c.exit_code);  // the claimed command's status
  put(caller_.fd, "A");
  EXPECT_TRUE(receive_until(emulator_, "6789A"));
  EXPECT_EQ("BBS6789A", emulator_.bytes);
  put(emulator_.fd, "DOOR");
  EXPECT_TRUE(receive_until(caller, "DOOR"));
  EXPECT_EQ("MENUBRIDGEDOOR", caller.bytes);

  write("RUN/STOP", "");
  testing::finish(helper_);
  EXPECT_EQ(7, helper_.exit_code);  // the emulator's status
  EXPECT_FALSE(fs::exists(fs::symlink_status(link())));
  EXPECT_FALSE(testing::path_exists(claim_socket()));
}

TEST_F(LineHelperTest, ClaimIsRefusedWhileHeldAndWithoutAHelper) {
  RunningBridge none = claim("touch ran-without");
  testing::finish(none);
  EXPECT_EQ(1, none.exit_code);
  EXPECT_NE(std::string::npos, none.console.bytes.find("no line helper")) << none.console.bytes;

  start_helper(pty_caller());
  RunningBridge first = claim("touch started; while [ ! -e go ]; do sleep 0.02; done");
  ASSERT_TRUE(wait_until([&] { return exists("started"); }));
  RunningBridge second = claim("touch ran-second");
  testing::finish(second);
  EXPECT_EQ(1, second.exit_code);
  EXPECT_NE(std::string::npos, second.console.bytes.find("refused")) << second.console.bytes;
  EXPECT_FALSE(exists("ran-without"));
  EXPECT_FALSE(exists("ran-second"));
  write("RUN/go", "");
  testing::finish(first);
  EXPECT_EQ(0, first.exit_code);

  // Released: the line can be claimed again.
  RunningBridge again = claim("printf X >&$n");
  testing::finish(again);
  EXPECT_EQ(0, again.exit_code);
}

// Each side's hang-up reaches the other two: the caller, the emulator (its
// pseudo-terminal hung up) and the claimant (the end of its line).
TEST_F(LineHelperTest, HangUpsPassEveryWay) {
  enum class Who { kCaller, kClaimant, kEmulator };
  struct Case {
    const char* what;
    bool tcp;
    Who hangs_up;
  };
  const Case kCases[] = {
      {"pty caller hangs up", false, Who::kCaller},
      {"tcp caller hangs up", true, Who::kCaller},
      {"claimant drops the pty caller", false, Who::kClaimant},
      {"claimant drops the tcp caller", true, Who::kClaimant},
      {"emulator ends with a pty caller", false, Who::kEmulator},
      {"emulator ends with a tcp caller", true, Who::kEmulator},
  };
  // The emulator stand-in copies its port until the port hangs up; the one
  // that ends by itself waits for STOP.
  const std::vector<std::string> kCopyingEmulator = {
      "/bin/sh", "-c", "exec 4<>\"$MIRA_LINE_COM\"; touch emu-open; cat <&4 >emu-got; exit 5"};
  const std::vector<std::string> kEndingEmulator = {
      "/bin/sh", "-c", "touch emu-open; while [ ! -e STOP ]; do sleep 0.02; done; exit 5"};
  // The claimant drops the line with a socket shutdown, as the bridge's DTR
  // low does on a connection; the other reads to the end of its line.
  const std::string kDropping =
      "touch started; exec /usr/bin/python3 -c 'import os,socket; "
      "socket.socket(fileno=int(os.environ[\"MIRA_COM1\"][3:])).shutdown(socket.SHUT_RDWR)'";
  const std::string kReading = "touch started; cat <&$n >got; touch eof";
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(path("RUN"));
    fs::create_directories(path("RUN"));
    start_helper(c.tcp ? tcp_caller(false) : pty_caller(),
                 c.hangs_up == Who::kEmulator ? kEndingEmulator : kCopyingEmulator);
    ASSERT_TRUE(wait_until([&] { return exists("emu-open"); }));
    Received caller{caller_.fd, {}, false};
    if (c.hangs_up == Who::kEmulator) {
      write("RUN/STOP", "");
      testing::finish(helper_);
      receive_until(caller, "never sent", 2000);
      EXPECT_TRUE(caller.at_end) << "the caller was not hung up";
    } else {
      RunningBridge claimant = claim(c.hangs_up == Who::kClaimant ? kDropping : kReading);
      ASSERT_TRUE(wait_until([&] { return exists("started"); }));
      if (c.hangs_up == Who::kCaller) {
        put(caller_.fd, "KEYS");
        ASSERT_TRUE(wait_until([&] { return testing::read_file(path("RUN/got")) == "KEYS"; }));
        close_caller();
        EXPECT_TRUE(wait_until([&] { return exists("eof"); })) << "the claimant saw no hang-up";
      } else {
        receive_until(caller, "never sent", 2000);
        EXPECT_TRUE(caller.at_end) << "the caller was not hung up";
      }
      testing::finish(claimant);
      EXPECT_TRUE(testing::ended_within(helper_, 5000)) << "the emulator saw no hang-up";
      testing::finish(helper_);
      EXPECT_EQ("", testing::read_file(path("RUN/emu-got")));  // nothing of the claim's time
    }
    EXPECT_EQ(5, helper_.exit_code) << helper_.console.bytes;
    close_caller();
  }
}

TEST_F(LineHelperTest, TelnetCommandsStayOffTheEmulatorsPort) {
  start_helper(tcp_caller(true));
  open_emulator();
  Received caller{caller_.fd, {}, false};
  // The helper offers to echo and to suppress go-ahead, as the bridge does.
  EXPECT_TRUE(receive_until(caller, "\xff\xfb\x01\xff\xfb\x03"));
  put(caller_.fd,
      "A\xff\xfd\x01"
      "B\xff\xff"
      "C\r\n");
  EXPECT_TRUE(receive_until(emulator_, "C\r"));
  EXPECT_EQ(
      "AB\xff"
      "C\r",
      emulator_.bytes);
  put(emulator_.fd, "x\xffy");
  EXPECT_TRUE(receive_until(caller, "x\xff\xffy"));
}

// A caller who types far more than the emulator reads: the emulator's port
// never holds more than one read of its receive buffer, and every byte
// arrives in order once it reads.
TEST_F(LineHelperTest, FloodWaitsForTheEmulatorInOrder) {
  start_helper(tcp_caller(false));
  open_emulator();
  std::string flood;
  for (int i = 0; i < 20000; ++i) flood.push_back(static_cast<char>('a' + i % 26));
  flood += "END";
  std::thread typist([&] { put(caller_.fd, flood); });
  int most = 0;
  for (int i = 0; i < 30; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    int queued = 0;
    ASSERT_EQ(0, ::ioctl(emulator_.fd, FIONREAD, &queued));
    most = std::max(most, queued);
  }
  EXPECT_GT(most, 0);
  EXPECT_LE(most, 128);
  EXPECT_TRUE(receive_until(emulator_, "END", 20000));
  typist.join();
  EXPECT_EQ(flood.size(), emulator_.bytes.size());
  EXPECT_TRUE(flood == emulator_.bytes) << "the bytes came out of order";
}

// mirabend on the claimed line of a Maximus board: the caller answers the
// question through the helper, and the emulator gets only what was typed
// before the claim and after the bridge.
TEST_F(LineHelperTest, BridgeRunsAWholeCallOnTheClaimedLine) {
  write_config("3");
  write_pcboard_dat({{52, "COM1"}});
  write_standard_board();
  write_node_data("1", "0\r\n012990\r\n");
  write("BBS/LASTUSER.BBS", testing::maximus_lastus("John Doe", 45, 5, 2400));
  start_helper(pty_caller());
  open_emulator();
  Received caller{caller_.fd, {}, false};
  put(caller_.fd, "EARLY");
  EXPECT_TRUE(receive_until(emulator_, "EARLY"));

  RunningBridge b = testing::start_process(
      testing::program_path("miraline"),
      {"claim", claim_socket(), "--", testing::program_path("mirabend"), "-cC:\\PCB\\MIRABE1.CFG"},
      path("NODE"),
      {{"MIRA_DRIVE_C", path("")}, {"MIRA_FAKE_NOW", testing::kFakeNow}, {"MIRA_CONSOLE", "none"}},
      {"MIRA_COM1"}, "", false, {});
  ASSERT_TRUE(testing::wait_for(caller, kPromptBox, b)) << caller.bytes;
  put(caller_.fd, "y\r");
  testing::finish(b, &caller);
  EXPECT_EQ(0, b.exit_code);
  EXPECT_EQ(std::vector<std::string>{"MIRABEER.GO"}, node_files());
  EXPECT_EQ('Y', read("PCB/PCBOARD.SYS")[11]);

  put(caller_.fd, "AFTER");
  EXPECT_TRUE(receive_until(emulator_, "AFTER"));
  EXPECT_EQ("EARLYAFTER", emulator_.bytes);
}

// contrib/miraline/mira-node.sh: each call takes the first free node and
// runs that node's emulator on the helper's port; with every node busy the
// caller is told so.
TEST_F(LineHelperTest, NodeScriptTakesTheFirstFreeNode) {
  fs::create_directories(path("bin"));
  // A dosemu2 stand-in: says which settings file it was given on its COM
  // port, then holds the node until STOP.
  write("bin/dosemu",
        "#!/bin/sh\nexec 4<>\"$MIRA_LINE_COM\"\nprintf '%s' \"$2\" >&4\n"
        "while [ ! -e '" +
            path("RUN/STOP") + "' ]; do sleep 0.02; done\n");
  fs::permissions(path("bin/dosemu"), fs::perms::owner_all);
  const std::string script = testing::source_dir() + "/contrib/miraline/mira-node.sh";
  const std::map<std::string, std::string> env = {
      {"PATH", path("bin") + ":" +
                   fs::path(testing::program_path("miraline")).parent_path().string() +
                   ":/usr/bin:/bin"},
      {"MIRA_DRIVE_C", path("")},
      {"MIRA_RUN_DIR", path("RUN")},
      {"MIRA_NODES", "2"},
      {"MIRA_LINE", "fd:3"}};
  std::vector<Caller> callers;
  std::vector<RunningBridge> nodes;
  for (int i = 0; i < 3; ++i) {
    callers.push_back(tcp_caller(false));
    ::fcntl(callers.back().fd, F_SETFL, ::fcntl(callers.back().fd, F_GETFL) | O_NONBLOCK);
    nodes.push_back(testing::start_process("/bin/sh", {script}, path(""), env, {}, "", true,
                                           callers.back().handed));
    ::close(callers.back().tcp.server);
    if (i < 2) {
      Received caller{callers.back().fd, {}, false};
      const std::string settings = path("") + "/PCB/NODE" + std::to_string(i + 1) + "/DOSEMURC";
      EXPECT_TRUE(receive_until(caller, settings)) << caller.bytes;
    }
  }
  testing::finish(nodes[2]);
  EXPECT_NE(std::string::npos, nodes[2].console.bytes.find("All lines are busy"))
      << nodes[2].console.bytes;
  write("RUN/STOP", "");
  for (int i = 0; i < 2; ++i) {
    testing::finish(nodes[static_cast<std::size_t>(i)]);
    EXPECT_EQ(0, nodes[static_cast<std::size_t>(i)].exit_code);
  }
  for (Caller& c : callers) ::close(c.tcp.client);
}

}  // namespace
}  // namespace mira
