/*
 * Converts doubles and floats to Microsoft Binary Format and back by rearranging sign, exponent
 * and mantissa bits. The encoders never fail: NaN and values too small become zero, and values too
 * large become the largest number of the same sign. Both decoders return a double and test the
 * exponent byte first, since zero there overrides the other bytes.
 */
#include "common/mbf.h"

#include <bit>
#include <cmath>

namespace mira {

std::array<std::uint8_t, 8> encode_mbf_double(double value) {
  std::array<std::uint8_t, 8> out{};
  // Negative zero also compares equal to 0, so it is stored without a sign.
  if (value == 0 || std::isnan(value)) return out;
  const auto bits = std::bit_cast<std::uint64_t>(value);
  const bool negative = (bits >> 63) != 0;
  const int ieee_exponent = static_cast<int>((bits >> 52) & 0x7ff);
  // The 52 fraction bits move up to fill 55, leaving three zero bits at the bottom. For 10.0, the
  // exponent 1026 - 894 gives 132 (0x84), and the fraction 0.25 gives 0x20 in byte 6.
  std::uint64_t mantissa = (bits & ((std::uint64_t{1} << 52) - 1)) << 3;  // 55 bits
  int exponent = ieee_exponent - 894;                                     // -1023 + 129
  if (ieee_exponent == 0 || exponent < 1) return out;                     // too small: zero
  if (exponent > 255 || ieee_exponent == 0x7ff) {  // too large: the largest value
    exponent = 255;
    mantissa = (std::uint64_t{1} << 55) - 1;
  }
  for (int i = 0; i < 7; ++i)
    out[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(mantissa >> (8 * i));
  if (negative) out[6] |= 0x80;
  out[7] = static_cast<std::uint8_t>(exponent);
  return out;
}

double decode_mbf_double(const std::uint8_t* p) {
  if (p[7] == 0) return 0;
  std::uint64_t mantissa = 0;
  for (int i = 0; i < 7; ++i) mantissa |= static_cast<std::uint64_t>(p[i]) << (8 * i);
  const bool negative = (mantissa >> 55) & 1;
  // The sign sits where the implied leading 1 belongs, so it is cleared before that bit is set.
  mantissa &= (std::uint64_t{1} << 55) - 1;
  mantissa |= std::uint64_t{1} << 55;
  // The mantissa is now an integer scaled by 2^55, hence the extra 55. For 10.0 that is 1.25 *
  // 2^55 times 2^-52.
  const double v = std::ldexp(static_cast<double>(mantissa), static_cast<int>(p[7]) - 129 - 55);
  return negative ? -v : v;
}

std::array<std::uint8_t, 4> encode_mbf_single(float value) {
  std::array<std::uint8_t, 4> out{};
  if (value == 0 || std::isnan(value)) return out;
  const auto bits = std::bit_cast<std::uint32_t>(value);
  const bool negative = (bits >> 31) != 0;
  const int ieee_exponent = static_cast<int>((bits >> 23) & 0xff);
  std::uint32_t mantissa = bits & ((1u << 23) - 1);
  int exponent = ieee_exponent + 2;  // -127 + 129
  if (ieee_exponent == 0) return out;
  // A normal float cannot fall below the range, but an IEEE exponent of 254 gives 256, so values
  // from 2^127 up are clamped.
  if (ieee_exponent == 0xff || exponent > 255) {
    exponent = 255;
    mantissa = (1u << 23) - 1;
  }
  out[0] = static_cast<std::uint8_t>(mantissa);
  out[1] = static_cast<std::uint8_t>(mantissa >> 8);
  out[2] = static_cast<std::uint8_t>((mantissa >> 16) | (negative ? 0x80 : 0));
  out[3] = static_cast<std::uint8_t>(exponent);
  return out;
}

double decode_mbf_single(const std::uint8_t* p) {
  if (p[3] == 0) return 0;
  std::uint32_t mantissa = p[0] | (p[1] << 8) | ((p[2] & 0x7fu) << 16) | (1u << 23);
  const double v = std::ldexp(static_cast<double>(mantissa), static_cast<int>(p[3]) - 129 - 23);
  return (p[2] & 0x80) ? -v : v;
}

}  // namespace mira
