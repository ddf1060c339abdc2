// serial.h: the caller's line as the bridge and the line helper drive it.
// The program links the host's line (mira_serial, platform/serial_line.cc:
// devices, connections, telnet), the dialogue's unit tests the scripted one
// (mira_serial_fake, serial_fake.h); both give the operations of
// platform/serial_line.h.
#pragma once

#include "platform/serial_line.h"
