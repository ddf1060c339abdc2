// Fuzzes the text rules applied to outside values: the numeric value of a
// text, its decimal forms, the tokenizer and the cleaning of fields.
#include <cstdint>
#include <string>

#include "common/text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const double v = mira::numeric_value(text);
  (void)mira::decimal_text(v);
  (void)mira::printed_number(mira::round_half_even(v));
  (void)mira::to_int16_saturated(v);
  (void)mira::to_int32_saturated(v);
  for (std::string t = mira::next_token(text, " \t\"\r\n"); !t.empty();
       t = mira::next_token("", " \t\"\r\n")) {
  }
  (void)mira::upper_ascii(mira::trim_blanks(mira::cut_at_nul(text)));
  return 0;
}
