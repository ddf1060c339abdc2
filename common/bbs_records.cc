#include "common/bbs_records.h"

#include "common/text.h"

namespace mira {

std::string bbs_text_for_pcboard(BbsType type, std::string_view field) {
  // Cut and trimmed in one pass over the field, one string made: this runs
  // for several fields of every record a conversion maps.
  const bool cut = type != BbsType::kRbbs172;
  std::size_t kept = 0;
  for (std::size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\0' && cut) break;
    if (field[i] != ' ') kept = i + 1;
  }
  return upper_ascii(field.substr(0, kept));
}

BbsType bbs_type_from_code(std::string_view code) {
  if (code == "1") return BbsType::kOpus110;
  if (code == "2") return BbsType::kMax100;
  if (code == "3") return BbsType::kMax102;
  if (code == "4") return BbsType::kRbbs172;
  return BbsType::kNone;
}

int bbs_user_record_size(BbsType type) {
  switch (type) {
    case BbsType::kOpus110:
      return kOpusUserSize;
    case BbsType::kMax100:
    case BbsType::kMax102:
      return kMaxUserSize;
    case BbsType::kRbbs172:
      return kRbbsUserSize;
    case BbsType::kNone:
      break;
  }
  return 0;
}

}  // namespace mira
