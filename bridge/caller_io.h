// caller_io.h: the two outputs of the bridge's dialogue. To send a text is to
// pass it to the caller over the line, in a remote session only; to show a
// line is to write it on the local screen, in both kinds of session.
#pragma once

#include <string_view>

#include "bridge/bridge_run.h"

namespace mira {

inline constexpr std::string_view kCrLf = "\r\n";
inline constexpr std::string_view kCrLfLf = "\r\n\n";

// Sends a text to a remote caller; nothing in a local session.
void send_text(const BridgeRun& run, std::string_view text);
// Shows a line (the console's own line end follows).
void show_line(std::string_view text = {});
// Discards what a remote caller typed ahead; nothing in a local session.
void discard_typed_ahead(const BridgeRun& run);

}  // namespace mira
