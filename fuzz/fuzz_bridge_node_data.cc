// Fuzzes the bridge's reading of its node data file at start-up, which
// names the previous caller's users record and the date to set there once
// more.
//
// Input: the node data file, a "%%" line, the users file.
// Properties: the users file never changes length, and at most the last-on
// date of one record changes.
#include <cstdint>
#include <string>

#include "bridge/bridge_run.h"
#include "bridge/node_files.h"
#include "common/users_record.h"
#include "fuzz/fuzz_support.h"
#include "platform/run_error.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string work = [] {
    mira::fuzz::quiet_console();
    return mira::fuzz::scratch_subdir("DOOR");
  }();
  const std::vector<std::string> parts = mira::fuzz::split_parts(data, size, 2);
  mira::fuzz::write_host_file(work + "/DALVIG1.DTA", parts[0]);
  mira::fuzz::write_host_file(work + "/USERS", parts[1]);

  mira::BridgeRun run;
  run.work_dir = work;
  run.node_number = "1";
  run.users_path = work + "\\USERS";
  try {
    mira::prepare_node_data(run);
  } catch (const mira::RunError&) {
  }
  const std::string& before = parts[1];
  const std::string after = mira::fuzz::read_host(work + "/USERS");
  if (before.size() != after.size()) mira::fuzz::fail("users file changed length");
  long changed_record = 0;
  for (std::size_t i = 0; i < before.size(); ++i) {
    if (before[i] == after[i]) continue;
    const long record = static_cast<long>(i / mira::kUsersRecordSize) + 1;
    const int at = static_cast<int>(i % mira::kUsersRecordSize);
    if (at < mira::kUserLastCallDate.offset ||
        at >= mira::kUserLastCallDate.offset + mira::kUserLastCallDate.width)
      mira::fuzz::fail("users record changed outside its last-on date");
    if (changed_record != 0 && record != changed_record)
      mira::fuzz::fail("more than one users record changed");
    changed_record = record;
  }
  return 0;
}
