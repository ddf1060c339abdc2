// Fuzzes miraback's command line: the argument vector (arguments split at
// zero bytes of the input), its GNU options, the command tail rebuilt from
// it, and the tail's scan.
#include <cstdint>
#include <string>
#include <vector>

#include "common/program_info.h"
#include "common/text.h"
#include "fuzz/fuzz_support.h"
#include "postdoor/run.h"
#include "postdoor/start_up.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  mira::fuzz::FuzzArguments a = mira::fuzz::split_arguments("miraback", data, size);
  const int argc = static_cast<int>(a.args.size());
  char** argv = a.argv.data();
  // --help or --version alone is answered before the scan.
  if (mira::answer_gnu_option(argc, argv, "miraback", "")) return 0;

  mira::PostdoorRun run;
  run.command_tail = mira::command_tail(argc, argv);
  if (run.command_tail.empty()) return 0;  // the usage text ends the run
  mira::parse_command_line(run);
  if (run.config_path != mira::config_path_from(run.command_tail))
    mira::fuzz::fail("two scans of one tail differ");
  if (!run.config_path.empty() &&
      run.command_tail.find("-C" + run.config_path) == std::string::npos)
    mira::fuzz::fail("configuration path not from a -C word");
  return 0;
}
