// timed_input.h: the one question the bridge asks, answered at the local
// keyboard or, in a remote session, on the caller's line as well. A silent
// caller hears nothing, the sysop hears a bell at each warning mark; a local
// question gives up after six minutes without a key, a remote caller's time
// expires after four. Waiting blocks until a key comes or the next mark falls
// due; it never spins.
#pragma once

#include <string>
#include <string_view>

#include "bridge/bridge_run.h"

namespace mira {

// Seconds without a key at which the bell sounds: 30, 45, ..., 240.
constexpr int kWarningMarks = 15;
constexpr double warning_mark(int i) { return 30.0 + 15.0 * i; }
// Seconds without a key after which a local question gives up.
constexpr double kLocalTimeLimit = 360.0;

// What a question brought.
struct Reply {
  // The answer, at most max_length characters, ended by Enter; empty when a
  // remote caller's carrier is gone or the caller's time expired (the line
  // then counts as hung up), or when the question gave up.
  std::string text;
  // A local question got no key for six minutes, or its keyboard's input
  // has ended.
  bool gave_up = false;
};

// Asks with the prompt and a box of max_length blanks. Masked input shows
// the caller "*" for each character; nothing is echoed to a caller whose end
// echoes itself.
Reply timed_input(BridgeRun& run, std::string_view prompt, int max_length, bool masked);

}  // namespace mira
