// Fuzzes miraconv's command line: the argument vector (arguments split at
// zero bytes of the input), its GNU options, the command tail rebuilt from
// it, and the tail's scan.
#include <cstdint>
#include <string>
#include <vector>

#include "common/program_info.h"
#include "common/text.h"
#include "convert/convert_run.h"
#include "convert/start_up.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  mira::fuzz::FuzzArguments a = mira::fuzz::split_arguments("miraconv", data, size);
  const int argc = static_cast<int>(a.args.size());
  char** argv = a.argv.data();
  // --help or --version alone is answered before the scan.
  if (mira::answer_gnu_option(argc, argv, "miraconv", "")) return 0;
  const std::string tail = mira::command_tail(argc, argv);

  mira::ConvertRun run;
  const bool usable = mira::parse_command_line(tail, run);
  // Usable: a path was named; unusable: none was, or a DEAD word names no
  // node.
  const bool bad_dead_word = !usable && !run.config_path.empty();
  if (usable && run.config_path.empty()) mira::fuzz::fail("usable without a path");
  if (bad_dead_word && tail.find("DEAD:") == std::string::npos)
    mira::fuzz::fail("refused with a path and no DEAD word");
  if (usable && tail.find(run.config_path) == std::string::npos)
    mira::fuzz::fail("configuration path not from the tail");
  if (run.midnight && tail.find("MID") == std::string::npos) mira::fuzz::fail("MID from nowhere");
  if (run.update && tail.find("UPDT") == std::string::npos) mira::fuzz::fail("UPDT from nowhere");
  return 0;
}
