// Fuzzes miraback's update after the door: PCBOARD.SYS as the door left it,
// the node data file, the caller's PCBoard users record and the BBS's record
// of the caller (OPUS or Maximus LASTUS record, RBBS user record), through
// the steps that read and write them.
//
// Input: five parts separated by "%%" lines:
//   1  configuration line 4 (the BBS type code)   2  PCBOARD.SYS
//   3  the node data file   4  the users file     5  the BBS file
// RBBS's DORINFO5.DEF names the caller of PCBOARD.SYS.
// Properties: the users file and the RBBS user file never change length, and
// only the caller's record changes, the users record only in its date of
// last call and minutes used; a LASTUS file grows at most to one record.
#include <algorithm>
#include <cstdint>
#include <string>

#include "common/bbs_records.h"
#include "common/users_record.h"
#include "fuzz/fuzz_support.h"
#include "platform/run_error.h"
#include "postdoor/caller_update.h"
#include "postdoor/node_files.h"
#include "postdoor/run.h"

namespace {

// The first and last+1 byte offsets at which two files differ; {0, 0} when
// they are the same up to the shorter length.
std::pair<std::size_t, std::size_t> changed_span(const std::string& a, const std::string& b) {
  const std::size_t n = std::min(a.size(), b.size());
  std::size_t first = n, last = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (a[i] == b[i]) continue;
    first = std::min(first, i);
    last = i + 1;
  }
  return first == n ? std::pair<std::size_t, std::size_t>{0, 0}
                    : std::pair<std::size_t, std::size_t>{first, last};
}

bool users_fields_only(const std::string& before, const std::string& after) {
  for (std::size_t i = 0; i < std::min(before.size(), after.size()); ++i) {
    if (before[i] == after[i]) continue;
    const int at = static_cast<int>(i % mira::kUsersRecordSize);
    const bool date = at >= mira::kUserLastCallDate.offset &&
                      at < mira::kUserLastCallDate.offset + mira::kUserLastCallDate.width;
    const bool minutes = at >= mira::kUserMinutesUsed.offset &&
                         at < mira::kUserMinutesUsed.offset + mira::kUserMinutesUsed.width;
    if (!date && !minutes) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string dir = [] {
    mira::fuzz::quiet_console();
    ::setenv("MIRA_FAKE_NOW", "1990-01-29 10:30:00", 1);
    return mira::fuzz::scratch_subdir("UPDATE");
  }();
  const std::vector<std::string> parts = mira::fuzz::split_parts(data, size, 5);
  const std::string type_code = mira::fuzz::line_or_empty(mira::fuzz::text_lines(parts[0]), 0);
  const mira::BbsType type = mira::bbs_type_from_code(type_code);
  const std::string bbs_name = type == mira::BbsType::kOpus110   ? "LASTUS05.DAT"
                               : type == mira::BbsType::kRbbs172 ? "USERS.BBS"
                                                                 : "LASTUS05.BBS";
  for (const char* name : {"LASTUS05.DAT", "LASTUS05.BBS", "USERS.BBS"})
    ::unlink((dir + "/" + name).c_str());
  mira::fuzz::write_host_file(dir + "/PCBOARD.SYS", parts[1]);
  mira::fuzz::write_host_file(dir + "/DALVIG5.DTA", parts[2]);
  mira::fuzz::write_host_file(dir + "/USERS", parts[3]);
  mira::fuzz::write_host_file(dir + "/" + bbs_name, parts[4]);
  // RBBS names its caller in the door-information file: here the caller of
  // PCBOARD.SYS, so that the update itself is reached.
  ::unlink((dir + "/DORINFO5.DEF").c_str());
  if (type == mira::BbsType::kRbbs172 && parts[1].size() >= 109) {
    const std::string name = parts[1].substr(84, 25);
    const std::size_t blank = std::min(name.find(' '), name.size());
    mira::fuzz::write_host_file(dir + "/DORINFO5.DEF", "1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n" +
                                                           name.substr(0, blank) + "\r\n" +
                                                           name.substr(blank) + "\r\n");
  }

  mira::PostdoorRun run;
  run.config = {dir, dir + "\\USERS.BBS", dir + "\\PCBOARD.DAT", type_code};
  run.users_path = dir + "\\USERS";
  run.node_number = "5";
  // Maximus names its LASTUS file by the node: LASTUS05.BBS.
  run.multi_node = mira::MultiNode::kNetwork;
  run.pcboard_dir = dir;
  run.bbs_dir = dir;
  try {
    mira::run_step(run, mira::read_door_values);
    mira::run_step(run, mira::read_node_data);
    mira::run_step(run, mira::update_caller_records);
  } catch (const mira::RunError&) {
  }
  mira::close_all_files(run);

  const std::string users = mira::fuzz::read_host(dir + "/USERS");
  if (users.size() != parts[3].size()) mira::fuzz::fail("users file changed length");
  const auto [first, last] = changed_span(parts[3], users);
  if (last > 0 && (first / mira::kUsersRecordSize) != ((last - 1) / mira::kUsersRecordSize))
    mira::fuzz::fail("more than one users record changed");
  if (!users_fields_only(parts[3], users)) mira::fuzz::fail("users record changed elsewhere");

  const std::string bbs = mira::fuzz::read_host(dir + "/" + bbs_name);
  const int record = mira::bbs_user_record_size(type) == 0
                         ? 0
                         : (type == mira::BbsType::kOpus110 ? mira::kOpusLastusSize
                                                            : mira::bbs_user_record_size(type));
  if (type == mira::BbsType::kRbbs172) {
    if (bbs.size() != parts[4].size()) mira::fuzz::fail("RBBS user file changed length");
    const auto [from, to] = changed_span(parts[4], bbs);
    if (to > 0 &&
        from / static_cast<std::size_t>(record) != (to - 1) / static_cast<std::size_t>(record))
      mira::fuzz::fail("more than one RBBS record changed");
  } else if (bbs.size() != parts[4].size() &&
             bbs.size() != std::max(parts[4].size(), static_cast<std::size_t>(record))) {
    mira::fuzz::fail("LASTUS file grew past one record");
  } else if (changed_span(parts[4], bbs).second > static_cast<std::size_t>(record)) {
    mira::fuzz::fail("LASTUS file changed past record 1");
  }
  return 0;
}
