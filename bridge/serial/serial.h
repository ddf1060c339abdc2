// serial.h: the caller's line, as the logon bridge drives it. One line per
// process; the operations keep their state here, not in objects.
//
// COM port n is the host device named by MIRA_COM<n> (default /dev/ttyS<n-1>):
// a serial port, a pseudo-terminal, "fd:N" for a connection handed over
// already open (a socket or a pipe pair), or "telnet:N" for a telnet
// connection handed over open.
#pragma once

#include <string_view>

namespace mira {

// Opens the line. Speed 0 leaves speed and character format as the BBS set
// them; flow_control 0 none, 1 XON/XOFF, 2 CTS, 3 both. DTR is raised. A
// device that cannot be opened is "Device unavailable" (68).
void serial_open(int port, int data_bits, int parity, int speed, int flow_control);
// Gives the port back as it was found, except that DTR stays as last set.
void serial_close();
bool serial_is_open();
// Discards all received, unread characters.
void serial_flush_input();
// True when a received character is waiting; false when the carrier is gone,
// which then raises the carrier-loss report if it is on.
bool serial_chars_waiting();
// The next received character (call after serial_chars_waiting).
int serial_read_char();
void serial_send_char(int c);
// Sends the characters in order; stops when the carrier is gone, raising the
// carrier-loss report if it is on.
void serial_send_text(std::string_view text);
// True when the carrier watch is on and the carrier is gone.
bool serial_carrier_lost();
void serial_set_carrier_watch(bool on);
void serial_set_loss_report(bool on);
// True once a carrier loss was reported while the report was on; the bridge
// checks it between steps and runs its lost-carrier handler.
bool serial_loss_reported();
void serial_set_dtr(bool high);
// The descriptor to poll for input, -1 when the line is not open.
int serial_poll_fd();

}  // namespace mira
