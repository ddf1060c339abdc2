// Placeholder until the host's line devices are in: no device can be opened.
#include "bridge/serial/serial.h"

#include "platform/run_error.h"

namespace mira {

void serial_open(int, int, int, int, int) { throw_run_error(kDeviceUnavailable); }
void serial_close() {}
bool serial_is_open() { return false; }
void serial_flush_input() {}
bool serial_chars_waiting() { return false; }
int serial_read_char() { return 0; }
void serial_send_char(int) {}
void serial_send_text(std::string_view) {}
bool serial_carrier_lost() { return false; }
void serial_set_carrier_watch(bool) {}
void serial_set_loss_report(bool) {}
bool serial_loss_reported() { return false; }
void serial_set_dtr(bool) {}
int serial_poll_fd() { return -1; }

}  // namespace mira
