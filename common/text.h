// text.h: the text rules shared by the three programs: the tokenizer of the
// command lines, the cleaning of fixed-width fields, the numeric value of a
// text, the decimal forms of a number, and the date and time texts.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/clock.h"

namespace mira {

// Returns the next word of a scan. A non-empty text starts a new scan on it;
// an empty text continues the previous scan where it stopped. Delimiters are
// skipped, then the characters up to the next delimiter are returned. An
// empty result ends the scan.
std::string next_token(std::string_view text, std::string_view delimiters);

// The text up to its first zero byte, or whole when it holds none.
std::string cut_at_nul(std::string_view text);

std::string trim_left_blanks(std::string_view text);
std::string trim_right_blanks(std::string_view text);
std::string trim_blanks(std::string_view text);
// Letters a to z to upper case; nothing else changes.
std::string upper_ascii(std::string_view text);

// Text from a file or the command line made safe to echo in a message: each
// control byte (0 to 31, and 127) is written in caret notation, as `cat -v`
// shows it (ESC as ^[, DEL as ^?), so that a hostile configuration file
// cannot drive the sysop's terminal. Other bytes stay as they are.
std::string visible_text(std::string_view text);

// The command tail rebuilt from an argument vector: the arguments joined by
// one blank, leading blanks removed, cut at a CR or zero byte, a-z upper-cased.
std::string command_tail(int argc, char** argv);

// The number that the leading characters spell: leading blanks skipped, an
// optional sign, digits with an optional decimal point and exponent; reading
// stops at the first character that cannot continue the number. 0 when there
// is none.
double numeric_value(std::string_view text);

// Rounds to the nearest integer, an exact half to the even neighbour.
double round_half_even(double value);
// The same, limited to the range of a 16-bit or 32-bit field.
std::int16_t to_int16_saturated(double value);
std::int32_t to_int32_saturated(double value);

// The decimal text: a blank before a positive number or zero, a minus sign
// before a negative one (" 2400", "-2").
std::string decimal_text(double value);
// The same without the leading blank ("2400", "-2").
std::string decimal_text_no_blank(double value);
// A printed number: the decimal text followed by one blank (" 62 ").
std::string printed_number(double value);

// MMDDYY, as the bridge's own files hold the date.
std::string date_mmddyy(const LocalTime& t);
// YYMMDD, as PCBoard records hold it.
std::string date_yymmdd(const LocalTime& t);
// mm-dd-yyyy and hh:mm:ss, as log lines hold them.
std::string date_log(const LocalTime& t);
std::string time_log(const LocalTime& t);
// hh:mm.
std::string time_hhmm(const LocalTime& t);

}  // namespace mira
