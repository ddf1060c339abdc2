#include "common/bbs_records.h"

#include "common/bbs_profile.h"
#include "common/text.h"

namespace mira {

std::string bbs_text_for_pcboard(BbsType type, std::string_view field) {
  // Cut and trimmed in one pass over the field, one string made: this runs
  // for several fields of every record a conversion maps.
  const bool cut = bbs_profile(type).text_rule == TextRule::kCString;
  std::size_t kept = 0;
  for (std::size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\0' && cut) break;
    if (field[i] != ' ') kept = i + 1;
  }
  return upper_ascii(field.substr(0, kept));
}

BbsType bbs_type_from_code(std::string_view code) {
  for (const BbsType type : kBbsTypes)
    if (bbs_profile(type).code == code) return type;
  return BbsType::kNone;
}

int bbs_user_record_size(BbsType type) { return bbs_profile(type).user_record_size; }

}  // namespace mira
