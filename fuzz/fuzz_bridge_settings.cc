// Fuzzes what the bridge takes from PCBOARD.DAT and its configuration file at
// start-up, and the names it builds from them: the drop file, the activity
// log, the node data file and the flow control.
//
// Input: the configuration file's type code and flow word on one line, then
// PCBOARD.DAT.
#include <cstdint>
#include <string>

#include "bridge/bridge_run.h"
#include "bridge/drop_files.h"
#include "bridge/node_files.h"
#include "bridge/start_up.h"
#include "common/node_names.h"
#include "common/text.h"
#include "fuzz/fuzz_support.h"
#include "platform/dos_path.h"
#include "platform/run_error.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  mira::forget_resolved_paths();  // each input is a run of its own
  static const std::string dir = [] {
    mira::fuzz::quiet_console();
    const std::string made = mira::fuzz::scratch_subdir("SETTINGS");
    mira::fuzz::scratch_subdir("SETTINGS/DOOR");
    mira::fuzz::scratch_subdir("SETTINGS/BBS");
    return made;
  }();
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  const std::size_t lf = in.find('\n');
  const std::string header(in.substr(0, lf));
  const std::string_view dat =
      lf == std::string_view::npos ? std::string_view() : in.substr(lf + 1);
  mira::fuzz::write_host_file(dir + "/PCBOARD.DAT", dat);
  mira::fuzz::write_host_file(dir + "/MIRABE1.CFG",
                              dir + "\\DOOR\\\r\n" + dir + "\\BBS\\USER.BBS\r\n" + dir +
                                  "\\PCBOARD.DAT\r\n" + mira::next_token(header, " ") + "\r\n");
  mira::BridgeRun run;
  run.config_path = dir + "\\MIRABE1.CFG";
  run.flow_word = mira::next_token("", " ");
  try {
    mira::read_configuration(run);
    mira::read_pcboard_settings(run);
    mira::derive_directories(run);
    mira::choose_bbs_type(run);
    mira::choose_port_and_flow(run);
  } catch (const mira::RunError&) {
    return 0;
  }
  if (static_cast<int>(run.flow_code) < 0 || static_cast<int>(run.flow_code) > 3)
    mira::fuzz::fail("flow-control code");
  if (run.com_port_digit.size() > 1) mira::fuzz::fail("com-port digit longer than one");
  // Every name built from the node number stays in its directory.
  try {
    run.node_tag = mira::node_tag(run.bbs_type, run.node_number, run.multi_node);
  } catch (const mira::RunError&) {
  }
  using NameOf = std::string (*)(const mira::BridgeRun&);
  for (NameOf name_of : {NameOf{mira::drop_file_name}, NameOf{mira::log_file_name},
                         NameOf{mira::node_data_file_name}}) {
    try {
      const std::string name = name_of(run);
      if (name.empty()) continue;
      const std::string host = mira::resolve_dos_path(name, mira::PathUse::kCreate);
      if (host.compare(0, dir.size() + 1, dir + "/") != 0)
        mira::fuzz::fail("a built name leaves its directory");
    } catch (const mira::RunError&) {
    }
  }
  return 0;
}
