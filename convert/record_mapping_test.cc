#include "convert/record_mapping.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/run_error.h"
#include "tests/support/test_support.h"

namespace mira {
namespace {

using Bytes = std::array<std::uint8_t, 400>;

const ConferenceMask kMask = {3, 0, 0, 0, 192};
const StampTexts kNow = {"940307", "21:05"};

void poke(std::uint8_t* p, std::size_t at, std::string_view s) {
  std::memcpy(p + at, s.data(), s.size());
}
void fill(Bytes& b, std::size_t from, std::size_t to, std::uint8_t v) {
  for (std::size_t i = from; i <= to; ++i) b[i] = v;
}

UsersRecord marked() {
  UsersRecord rec;
  rec.bytes.fill(0xA5);
  return rec;
}

BbsRecord opus_ann() {
  BbsRecord bbs = make_bbs_record(kOpusUserSize);
  poke(bbs.bytes.data(), 0, "ANN");
  bbs.bytes[138] = 7;   // security level
  bbs.bytes[156] = 45;  // minutes used
  bbs.bytes[173] = 23;  // page length
  return bbs;
}

BbsRecord rbbs_ann() {
  BbsRecord bbs = make_bbs_record(kRbbsUserSize);
  poke(bbs.bytes.data(), 0, "ANN" + std::string(28, ' '));  // RBBS fills texts with blanks
  poke(bbs.bytes.data(), 31, std::string(15, ' '));
  poke(bbs.bytes.data(), 62, std::string(24, ' '));
  bbs.bytes[46] = 7;
  bbs.bytes[60] = 23;
  bbs.bytes[126] = 45;
  poke(bbs.bytes.data(), 86, "XYZ");
  bbs.bytes[119] = 91;
  bbs.bytes[120] = 4;
  bbs.bytes[121] = 7;
  bbs.bytes[124] = 9;  // files uploaded
  return bbs;
}

// The fields every conversion maps, as opus_ann or rbbs_ann give them (the
// byte counters are zero: eight zero bytes).
void expect_mapped_identity(Bytes& expected) {
  poke(expected.data(), 0, "ANN" + std::string(22, ' '));
  fill(expected, 25, 60, ' ');  // empty city and password
  expected[107] = 7;
  expected[108] = expected[109] = 0;
  expected[110] = 23;
  fill(expected, 115, 122, 0);
  fill(expected, 208, 223, 0);
  for (int k = 0; k < 5; ++k) expected[193 + k] = static_cast<std::uint8_t>(0xA5 | kMask[k]);
}

// A carried-over record changes only in the mapped fields; what PCBoard and
// the door stored there stays as it was.
TEST(UpdateRecords, CarriedOverRecordKeepsEveryByteItDoesNotMap) {
  UsersRecord opus = marked();
  refresh_carried_over_record(BbsType::kOpus110, opus_ann(), opus, kMask);
  Bytes expected;
  expected.fill(0xA5);
  expect_mapped_identity(expected);
  fill(expected, 74, 86, ' ');      // the OPUS telephone number (none), blank-filled
  EXPECT_EQ(expected, opus.bytes);  // minutes used are kept for OPUS

  UsersRecord rbbs = marked();
  refresh_carried_over_record(BbsType::kRbbs172, rbbs_ann(), rbbs, kMask);
  expected.fill(0xA5);
  expect_mapped_identity(expected);
  fill(expected, 74, 86, ' ');  // RBBS has no telephone number: blanks
  expected[183] = 45;           // RBBS minutes used come from the BBS
  expected[184] = 0;
  EXPECT_EQ(expected, rbbs.bytes);
}

TEST(UpdateRecords, NewRecordPerType) {
  const UsersRecord opus = new_update_record(BbsType::kOpus110, opus_ann(), kMask, kNow);
  const UsersRecord rbbs = new_update_record(BbsType::kRbbs172, rbbs_ann(), kMask, kNow);
  for (const UsersRecord* rec : {&opus, &rbbs}) {
    const std::uint8_t* r = rec->bytes.data();
    EXPECT_EQ("940307", get_text(r, kUserLastCallDate));
    EXPECT_EQ("21:05", get_text(r, kUserLastCallTime));  // every type gets the time
    EXPECT_EQ("NZ", std::string(reinterpret_cast<const char*>(r + 98), 2));
    EXPECT_EQ("MIRABEND V1.3" + std::string(17, ' '), get_text(r, kUserSysopComment));
    EXPECT_EQ("000000", get_text(r, kUserExpiryDate));
    EXPECT_EQ(0, r[191]);
    for (const Field f : {kUserConferences, kUserExpiredConferences, kUserSelectedConferences})
      EXPECT_EQ(0, std::memcmp(r + f.offset, kMask.data(), 5));
    EXPECT_EQ('N', r[224]);
  }
  EXPECT_EQ(0, opus.bytes[183]);  // a new OPUS record has no minutes used
  EXPECT_EQ("940307", get_text(opus.bytes.data(), kUserLastScanDate));
  EXPECT_EQ(std::string(30, ' '), get_text(opus.bytes.data(), kUserComment));
  EXPECT_EQ(0, opus.bytes[393]);
  EXPECT_EQ(45, rbbs.bytes[183]);
  EXPECT_EQ("910407", get_text(rbbs.bytes.data(), kUserLastScanDate));
  EXPECT_EQ(9, rbbs.bytes[111]);
  EXPECT_EQ("XYZ" + std::string(27, ' '), get_text(rbbs.bytes.data(), kUserComment));
  EXPECT_EQ(std::string(13, ' '), get_text(rbbs.bytes.data(), kUserPhone));
  EXPECT_EQ(32, rbbs.bytes[393]);
}

// The full conversion's defaults leave the fields they do not own alone:
// a record with MID keeps them, and the security level after expiry takes
// the security byte as the record holds it.
TEST(FullConversionDefaults, WriteOnlyTheirOwnFields) {
  for (const BbsType type : {BbsType::kOpus110, BbsType::kRbbs172}) {
    const bool rbbs = type == BbsType::kRbbs172;
    SCOPED_TRACE(rbbs ? "RBBS" : "OPUS");
    UsersRecord rec = marked();
    apply_new_record_defaults(type, rec, kMask, kNow);
    Bytes expected;
    expected.fill(0xA5);
    poke(expected.data(), 87, "940307");
    poke(expected.data(), 98, "NZ");
    expected[100] = 0;
    if (!rbbs) {
      poke(expected.data(), 93, "21:05");
      poke(expected.data(), 101, "940307");
      fill(expected, 111, 114, 0);
      fill(expected, 123, 152, ' ');
      expected[224] = 'N';
    }
    poke(expected.data(), 153, "MIRABEND V1.3" + std::string(17, ' '));
    poke(expected.data(), 185, "000000");
    expected[191] = 0xA5;
    expected[192] = 0;
    for (int k = 0; k < 5; ++k) expected[198 + k] = expected[203 + k] = kMask[k];
    fill(expected, 225, 384, 0);
    fill(expected, 390, 397, 0);
    expected[393] = rbbs ? 32 : 0;
    EXPECT_EQ(expected, rec.bytes);
  }
}

TEST(Mapping, SecurityLevels) {
  struct Case {
    BbsType type;
    int value;  // Maximus privilege or RBBS security level
    int level;  // -1: "Illegal function call"
  };
  const Case kCases[] = {
      {BbsType::kMax102, -2, 18},    {BbsType::kMax102, 5, 25},   {BbsType::kMax100, -20, 0},
      {BbsType::kMax100, 235, 255},  {BbsType::kMax102, -21, -1}, {BbsType::kMax102, 236, -1},
      {BbsType::kRbbs172, 300, 255}, {BbsType::kRbbs172, -5, 0},  {BbsType::kRbbs172, 17, 17},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.value);
    const bool rbbs = c.type == BbsType::kRbbs172;
    BbsRecord bbs = make_bbs_record(rbbs ? kRbbsUserSize : kMaxUserSize);
    put_i16(bbs.bytes.data(), rbbs ? kRbbsSecurity : kMaxPrivilege,
            static_cast<std::int16_t>(c.value));
    UsersRecord rec;
    if (c.level < 0) {
      EXPECT_EQ(kIllegalFunctionCall,
                testing::error_of([&] { apply_mapping(c.type, bbs, rec, kMask); }));
    } else {
      apply_mapping(c.type, bbs, rec, kMask);
      EXPECT_EQ(c.level, rec.bytes[107]);
    }
  }
}

TEST(Mapping, RbbsDateBytes) {
  struct Case {
    std::uint8_t year, month, day;
    const char* text;
  };
  const Case kCases[] = {
      {91, 4, 7, "910407"},
      {5, 12, 31, "051231"},
      {0, 0, 0, "000000"},
      {100, 1, 2, "100010"},  // three digits push the rest out of the six
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    BbsRecord bbs = make_bbs_record(kRbbsUserSize);
    bbs.bytes[119] = c.year;
    bbs.bytes[120] = c.month;
    bbs.bytes[121] = c.day;
    EXPECT_EQ(c.text, rbbs_date_text(bbs));
  }
}

}  // namespace
}  // namespace mira
