/*
 * Checks both number formats against fixed byte patterns, then exact round trips and the limits of
 * the range. The tables run each row through the encoder and the decoder separately, so matching
 * errors in the two cannot cancel out.
 */
#include "common/mbf.h"

#include <gtest/gtest.h>

#include <cmath>

namespace mira {
namespace {

using Bytes8 = std::array<std::uint8_t, 8>;
using Bytes4 = std::array<std::uint8_t, 4>;

TEST(MbfDouble, EncodesByteCounts) {
  struct Case {
    double bytes;
    Bytes8 mbf;
  };
  // 102400 is 1.5625 * 2^16: the exponent byte is 16 + 129 = 145 (0x91), and the fraction 0.5625 *
  // 128 = 72 gives 0x48.
  const Case kCases[] = {
      {0.0, {0, 0, 0, 0, 0, 0, 0x00, 0x00}},   // zero: eight zero bytes
      {1.0, {0, 0, 0, 0, 0, 0, 0x00, 0x81}},   // implied leading bit only
      {-1.0, {0, 0, 0, 0, 0, 0, 0x80, 0x81}},  // sign in the top bit of byte 6
      {0.5, {0, 0, 0, 0, 0, 0, 0x00, 0x80}},      {10.0, {0, 0, 0, 0, 0, 0, 0x20, 0x84}},
      {1536.0, {0, 0, 0, 0, 0, 0, 0x40, 0x8b}},    // 1.5 KB
      {3072.0, {0, 0, 0, 0, 0, 0, 0x40, 0x8c}},    // 3 KB
      {102400.0, {0, 0, 0, 0, 0, 0, 0x48, 0x91}},  // 100 KB
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(c.mbf, encode_mbf_double(c.bytes));
    EXPECT_EQ(c.bytes, decode_mbf_double(c.mbf.data()));
  }
}

TEST(MbfDouble, DecodesPublishedValues) {
  // These 56 significant bits are more than a double holds, so decoding rounds, and the comparison
  // allows for it.
  const Bytes8 tenth = {0xCD, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0x4C, 0x7D};  // 0.1
  EXPECT_DOUBLE_EQ(0.1, decode_mbf_double(tenth.data()));
  Bytes8 zero_exponent = {1, 2, 3, 4, 5, 6, 7, 0};  // exponent 0 is zero, whatever the mantissa
  EXPECT_EQ(0.0, decode_mbf_double(zero_exponent.data()));
}

TEST(MbfDouble, WholeNumbersRoundTripExactly) {
  // Tripling and adding one gives 1, 4, 13, 40 and so on, a mix of odd and even values with varied
  // mantissas, all exact as doubles within the loop's limit.
  for (double v = 1; v <= 9007199254740992.0; v = v * 3 + 1) {
    SCOPED_TRACE(v);
    const auto e = encode_mbf_double(v);
    EXPECT_EQ(v, decode_mbf_double(e.data()));
  }
  const double top = 9007199254740992.0;  // 2^53
  EXPECT_EQ(top, decode_mbf_double(encode_mbf_double(top).data()));
  // 2^53 - 1 has all 53 significant bits set, so losing any one of them would show.
  EXPECT_EQ(top - 1, decode_mbf_double(encode_mbf_double(top - 1).data()));
}

TEST(MbfDouble, OutOfRangeValuesAreClampedNotWrapped) {
  EXPECT_EQ((Bytes8{}), encode_mbf_double(1e-300));  // below the smallest MBF: zero
  const auto big = encode_mbf_double(1e300);
  EXPECT_EQ(0xFF, big[7]);
  // The largest value decodes to about 2^127, or 1.7e38.
  EXPECT_GT(decode_mbf_double(big.data()), 1e38);
}

TEST(MbfSingle, EncodesAndDecodes) {
  struct Case {
    float value;
    Bytes4 mbf;
  };
  const Case kCases[] = {
      {0.0f, {0, 0, 0, 0}},        {1.0f, {0, 0, 0x00, 0x81}},       {-1.0f, {0, 0, 0x80, 0x81}},
      {10.0f, {0, 0, 0x20, 0x84}}, {0.1f, {0xCD, 0xCC, 0x4C, 0x7D}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(c.mbf, encode_mbf_single(c.value));
    // Narrowed to float first, because the decoder returns a double and 0.1f is not the double
    // 0.1.
    EXPECT_FLOAT_EQ(c.value, static_cast<float>(decode_mbf_single(c.mbf.data())));
  }
}

}  // namespace
}  // namespace mira
