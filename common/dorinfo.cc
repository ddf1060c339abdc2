/*
 * Joins the two trimmed, upper-cased names; two blank names still give one blank.
 */
#include "common/dorinfo.h"

#include "common/text.h"

namespace mira {

std::string dorinfo_caller_name(std::string_view first_name, std::string_view last_name) {
  return upper_ascii(trim_blanks(first_name)) + " " + upper_ascii(trim_blanks(last_name));
}

}  // namespace mira
