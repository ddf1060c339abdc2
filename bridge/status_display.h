// status_display.h: what the sysop sees at the node's console. Rows 24 and 25
// hold the status bar (the key that ends the call, the node, the caller and
// the speed, who was last in the door); the dialogue scrolls in rows 1 to 23.
// Colours are PC colours, foreground on background.
#pragma once

#include "bridge/bridge_run.h"

namespace mira {

// Draws the bar; row 24's text is blank-filled to `width` (78 at start-up,
// 79 when the dialogue redraws it).
void draw_status_bar(const BridgeRun& run, int width);
// "Caller at " + the connection text + the marker, over the blanks before
// "Last in door: ".
void write_connection_entry(const BridgeRun& run);
// The caller's name and city at row 25, column 25, over "Last in door: ";
// the dialogue's cursor stays where it was.
void write_caller_entry(const BridgeRun& run);
// Four lines about the caller's users record: shown, and sent to a remote
// caller.
void show_user_block(const BridgeRun& run);

}  // namespace mira
