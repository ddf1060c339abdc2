/*
 * Gates the dialogue's line traffic on run.remote, so callers need no local-session check;
 * show_line writes locally without it.
 */
#include "bridge/caller_io.h"

#include "bridge/serial/serial.h"
#include "platform/console.h"

namespace mira {

void send_text(const BridgeRun& run, std::string_view text) {
  if (run.remote) serial_send_text(text);
}

void show_line(std::string_view text) { con_line(text); }

void discard_typed_ahead(const BridgeRun& run) {
  if (run.remote) serial_flush_input();
}

}  // namespace mira
