// session.h: the dialogue with the caller, from the banner to the hand-over
// to the door. Every way out of it ends the run, except a dead line found by
// its own carrier tests: then it returns and the run's last step
// (bridge/main.cc) leaves Outcome::kRet.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "bridge/bridge_run.h"
#include "platform/clock.h"

namespace mira {

// The logon time the door is given: the time `used` minutes (time allowed
// less minutes left; negative when the caller has more left than allowed)
// before `now`, as hh:mm on a 24-hour clock. RBBS is given the time itself.
std::string logon_time_text(BbsType type, const LocalTime& now, int used);

// The graphics answer of a reply, upper-cased: 'N' when it holds an N, else
// 'Y' when it holds a Y; nothing when the question is to be asked again.
std::optional<char> graphics_answer(std::string_view reply);

void run_caller_session(BridgeRun& run, std::string_view connection, std::string_view caller_name,
                        double minutes_left);

}  // namespace mira
