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
  std::vector<std::string> args{"miraback"};
  std::string arg;
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      args.push_back(arg);
      arg.clear();
    } else {
      arg.push_back(static_cast<char>(data[i]));
    }
  }
  args.push_back(arg);
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  // --help or --version alone is answered before the scan.
  if (mira::answer_gnu_option(static_cast<int>(args.size()), argv.data(), "miraback", "")) return 0;

  mira::PostdoorRun run;
  run.command_tail = mira::command_tail(static_cast<int>(args.size()), argv.data());
  if (run.command_tail.empty()) return 0;  // the usage text ends the run
  mira::parse_command_line(run);
  if (run.config_path != mira::config_path_from(run.command_tail))
    mira::fuzz::fail("two scans of one tail differ");
  if (!run.config_path.empty() &&
      run.command_tail.find("-C" + run.config_path) == std::string::npos)
    mira::fuzz::fail("configuration path not from a -C word");
  return 0;
}
