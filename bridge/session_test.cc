#include "bridge/session.h"

#include <gtest/gtest.h>

namespace mira {
namespace {

TEST(LogonTime, MinutesUsedBeforeNow) {
  struct Case {
    BbsType type;
    int hour, minute;
    int used;  // time limit - minutes left
    const char* text;
  };
  const Case kCases[] = {
      {BbsType::kMax102, 0, 10, 60 - 45, "23:55"},   // back into the previous day
      {BbsType::kOpus110, 1, 5, 150 - 20, "22:55"},  // borrowing across hours
      {BbsType::kMax100, 10, 50, 30 - 50, "11:10"},  // more left than allowed
      {BbsType::kMax102, 23, 50, -30, "00:20"},      // on into the next day
      {BbsType::kMax102, 9, 0, 0, "09:00"},
      {BbsType::kMax102, 12, 0, 3 * 1440 + 60, "11:00"},  // more than a day
      {BbsType::kRbbs172, 0, 10, 60 - 45, "00:10"},       // RBBS: the time itself
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    LocalTime now;
    now.hour = c.hour;
    now.minute = c.minute;
    now.second = 59;
    EXPECT_EQ(c.text, logon_time_text(c.type, now, c.used));
  }
}

TEST(GraphicsAnswer, YesNoOrAskAgain) {
  struct Case {
    const char* reply;
    char answer;  // 0: asked again
  };
  const Case kCases[] = {
      {"y", 'Y'},  {"Y", 'Y'},  {"YE", 'Y'}, {"n", 'N'}, {"No", 'N'},
      {"YN", 'N'}, {"NY", 'N'}, {"X", 0},    {"1", 0},   {" ", 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.reply);
    const std::optional<char> a = graphics_answer(c.reply);
    EXPECT_EQ(c.answer, a.value_or(0));
  }
}

}  // namespace
}  // namespace mira
