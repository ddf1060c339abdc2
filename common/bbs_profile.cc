/*
 * Builds one constant profile per BBS type at compile time and hands them out by reference from a
 * table indexed by the enum's value. A field an initializer leaves out keeps its default from the
 * struct, so an absent line is a setting too: false, zero size or an empty field. Nothing here
 * changes at run time, and the references stay good for the whole run.
 */
#include "common/bbs_profile.h"

#include <array>

namespace mira {
namespace {

// Its layout stays kNone, which is what makes is_bbs() false for this profile.
constexpr BbsProfile kNoBbs{.title = "none"};

// Designated initializers must follow the order in which the struct declares its fields, or the
// profile does not compile.
constexpr BbsProfile kOpus110{
    .type = BbsType::kOpus110,
    .code = "1",
    .title = "OPUS 1.10",
    .layout = BbsLayout::kOpus,
    .user_record_size = kOpusUserSize,
    .lastus_size = kOpusLastusSize,
    .name = kOpusName,
    .city = kOpusCity,
    .password = kOpusPassword,
    .calls = kOpusCalls,
    .page_length = kOpusPageLength,
    .phone = kOpusPhone,
    .minutes_used = kOpusMinutesUsed,
    .user_file_has_minutes = true,
    .counters = KbCounters::kSignedKilobytes,
    .counter_today = kOpusKbToday,
    .counter_downloaded = kOpusKbDownloaded,
    .counter_uploaded = kOpusKbUploaded,
    .text_rule = TextRule::kCString,
    .node_tag = NodeTagRule::kErForNodeZero,
    .drop_stem = "lastus",
    .drop_extension = ".dat",
    .adds_minutes_used = true,
    .minutes_less_time_credit = true,
};

constexpr BbsProfile kMax102{
    .type = BbsType::kMax102,
    .code = "3",
    .title = "Maximus 1.02",
    .layout = BbsLayout::kMaximus,
    .user_record_size = kMaxUserSize,
    .lastus_size = kMaxLastusSize,
    .name = kMaxName,
    .city = kMaxCity,
    .password = kMaxPassword,
    .calls = kMaxCalls,
    .page_length = kMaxPageLength,
    .phone = kMaxPhone,
    .minutes_used = kMaxMinutesUsed,
    .counters = KbCounters::kUnsignedKilobytes,
    .counter_today = kMaxKbToday,
    .counter_downloaded = kMaxKbDownloaded,
    .counter_uploaded = kMaxKbUploaded,
    .text_rule = TextRule::kCString,
    .node_tag = NodeTagRule::kErWhenSingleNode,
    .drop_stem = "lastus",
    .drop_extension = ".bbs",
};

// Maximus 1.00: the layout of 1.02, and three differences of its own.
constexpr BbsProfile max100() {
  // Starts from a full copy, so an edit to kMax102 changes this profile too unless the field is
  // set again below.
  BbsProfile p = kMax102;
  p.type = BbsType::kMax100;
  p.code = "2";
  p.title = "Maximus 1.00";
  p.adds_minutes_used = true;
  p.writes_minutes_remaining = true;
  p.conversion_end = ConversionEnd::kAtLastRecord;
  return p;
}
constexpr BbsProfile kMax100 = max100();

// With no LASTUS record and no phone field, lastus_size stays 0 and phone stays empty.
constexpr BbsProfile kRbbs172{
    .type = BbsType::kRbbs172,
    .code = "4",
    .title = "RBBS 17.2",
    .layout = BbsLayout::kRbbs,
    .user_record_size = kRbbsUserSize,
    .name = kRbbsName,
    .city = kRbbsCity,
    .password = kRbbsPassword,
    .calls = kRbbsCalls,
    .page_length = kRbbsPageLength,
    .minutes_used = kRbbsMinutesUsed,
    .user_file_has_minutes = true,
    .counters = KbCounters::kBytesAsSingles,
    .counter_today = kRbbsBytesToday,
    .counter_downloaded = kRbbsBytesDownloaded,
    .counter_uploaded = kRbbsBytesUploaded,
    .text_rule = TextRule::kZerosKept,
    .node_tag = NodeTagRule::kNone,
    .drop_stem = "dorinfo",
    .drop_extension = ".def",
    .adds_minutes_used = true,
    .minutes_less_time_credit = true,
    .logon_time_is_now = true,
};

// In the order of BbsType.
constexpr std::array<const BbsProfile*, 5> kProfiles{&kNoBbs, &kOpus110, &kMax100, &kMax102,
                                                     &kRbbs172};

}  // namespace

const BbsProfile& bbs_profile(BbsType type) {
  const auto k = static_cast<std::size_t>(type);
  // The bound test keeps a value outside the table from being used as an index: 4 gives the last
  // entry, kRbbs172, while 5 gets kNoBbs.
  return k < kProfiles.size() ? *kProfiles[k] : kNoBbs;
}

}  // namespace mira
