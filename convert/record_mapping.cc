/*
 * Turns one BBS user record into a PCBoard users record, with the profile of the BBS type choosing
 * the fields and their number formats. A full conversion calls apply_new_record_defaults for a new
 * record and then apply_mapping, which overwrites some of what the defaults set. The update mode
 * has its own pair: new_update_record fills a fresh record and ends in
 * refresh_carried_over_record, which also serves by itself. Both ways share
 * map_identity_and_counters, and the functions work only on the records passed to them, without
 * file access.
 */
#include "convert/record_mapping.h"

#include <cstdio>

#include "common/bbs_profile.h"
#include "common/text.h"
#include "platform/run_error.h"

namespace mira {
namespace {

bool is_rbbs(BbsType type) { return bbs_profile(type).layout == BbsLayout::kRbbs; }

std::uint8_t* bytes_of(UsersRecord& rec) { return rec.bytes.data(); }

// A text field as the converter takes it, by the type's text rule.
std::string bbs_text(const BbsProfile& p, const BbsRecord& bbs, Field f) {
  return bbs_text_for_pcboard(p.type, text_view(bbs.bytes.data(), f));
}

// A transfer counter of the BBS record in bytes, as PCBoard counts them.
double counter_bytes(const BbsProfile& p, const std::uint8_t* b, Field f) {
  // The same 16 bits mean different amounts by type: 0x9C40 is 40000 kilobytes unsigned, giving
  // 40960000 bytes, but -25536 signed. Multiplying by 1024.0 makes the product a double, so a
  // large 32-bit count does not overflow an integer.
  switch (p.counters) {
    case KbCounters::kSignedKilobytes:
      return (f.width == 4 ? get_i32(b, f) : get_i16(b, f)) * 1024.0;
    case KbCounters::kUnsignedKilobytes:
      return get_u16(b, f) * 1024.0;
    case KbCounters::kBytesAsSingles:
      return get_single(b, f);
    case KbCounters::kNone:
      break;
  }
  return 0;
}

std::uint8_t security_level(const BbsProfile& p, const BbsRecord& bbs) {
  const std::uint8_t* b = bbs.bytes.data();
  switch (p.layout) {
    case BbsLayout::kOpus:
      return get_u8(b, kOpusPrivilege);
    case BbsLayout::kMaximus: {
      const int level = pcboard_security_of_max_privilege(get_i16(b, kMaxPrivilege));
      // A privilege that maps outside one byte is an error here, not clamped as for RBBS; in a
      // full conversion it ends the run once the records mapped before it in the batch are
      // written.
      if (level < 0 || level > 255) throw_run_error(kIllegalFunctionCall);
      return static_cast<std::uint8_t>(level);
    }
    case BbsLayout::kRbbs: {
      const int level = get_i16(b, kRbbsSecurity);
      // Clamped to what the one-byte field can hold: -5 becomes 0 and 300 becomes 255.
      return static_cast<std::uint8_t>(level < 0 ? 0 : level > 255 ? 255 : level);
    }
    case BbsLayout::kNone:
      break;
  }
  return 0;
}

// Name, city, password, security level, calls, page length and the three
// byte counters: what every conversion refreshes.
void map_identity_and_counters(BbsType type, const BbsRecord& bbs, UsersRecord& rec) {
  const BbsProfile& p = bbs_profile(type);
  const std::uint8_t* b = bbs.bytes.data();
  std::uint8_t* r = bytes_of(rec);
  put_u8(r, kUserSecurity, security_level(p, bbs));
  // A type without a layout has no fields to read; its record gets security level 0 and is
  // otherwise left as it was.
  if (p.layout == BbsLayout::kNone) return;
  put_text(r, kUserName, bbs_text(p, bbs, p.name));
  put_text(r, kUserCity, bbs_text(p, bbs, p.city));
  put_text(r, kUserPassword, bbs_text(p, bbs, p.password));
  put_i16(r, kUserCalls, get_i16(b, p.calls));
  put_u8(r, kUserPageLength, get_u8(b, p.page_length));
  put_byte_counter(rec, kUserBytesToday, counter_bytes(p, b, p.counter_today));
  put_byte_counter(rec, kUserBytesDownloaded, counter_bytes(p, b, p.counter_downloaded));
  put_byte_counter(rec, kUserBytesUploaded, counter_bytes(p, b, p.counter_uploaded));
}

// The OPUS or Maximus telephone number up to its zero byte, its first 13
// characters as they are, blank-filled as PCBoard keeps its text fields.
void map_telephone(BbsType type, const BbsRecord& bbs, UsersRecord& rec) {
  const Field from = bbs_profile(type).phone;
  put_text(bytes_of(rec), kUserPhone, cut_at_nul(text_view(bbs.bytes.data(), from)).substr(0, 13));
}

// The minutes used, where the main user record holds them (Maximus keeps
// them only in its LASTUS record: 0).
void map_minutes_used(BbsType type, const BbsRecord& bbs, UsersRecord& rec) {
  const BbsProfile& p = bbs_profile(type);
  std::int16_t minutes = 0;
  if (p.user_file_has_minutes) minutes = get_i16(bbs.bytes.data(), p.minutes_used);
  put_i16(bytes_of(rec), kUserMinutesUsed, minutes);
}

// The fields only RBBS records bring: file counts, comment, scan date.
void map_rbbs_activity(const BbsRecord& bbs, UsersRecord& rec) {
  const std::uint8_t* b = bbs.bytes.data();
  std::uint8_t* r = bytes_of(rec);
  put_i16(r, kUserFilesUploaded, get_i16(b, kRbbsFilesUploaded));
  put_i16(r, kUserFilesDownloaded, get_i16(b, kRbbsFilesDownloaded));
  put_text(r, kUserComment, get_text(b, kRbbsCommentChars));
  put_text(r, kUserLastScanDate, rbbs_date_text(bbs));
  // Written on every call, so a MID refresh of an RBBS record sets the flag to N again, while for
  // the other types only the new-record defaults do.
  put_text(r, kUserDeleteFlag, "N");
}

// Only adds conferences: bits already set in the record stay. A byte 0x05 with mask 0x02 becomes
// 0x07.
void add_default_conferences(UsersRecord& rec, const ConferenceMask& mask) {
  for (int k = 0; k < kUserConferences.width; ++k)
    rec.bytes[kUserConferences.offset + k] |= mask[k];
}

// Overwrites the field, unlike add_default_conferences, so it is used only where a new record is
// filled.
void put_mask(UsersRecord& rec, Field f, const ConferenceMask& mask) {
  for (int k = 0; k < f.width; ++k) rec.bytes[f.offset + k] = mask[k];
}

}  // namespace

StampTexts stamp_texts(const LocalTime& now) { return {date_yymmdd(now), time_hhmm(now)}; }

std::string sysop_comment_text() { return std::string("MIRABEND V") + MIRA_VERSION; }

namespace {
// Made once: every new record gets it.
const std::string& sysop_comment() {
  static const std::string text = sysop_comment_text();
  return text;
}
}  // namespace

std::string rbbs_date_text(const BbsRecord& bbs) {
  const std::uint8_t* d = bbs.bytes.data() + kRbbsDate.offset;
  char text[16];
  // %02d is a minimum width: a byte of 100 or more takes three digits. Three such bytes make nine
  // characters, which the buffer holds, and the cut below keeps six. Bytes 93, 4, 7 give 930407;
  // 100, 4, 7 give 1000407, cut to 100040.
  std::snprintf(text, sizeof text, "%02d%02d%02d", d[0], d[1], d[2]);
  return std::string(text).substr(0, 6);
}

// Reads the name without the type's text rule that bbs_text applies, so it can differ from the
// name stored in the users record.
std::string bbs_name_field(BbsType type, const BbsRecord& bbs) {
  return get_text(bbs.bytes.data(), bbs_profile(type).name);
}

void apply_new_record_defaults(BbsType type, UsersRecord& rec, const ConferenceMask& mask,
                               const StampTexts& now) {
  std::uint8_t* r = bytes_of(rec);
  const bool rbbs = is_rbbs(type);
  put_text(r, kUserLastCallDate, now.date);
  // For RBBS the scan date, file counts, comment and delete flag come from map_rbbs_activity,
  // which apply_mapping runs after these defaults.
  if (!rbbs) {
    put_text(r, kUserLastCallTime, now.time);
    put_text(r, kUserLastScanDate, now.date);
    put_i16(r, kUserFilesUploaded, 0);
    put_i16(r, kUserFilesDownloaded, 0);
    put_text(r, kUserComment, "");
    put_text(r, kUserDeleteFlag, "N");
  }
  put_text(r, kUserExpertMode, "N");
  put_text(r, kUserProtocol, "Z");
  put_u8(r, kUserFlagBits, 0);
  put_text(r, kUserSysopComment, sysop_comment());
  put_text(r, kUserExpiryDate, "000000");
  // Copies the level the record holds at this moment, before apply_mapping stores the one from the
  // BBS; in a zero-filled slot that is 0.
  put_u8(r, kUserExpirySecurity, get_u8(r, kUserSecurity));
  put_u8(r, kUserLastConference, 0);
  put_mask(rec, kUserExpiredConferences, mask);
  put_mask(rec, kUserSelectedConferences, mask);
  fill_field(r, kUserLastReadConf0, 0);
  fill_field(r, kUserLastReadOthers, 0);
  put_i16(r, kUserReservedWord390, 0);
  put_u8(r, kUserReserved392, 0);
  put_u8(r, kUserReserved393, rbbs ? 32 : 0);
  put_u8(r, kUserReserved394, 0);
  put_u8(r, kUserReserved395, 0);
  put_i16(r, kUserReservedWord396, 0);
}

// Must come after apply_new_record_defaults when the record is new, or the defaults would wipe
// file counts and other values mapped here. Fields it does not name, such as expert mode and
// protocol, keep their contents, which is what lets MID refresh a record in place.
void apply_mapping(BbsType type, const BbsRecord& bbs, UsersRecord& rec,
                   const ConferenceMask& mask) {
  map_identity_and_counters(type, bbs, rec);
  if (is_rbbs(type)) {
    map_rbbs_activity(bbs, rec);
  } else {
    map_telephone(type, bbs, rec);
  }
  // Runs for every type, so a type whose user file has no minutes gets 0 even over an older value.
  map_minutes_used(type, bbs, rec);
  add_default_conferences(rec, mask);
}

UsersRecord new_update_record(BbsType type, const BbsRecord& bbs, const ConferenceMask& mask,
                              const StampTexts& now) {
  // Fields not set below keep what a newly made UsersRecord holds.
  UsersRecord rec;
  std::uint8_t* r = bytes_of(rec);
  put_text(r, kUserLastCallDate, now.date);
  put_text(r, kUserLastCallTime, now.time);
  put_text(r, kUserExpertMode, "N");
  put_text(r, kUserProtocol, "Z");
  put_text(r, kUserSysopComment, sysop_comment());
  put_text(r, kUserExpiryDate, "000000");
  put_mask(rec, kUserExpiredConferences, mask);
  put_mask(rec, kUserSelectedConferences, mask);
  put_text(r, kUserDeleteFlag, "N");
  if (is_rbbs(type)) {
    put_u8(r, kUserReserved393, 32);
    // Needed here because the refresh at the end does not bring the RBBS file counts, comment and
    // scan date.
    map_rbbs_activity(bbs, rec);
  } else {
    put_text(r, kUserLastScanDate, now.date);
    put_text(r, kUserComment, "");
  }
  // A new record ends with the same step as a carried-over one, so the fields both take from the
  // BBS cannot drift apart.
  refresh_carried_over_record(type, bbs, rec, mask);
  return rec;
}

void refresh_carried_over_record(BbsType type, const BbsRecord& bbs, UsersRecord& rec,
                                 const ConferenceMask& mask) {
  map_identity_and_counters(type, bbs, rec);
  // Unlike apply_mapping, this blanks the telephone number of RBBS users, and leaves the minutes
  // used of the other types as the record has them.
  if (is_rbbs(type)) {
    put_text(bytes_of(rec), kUserPhone, "");
    map_minutes_used(type, bbs, rec);
  } else {
    map_telephone(type, bbs, rec);
  }
  add_default_conferences(rec, mask);
}

}  // namespace mira
