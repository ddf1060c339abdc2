// Fuzzes the bridge's command line: the argument vector (arguments split at
// zero bytes of the input), its GNU options, the command tail rebuilt from
// it, and the tail's scan.
#include <cstdint>
#include <string>
#include <vector>

#include "bridge/bridge_run.h"
#include "bridge/start_up.h"
#include "common/program_info.h"
#include "common/text.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  mira::fuzz::FuzzArguments a = mira::fuzz::split_arguments("mirabend", data, size);
  const int argc = static_cast<int>(a.args.size());
  char** argv = a.argv.data();
  // --help or --version alone is answered before the scan.
  if (mira::answer_gnu_option(argc, argv, "mirabend", "")) return 0;
  const std::string tail = mira::command_tail(argc, argv);
  for (const char c : tail)
    if (c >= 'a' && c <= 'z') mira::fuzz::fail("lower-case letter in the tail");

  mira::BridgeRun run;
  const bool usable = mira::parse_command_line(tail, run);
  if (usable == run.config_path.empty()) mira::fuzz::fail("usage decision and path disagree");
  if (!run.flow_word.empty() && run.flow_word != "CTS" && run.flow_word != "XON" &&
      run.flow_word != "CTS/XON")
    mira::fuzz::fail("unknown flow word taken");
  if (!mira::single_node(run.multi_node) && !mira::network(run.multi_node))
    mira::fuzz::fail("multi-node flag");
  if (usable && tail.find(run.config_path) == std::string::npos)
    mira::fuzz::fail("configuration path not from the tail");
  return 0;
}
