// serial_line.h: the caller's line over the host's devices, as the logon
// bridge and the line helper drive it (bridge/serial/serial.h). One line per
// process; the operations keep their state here, not in objects.
//
// COM port n is the host device named by MIRA_COM<n> (default /dev/ttyS<n-1>
// for ports 1 to 4; any other port number needs MIRA_COM<n>). The value is
//   a device path   a serial port or USB serial adapter (a terminal with
//                   modem lines): DCD is the carrier, DTR is the DTR line;
//                   or a pseudo-terminal: the carrier is present while the
//                   other end is open, DTR changes nothing.
//   fd:N            a connection handed over already open on descriptor N:
//                   a socket, or a terminal (driven as above);
//   fd:R,W          the same as a pipe pair: received bytes come from R,
//                   sent bytes go to W;
//   telnet:N        a telnet connection handed over open (also telnet:R,W):
//                   the kit offers to echo and to suppress go-ahead, answers
//                   the client's option requests (RFC 1143), takes urgent
//                   data inline and never hands out telnet commands as keys.
// For a connection, the carrier is present while it is open; DTR low shuts
// it down (the caller is hung up).
//
// Carrier loss shows on every line as a hang-up of the descriptor, a read of
// 0 bytes, EIO, EPIPE or a reset; on a serial port also as DCD down while the
// carrier watch is on; and as SIGHUP or SIGTERM, once the program's handler
// for them calls serial_note_hangup_signal.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "platform/flow_control.h"

namespace mira {

// Opens the line. Speed 0 leaves speed and character format as the BBS set
// them; any other speed sets it, with data_bits 5 to 8 and parity 0 none,
// 1 odd, 2 even. DTR is raised. A device that cannot be opened is "Device
// unavailable" (68); a value out of range is "Illegal function call" (5).
void serial_open(int port, int data_bits, int parity, int speed, FlowControl flow);
// The same for a line named as a MIRA_COMn value is written (a device path,
// fd:N, fd:R,W, telnet:N, telnet:R,W), for a program that is told its line
// some other way.
void serial_open_device(std::string_view device, int data_bits, int parity, int speed,
                        FlowControl flow);
// The descriptors such a name hands over (fd:3 gives 3, telnet:3,4 gives 3
// and 4); none for a device path or a name serial_open_device refuses.
std::vector<int> serial_handed_descriptors(std::string_view device);
// Gives the port back as it was found, except that DTR stays as last set.
void serial_close();
bool serial_is_open();
// Discards all received, unread characters. Does nothing with no line open.
void serial_flush_input();
// True when a received character is waiting; false when the carrier is gone,
// which then raises the carrier-loss report if it is on.
bool serial_chars_waiting();
// The next received character (call after serial_chars_waiting); -1 when
// none is waiting.
int serial_read_char();
// Sends one character code (0 to 255, else error 5); gives up when the
// carrier is gone, raising the carrier-loss report if it is on.
void serial_send_char(int c);
// Sends the characters in order; stops when the carrier is gone, raising the
// carrier-loss report if it is on. Sending never waits: what flow control
// (XOFF, CTS) or a caller who does not read holds back is kept, up to 64 KiB,
// and goes out in order as the line takes it, whenever the program next
// looks at the line (any call here). While more than 4 KiB are held,
// serial_chars_waiting hands out no received characters. DTR low and
// serial_close give held output up to two seconds to go, as long as the line
// keeps taking it.
void serial_send_text(std::string_view text);
// False when the caller's end echoes what the caller types itself, so that
// the program must not: a telnet client that asked it not to (DONT ECHO) or
// refused its offer to. True on every other line.
bool serial_remote_echo();
// The number of sent bytes the line has not taken yet (see serial_send_text),
// for a program that relays another source to the caller and reads it only
// as fast as the caller takes it.
std::size_t serial_output_held();
// True when the carrier watch is on and the carrier is gone.
bool serial_carrier_lost();
void serial_set_carrier_watch(bool on);
void serial_set_loss_report(bool on);
// True once a carrier loss was reported while the report was on; the bridge
// checks it between steps and runs its lost-carrier handler. While the report
// is on, asking looks at the line as well, so a caller who hangs up while the
// program waits is reported even though no send or read met the dead line.
bool serial_loss_reported();
// DTR follows. Before DTR drops on a serial port, what was sent is given up
// to two seconds to leave the port, so that a goodbye is not cut off.
void serial_set_dtr(bool high);
// The descriptor to poll (POLLIN) for the line, -1 when the line is not
// open. It becomes readable when characters arrive, when the line hangs up,
// when a hang-up signal comes and when held output can move on;
// serial_chars_waiting and serial_carrier_lost then tell which (and send
// what waits). Once the kit has seen the line die it
// goes quiet again, so a poll on a dead line does not return at once forever.
int serial_poll_fd();

// Ignores SIGPIPE and readies the line's wake-up, so that a hang-up signal
// can end a wait on the line. The program installs its own SIGHUP/SIGTERM
// handler (a BBS ending it after a hang-up), which calls
// serial_note_hangup_signal.
void serial_catch_signals();
// What a SIGHUP/SIGTERM handler does: the line counts as dead from now on,
// the carrier-loss report is raised if it is on, and the poll descriptor
// becomes readable. Async-signal-safe.
void serial_note_hangup_signal();
// True once a hang-up signal came, whether or not a line is open.
bool serial_hangup_signalled();

}  // namespace mira
