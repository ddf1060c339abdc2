// Fuzzes miraconv's reading of the BBS user records of each type: the full
// conversion's defaults and mapping, and the update mode's new and carried-
// over records, from a BBS record and an old users record.
//
// Input: the BBS type code on one line, then the BBS record, a "%%" line
// and the old users record (each cut or zero-filled to its length).
// Properties: the user name is upper case, and every conference of the
// default mask stays registered.
#include <algorithm>
#include <cstdint>
#include <string>

#include "common/bbs_records.h"
#include "common/users_record.h"
#include "convert/record_mapping.h"
#include "fuzz/fuzz_support.h"
#include "platform/run_error.h"

namespace {

void check(const mira::UsersRecord& rec, const mira::ConferenceMask& mask) {
  for (int i = 0; i < mira::kUserName.width; ++i) {
    const std::uint8_t c = rec.bytes[static_cast<std::size_t>(mira::kUserName.offset + i)];
    if (c >= 'a' && c <= 'z') mira::fuzz::fail("lower-case letter in the user name");
  }
  for (std::size_t i = 0; i < mask.size(); ++i) {
    const std::uint8_t registered =
        rec.bytes[static_cast<std::size_t>(mira::kUserConferences.offset) + i];
    if ((registered & mask[i]) != mask[i]) mira::fuzz::fail("a default conference was lost");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::string> parts = mira::fuzz::split_parts(data, size, 2);
  const std::size_t lf = parts[0].find('\n');
  const std::string code = parts[0].substr(0, lf);
  const mira::BbsType type = mira::bbs_type_from_code(code);
  if (type == mira::BbsType::kNone) return 0;
  const std::string bbs_bytes = lf == std::string::npos ? std::string() : parts[0].substr(lf + 1);
  mira::BbsRecord bbs = mira::make_bbs_record(mira::bbs_user_record_size(type));
  std::copy_n(bbs_bytes.begin(), std::min(bbs_bytes.size(), bbs.bytes.size()), bbs.bytes.begin());
  mira::UsersRecord old;
  std::copy_n(parts[1].begin(), std::min(parts[1].size(), old.bytes.size()), old.bytes.begin());
  const mira::ConferenceMask mask = {static_cast<std::uint8_t>(size), 0, 0x80, 0, 1};
  const mira::StampTexts now = mira::stamp_texts(mira::LocalTime{1994, 3, 7, 21, 5, 9, 0});

  (void)mira::bbs_name_field(type, bbs);
  if (type == mira::BbsType::kRbbs172) (void)mira::rbbs_date_text(bbs);
  try {
    mira::UsersRecord fresh = old;
    mira::apply_new_record_defaults(type, fresh, mask, now);
    mira::apply_mapping(type, bbs, fresh, mask);
    check(fresh, mask);
  } catch (const mira::RunError&) {
  }
  try {
    mira::UsersRecord refreshed = old;
    mira::apply_mapping(type, bbs, refreshed, mask);  // the midnight refresh
    check(refreshed, mask);
  } catch (const mira::RunError&) {
  }
  try {
    check(mira::new_update_record(type, bbs, mask, now), mask);
  } catch (const mira::RunError&) {
  }
  try {
    mira::UsersRecord carried = old;
    mira::refresh_carried_over_record(type, bbs, carried, mask);
    check(carried, mask);
  } catch (const mira::RunError&) {
  }
  return 0;
}
