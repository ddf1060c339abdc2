// mbf.h: Microsoft Binary Format numbers, as the PCBoard users record stores
// its byte counters.
//   double (8 bytes): bytes 0..6 mantissa, least significant first, sign in
//   the top bit of byte 6, implied leading 1; byte 7 exponent biased by 129;
//   an exponent byte of 0 is the value zero.
//   single (4 bytes): the same with the mantissa in bytes 0..2.
#pragma once

#include <array>
#include <cstdint>

namespace mira {

std::array<std::uint8_t, 8> encode_mbf_double(double value);
double decode_mbf_double(const std::uint8_t* p);
std::array<std::uint8_t, 4> encode_mbf_single(float value);
double decode_mbf_single(const std::uint8_t* p);

}  // namespace mira
