// flow_control.h: the caller's line's flow control, as the BBS's codes
// number it: bit 0 XON/XOFF, bit 1 CTS.
#pragma once

namespace mira {

enum class FlowControl { kNone = 0, kXonXoff = 1, kCts = 2, kCtsAndXonXoff = 3 };

}  // namespace mira
