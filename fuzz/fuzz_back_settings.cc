// Fuzzes what miraback takes from its configuration file and PCBOARD.DAT,
// and what it derives from them: the directories, the node status record,
// the node tag and the node text.
//
// Input: configuration line 4 (the type code) on one line, then PCBOARD.DAT.
#include <cstdint>
#include <string>

#include "common/node_names.h"
#include "common/text.h"
#include "fuzz/fuzz_support.h"
#include "platform/dos_path.h"
#include "platform/run_error.h"
#include "postdoor/node_files.h"
#include "postdoor/run.h"
#include "postdoor/start_up.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  mira::forget_resolved_paths();  // each input is a run of its own
  static const std::string dir = [] {
    mira::fuzz::quiet_console();
    const std::string made = mira::fuzz::scratch_subdir("BACK");
    mira::fuzz::scratch_subdir("BACK/WORK");
    mira::fuzz::scratch_subdir("BACK/BBS");
    return made;
  }();
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  const std::size_t lf = in.find('\n');
  const std::string type(in.substr(0, lf));
  const std::string_view dat =
      lf == std::string_view::npos ? std::string_view() : in.substr(lf + 1);
  mira::fuzz::write_host_file(dir + "/PCBOARD.DAT", dat);
  mira::fuzz::write_host_file(dir + "/MIRA.CFG", dir + "\\WORK\r\n" + dir + "\\BBS\\USER.BBS\r\n" +
                                                     dir + "\\PCBOARD.DAT\r\n" + type + "\r\n");
  mira::PostdoorRun run;
  run.config_path = dir + "\\MIRA.CFG";
  try {
    mira::read_configuration(run);
    mira::read_pcboard_settings(run);
    mira::derive_directories(run);
  } catch (const mira::RunError&) {
    return 0;
  }
  if (mira::free_node_text(run.node_number).size() > 2) mira::fuzz::fail("node text too long");
  try {
    if (mira::node_status_record(run.node_number) < 1) mira::fuzz::fail("node status record");
  } catch (const mira::RunError&) {
  }
  // The node data file and the LASTUS files stay in their directories.
  for (int which = 0; which < 2; ++which) {
    try {
      const std::string name =
          which == 0
              ? mira::node_data_file_path(
                    mira::work_directory(run.config[mira::kConfigWorkDirectory]), run.node_number)
              : mira::drop_file_path(mira::BbsType::kMax102, run.bbs_dir, run.node_number,
                                     run.multi_node);
      const std::string host = mira::resolve_dos_path(name, mira::PathUse::kCreate);
      if (host.compare(0, dir.size() + 1, dir + "/") != 0)
        mira::fuzz::fail("a built name leaves its directory");
    } catch (const mira::RunError&) {
    }
  }
  return 0;
}
