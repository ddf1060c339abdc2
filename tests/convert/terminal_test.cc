// miraconv on a terminal: a pseudo-terminal named by MIRA_CONSOLE is its
// screen and keyboard, so the rows and columns it draws at can be read back.
#include <poll.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/convert/board.h"
#include "tests/support/line_pair.h"

namespace mira::testing {
namespace {

using Pty = PseudoTerminal;

// The slave is held open so that the output stays readable after the run,
// and raw so that keys typed before the run are not echoed.
Pty open_pty() { return open_pseudo_terminal(true); }

std::string drain(const Pty& p) {
  std::string out;
  char buf[4096];
  pollfd fd{p.master, POLLIN, 0};
  while (::poll(&fd, 1, 10) > 0) {
    const ssize_t got = ::read(p.master, buf, sizeof buf);
    if (got <= 0) break;
    out.append(buf, static_cast<std::size_t>(got));
  }
  return out;
}

std::string cup(int row, int col) {
  return "\x1b[" + std::to_string(row) + ";" + std::to_string(col) + "H";
}

// Each piece stands on the screen after the one before it.
void expect_in_order(const std::string& screen, const std::vector<std::string>& pieces) {
  std::size_t at = 0;
  for (const std::string& piece : pieces) {
    const std::size_t found = screen.find(piece, at);
    ASSERT_NE(std::string::npos, found) << "not found after offset " << at << ": " << piece;
    at = found + piece.size();
  }
}

std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

TEST(ConvertTerminal, DrawsAtItsRowsAndColumnsAndReadsTheKey) {
  Board b;
  b.write_setup();
  b.write_bbs({opus_user("ANN"), opus_user("BOB")});
  write_file(b.path("USERS"), std::string(400, 'Q'));
  const Pty pty = open_pty();
  ASSERT_EQ(1, ::write(pty.master, "y", 1));
  ProcessOptions options;
  options.env = {{"MIRA_CONSOLE", pty.slave_path}, {"LC_ALL", "C.UTF-8"}};
  ProcessResult r = b.run({}, options);
  EXPECT_EQ(0, r.exit_code);
  EXPECT_EQ("", r.out);
  std::string screen = drain(pty);
  expect_in_order(
      screen,
      {
          cup(2, 34) + "MIRACONV v1.3\r\n",
          "Do you wish to CONTINUE (Y/N)? \r\n",
          cup(13, 15) + "\u2552" + repeat("\u2550", 48) + "\u2555",  // code page 437: 213 205 184
          cup(16, 15) + "\u2502" + std::string(48, ' ') + "\u2502",  // 179
          cup(17, 15) + "\u2558" + repeat("\u2550", 48) + "\u255B",  // 212 205 190
          cup(15, 17) + "Now creating PCB user index file for letter",
          cup(15, 61) + "Z",
          cup(15, 17) + "    Now converting record number ",
          cup(15, 51) + "1\r\n",
          cup(15, 51) + "2\r\n\r\n\r\nConversion of 2 records was successful.\r\n",
      });
  EXPECT_EQ(std::string(400, 'Q'), read_file(b.path("USERS.BAK")));

  r = b.run({"UPDT"}, options);
  EXPECT_EQ(0, r.exit_code);
  screen = drain(pty);
  expect_in_order(screen,
                  {
                      cup(10, 1) + "Total Number of Records: 2 \r\n Updating Record Number: 0 \r\n",
                      cup(11, 25) + " 2 ",
                      cup(12, 25) + " 0 ",
                      cup(13, 25) + " 0 ",
                      cup(15, 1) + "Now writing PCBoard INDEX files...\r\n\r\n 0 %   complete\r\n",
                      cup(17, 1) + " 50 % ",
                      cup(17, 1) + " 100 % " + cup(18, 1) + "Update complete.\r\n",
                  });
  ::close(pty.slave);
  ::close(pty.master);
}

}  // namespace
}  // namespace mira::testing
