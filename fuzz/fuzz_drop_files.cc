// Fuzzes the bridge's reading of the BBS drop file: OPUS and Maximus LASTUS
// records and RBBS's DORINFOx.DEF, through the step that finds, opens, locks
// and reads the file, then the security level taken from it.
//
// Input: one line "<type code> <multi-node flag> <PCBOARD.DAT line 91>",
// then the drop file's bytes. The file is put where the step looks for it.
#include <cstdint>
#include <string>

#include "bridge/bridge_run.h"
#include "bridge/drop_files.h"
#include "bridge/user_lookup.h"
#include "common/bbs_records.h"
#include "common/node_names.h"
#include "common/text.h"
#include "fuzz/fuzz_support.h"
#include "platform/dos_file.h"
#include "platform/dos_path.h"
#include "platform/run_error.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool ready = [] {
    mira::fuzz::quiet_console();
    return true;
  }();
  (void)ready;
  mira::forget_resolved_paths();  // each input is a run of its own
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  const std::size_t lf = in.find('\n');
  if (lf == std::string_view::npos) return 0;
  const std::string header(in.substr(0, lf));
  const std::string_view bytes = in.substr(lf + 1);

  mira::BridgeRun run;
  run.bbs_type = mira::bbs_type_from_code(mira::next_token(header, " "));
  run.multi_node =
      mira::MultiNode{mira::to_int16_saturated(mira::numeric_value(mira::next_token("", " ")))};
  // The node number as start-up forms it from PCBOARD.DAT line 91.
  run.node_number = mira::decimal_text_no_blank(mira::numeric_value(mira::next_token("", " ")));
  run.bbs_dir = mira::fuzz::scratch_subdir("BBS");
  if (run.bbs_type == mira::BbsType::kNone) return 0;

  // Put the file where the step will look (the step sets the node tag
  // again itself).
  std::string host;
  try {
    run.node_tag = mira::node_tag(run.bbs_type, run.node_number, run.multi_node);
    host = mira::resolve_dos_path(mira::drop_file_name(run), mira::PathUse::kCreate);
    mira::fuzz::write_host_file(host, bytes);
  } catch (const mira::RunError&) {
  }

  bool read = false;
  try {
    // A file that is not there ends the run with its message: not fuzzed.
    if (!host.empty() && mira::file_exists(mira::drop_file_name(run))) {
      mira::read_drop_file(run);
      read = true;
    }
  } catch (const mira::RunError&) {
  }
  if (!host.empty()) ::unlink(host.c_str());
  if (!read) return 0;
  if (run.remote == (run.connection == "Local")) mira::fuzz::fail("remote flag and connection");
  if (run.bbs_type != mira::BbsType::kRbbs172 && !run.caller_name.empty() &&
      run.caller_name.back() == '\0')
    mira::fuzz::fail("caller name ends in a zero byte");
  const int level = mira::refreshed_security_level(run);
  if (level < 0 || level > 255) mira::fuzz::fail("security level outside a byte");
  (void)mira::numeric_value(run.time_text);
  return 0;
}
