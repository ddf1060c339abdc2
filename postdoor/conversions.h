// conversions.h: how miraback turns PCBoard values into the BBS's own field
// values: the proper-casing and text fill of the city and password that
// OPUS and Maximus keep, the upper-case blank-filled form that RBBS keeps,
// byte counters as kilobytes, and the 16-bit minute arithmetic.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/bbs_records.h"
#include "common/bytes.h"

namespace mira {

// Blanks removed at both ends, letters lower-cased, then the first letter and
// the letter after the first blank raised ("NEW YORK CITY" gives "New York
// city"). A text of blanks only comes back as it was.
std::string proper_case(std::string_view text);

// The bytes of a zero-terminated BBS text field of `width`: the text without
// blanks at either end, then 25 zero bytes, cut to the width or filled up
// with blanks to it.
std::string text_fill(std::string_view text, int width);

// A PCBoard text field's value: cut at its first zero byte.
std::string pcboard_text(const std::uint8_t* record, Field field);

// Whether a PCBoard text field still holds what the converter made of the
// BBS field (its own cutting, trimming and upper-casing, cut to the PCBoard
// width): the caller did not change it in the door, and the BBS field, which
// may be longer and keep its own case, is to stay byte for byte.
bool unchanged_since_conversion(BbsType type, const std::uint8_t* bbs, Field bbs_field,
                                const std::uint8_t* user, Field user_field);

// Puts a PCBoard city or password into an OPUS or Maximus field
// (proper-cased, text fill) or into an RBBS field (upper case, blank-filled).
void put_profile_text(std::uint8_t* record, Field field, std::string_view value);
void put_rbbs_text(std::uint8_t* record, Field field, std::string_view value);

// A byte count as whole kilobytes: divided by 1024, rounded half to even,
// and held at the limit of the field when it does not fit.
std::int16_t kilobytes_int16(double bytes);
std::int32_t kilobytes_int32(double bytes);
// The same for an unsigned word (Maximus), held at 0 and 65535.
std::uint16_t kilobytes_word(double bytes);

// A minute figure as a 16-bit field holds it; a value outside -32768..32767
// is "Overflow" (6), as 16-bit integer arithmetic reports it.
std::int16_t minutes_int16(long minutes);

}  // namespace mira
