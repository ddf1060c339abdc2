// Text that the programs echo from a configuration file or the command line
// reaches the screen with its control bytes made visible: a hostile file
// cannot drive the sysop's terminal through a message.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/test_support.h"

namespace mira {
namespace {

using mira::testing::ProcessOptions;
using mira::testing::ProcessResult;
using mira::testing::run_process;

// Clears the screen and sets the terminal's title.
const std::string kHostile = "\x1b[2J\x1b]0;owned\a";

TEST(EchoedText, ControlBytesFromConfigurationAndCommandLineAreShownEscaped) {
  mira::testing::TempDir dir;
  mira::testing::write_file(dir.file("MIRABE1.CFG"),
                            mira::testing::crlf_lines({"C:\\", "C:\\USER" + kHostile + ".BBS",
                                                       "C:\\PCB" + kHostile + ".DAT", "2"}));
  ProcessOptions options;
  options.cwd = dir.path();
  options.env = {{"MIRA_DRIVE_C", dir.path()}, {"MIRA_DEFAULT_DRIVE", "C"}};
  const struct {
    const char* program;
    std::string config;
    const char* shown;  // the echoed name as the message shows it
  } cases[] = {
      {"miraconv", "-cC:\\MIRABE1.CFG", "C:\\PCB^[[2J^[]0;owned^G.DAT"},
      {"miraback", "-cC:\\MIRABE1.CFG", "C:\\PCB^[[2J^[]0;owned^G.DAT"},
      {"mirabend", "-cC:\\X" + kHostile + ".CFG", "C:\\X^[[2J^[]0;OWNED^G.CFG"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.program);
    const ProcessResult r =
        run_process(mira::testing::program_path(c.program), {c.config}, options);
    EXPECT_EQ(0, r.exit_code);
    EXPECT_NE(std::string::npos, r.out.find(c.shown)) << r.out;
    EXPECT_EQ(std::string::npos, r.out.find('\x1b')) << r.out;
  }
}

}  // namespace
}  // namespace mira
