// bbs_profile.h: what differs between the BBS types, one profile per type,
// so that a program asks the profile instead of naming the type. The record
// layouts themselves are in common/bbs_records.h; a profile says which of
// their fields play which part.
//
//                     OPUS 1.10      Maximus 1.00   Maximus 1.02   RBBS 17.2
//   code (config 4)   "1"            "2"            "3"            "4"
//   user record       1024           180            180            128
//   LASTUS record     1083           180            180            (DORINFO text)
//   drop file         LASTUS<tag>.DAT LASTUS<tag>.BBS LASTUS<tag>.BBS DORINFO<n>.DEF
//   node tag          "er": node 0   "er": single   "er": single   none
//   text fields       C strings      C strings      C strings      zero bytes kept
//   KB counters       i16 today,     unsigned       unsigned       bytes (single)
//                     i32 totals     words          words
//   minutes used      156            162 (LASTUS)   162 (LASTUS)   126
//   miraback adds     yes            yes            no             yes
//   them to PCBoard's
//   minutes written   in door less   in door        in door        in door less
//   back (miraback)   time credit                                  time credit
//   logon time given  now - used     now - used     now - used     now
//   conversion end    closing lines  at last record closing lines  closing lines
#pragma once

#include <array>
#include <string_view>

#include "common/bbs_records.h"

namespace mira {

// The family of record layouts a type uses (Maximus 1.00 and 1.02 share one).
enum class BbsLayout { kNone, kOpus, kMaximus, kRbbs };

// How the BBS keeps the caller's three transfer counters (today, downloaded
// in total, uploaded in total).
enum class KbCounters {
  kNone,
  kSignedKilobytes,    // kilobytes, signed; the field's width gives int16 or int32
  kUnsignedKilobytes,  // kilobytes as unsigned words (0..65535), as Maximus declares them
  kBytesAsSingles,     // bytes as IEEE singles (RBBS counts bytes, not kilobytes)
};

// How a text field of the BBS's records ends.
enum class TextRule {
  kCString,    // at its first zero byte; what follows is left over from an older value
  kZerosKept,  // blank-filled: a zero byte is a character like any other
};

// The node tag of the drop file's name (common/node_names.h).
enum class NodeTagRule {
  kNone,              // the drop file is named by the node number itself
  kErForNodeZero,     // "er" for node 0, else the node number in two digits
  kErWhenSingleNode,  // "er" when the multi-node flag is 0, else two digits
};

// How the converter's run ends after the last record.
enum class ConversionEnd {
  // Files closed, the final message ("Conversion of N records was
  // successful.") and the closing lines.
  kClosingLines,
  // Maximus 1.00: each new record whose number is shown is followed by the
  // line "Yes, it did it.", and the run ends after the last record with
  // its files closed and nothing more on the screen: no final message, no
  // closing lines. It looks like a fault and is not one: it is how that
  // version's conversion has always ended, and its sysops' batch files
  // and screens are made for it, so it is kept byte for byte.
  kAtLastRecord,
};

struct BbsProfile {
  BbsType type = BbsType::kNone;
  std::string_view code{};   // configuration line 4, compared as exact text
  std::string_view title{};  // as the tools name the type: "OPUS 1.10"; "none"
  BbsLayout layout = BbsLayout::kNone;
  int user_record_size = 0;  // the BBS's main user file
  int lastus_size = 0;       // the LASTUS drop file's record; 0: none (RBBS: DORINFO text)
  Field name{}, city{}, password{}, calls{}, page_length{};
  Field phone{};  // none in RBBS's record
  // The minutes used of the BBS record miraback updates (LASTUS, or RBBS's
  // user record); user_file_has_minutes: the main user record holds them
  // at the same offset, so the converter takes them.
  Field minutes_used{};
  bool user_file_has_minutes = false;
  KbCounters counters = KbCounters::kNone;
  Field counter_today{}, counter_downloaded{}, counter_uploaded{};
  TextRule text_rule = TextRule::kCString;
  NodeTagRule node_tag = NodeTagRule::kNone;
  std::string_view drop_stem{}, drop_extension{};  // "lastus" ".dat"; "dorinfo" ".def"
  // miraback adds the BBS record's minutes used to the PCBoard record's
  // (for Maximus 1.02 the PCBoard record's minutes used stay as they are).
  bool adds_minutes_used = false;
  // miraback writes PCBOARD.SYS's minutes remaining into the LASTUS time
  // figure (offset 110), which in Maximus 1.00 is the caller's minutes
  // remaining.
  bool writes_minutes_remaining = false;
  // miraback's minutes used in the door are less the time credit
  // PCBOARD.SYS gives (Maximus counts them without it).
  bool minutes_less_time_credit = false;
  // The logon time the bridge gives the door: the time now (RBBS), or the
  // time the caller's minutes used ago.
  bool logon_time_is_now = false;
  ConversionEnd conversion_end = ConversionEnd::kClosingLines;
};

// The types the system serves, in the order of their codes.
constexpr std::array<BbsType, 4> kBbsTypes{BbsType::kOpus110, BbsType::kMax100, BbsType::kMax102,
                                           BbsType::kRbbs172};

// The profile of a type; BbsType::kNone has the empty profile ("none").
const BbsProfile& bbs_profile(BbsType type);

// True for a BBS type the system serves (not BbsType::kNone).
inline bool is_bbs(BbsType type) { return bbs_profile(type).layout != BbsLayout::kNone; }

}  // namespace mira
