// dosemu_rig.h: the board's DOS side in the real emulator, for process
// tests. dosemu2 is built once per machine by build-dosemu2 (outside the
// clone); run-dosemu starts it headless as an unprivileged user with a
// SIGKILL time-out; the DOS stand-ins (the shell COMMAND.COM, the BBS
// BBS.COM, the door PRODOOR.COM) are assembled with NASM by the build.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "tests/bridge/caller_line.h"
#include "tests/support/test_support.h"

namespace mira::testing {

// Why the emulator cannot run here, or "" when it can: dosemu2 not built
// (build-dosemu2 --check says why), or the stand-ins not assembled (no nasm).
// MIRA_DOSEMU2_PREFIX and MIRA_DOSEMU2_SOURCES in the environment replace
// the build's settings.
std::string dosemu_skip_reason();

#define SKIP_WITHOUT_DOSEMU()                                      \
  do {                                                             \
    const std::string why = ::mira::testing::dosemu_skip_reason(); \
    if (!why.empty()) GTEST_SKIP() << why;                         \
  } while (false)

// The directory of the assembled stand-ins (COMMAND.COM, BBS.COM, PRODOOR.COM).
std::string dos_standin_dir();
// tests/dosemu/NAME in the source tree (run-dosemu, build-dosemu2).
std::string rig_script(const std::string& name);

// One run of the emulator (run-dosemu's options).
struct DosemuOptions {
  std::string drive_c;                     // host directory of DOS C:
  std::string com1;                        // host device of COM1; "" none
  std::vector<std::string> unix_exec;      // full paths DOS may start with UNIX
  std::map<std::string, std::string> env;  // the emulator's (and UNIX children's) environment
  std::vector<std::string> rc;             // more lines for the settings file
  int timeout_s = 60;                      // SIGKILL after this
  // start_dosemu: the test types DOS keys on the emulator's standard input
  // (RunningBridge::keyboard; closing it ends the emulator) in place of the
  // pipe that stays silent.
  bool keyboard = false;
};

// run-dosemu's command line for the options.
std::vector<std::string> dosemu_arguments(const DosemuOptions& o);
// Runs the emulator to its end: C:\AUTOEXEC.BAT, run by the stand-in shell.
// Its output (the DOS console under -dumb) is in out.
ProcessResult run_dosemu(const DosemuOptions& o);
// Starts it without waiting (caller_line.h: wait_for, finish).
RunningBridge start_dosemu(const DosemuOptions& o);

// The user the emulator runs as when the tests run as root (65534), and
// handing a tree to it so that DOS and the UNIX children can write there.
bool dosemu_runs_as_other_user();
void hand_to_dosemu_user(const std::string& path);

}  // namespace mira::testing
