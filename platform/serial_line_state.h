// serial_line_state.h: what the files of the caller's line share
// (serial_line.cc the operations, serial_line_open.cc opening a device or a
// connection, serial_line_output.cc the output buffer): the one line of the
// process and the steps that more than one of them takes. Not for use
// outside them.
#pragma once

#include <termios.h>

#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

#include "platform/poll_io.h"
#include "platform/telnet.h"

namespace mira::line_detail {

enum class LineKind { kNone, kSerialPort, kPseudoTerminal, kConnection };

// The kit holds at most this many received characters; beyond that the
// kernel's buffer fills and its flow control throttles the caller.
constexpr std::size_t kReceiveLimit = 4096;
// A write after POLLOUT of at most PIPE_BUF bytes does not block on a pipe.
constexpr std::size_t kWriteChunk = 4096;
// Output the line has not taken: above kOutputBacklog bytes no received
// characters are handed out; above kOutputLimit bytes more output is dropped.
constexpr std::size_t kOutputBacklog = 4096;
constexpr std::size_t kOutputLimit = 65536;
// While hanging up or closing waits for output to go, the carrier is looked
// at again this often.
constexpr int kSendRecheckMs = 100;
// Flushing input reads what has arrived, but not a stream that never stops.
constexpr int kFlushReads = 64;
// How long DTR low and closing wait for sent bytes to leave the line, and
// how often a serial port's queue is looked at.
constexpr int kDrainLimitMs = 2000;
// Output that the line has not taken any of for this long is held by the
// caller: hanging up and closing wait for it no longer.
constexpr std::chrono::milliseconds kStallLimit{500};
constexpr int kDrainStepMs = 10;

struct Line {
  LineKind kind = LineKind::kNone;
  bool telnet = false;
  int in_fd = -1;
  int out_fd = -1;  // the same as in_fd except for a pipe pair
  bool in_is_socket = false;
  bool out_is_socket = false;
  int handed_fd = -1;  // fd:N of a terminal, reopened as in_fd; closed at close
  int watch_fd = -1;   // the epoll descriptor given out by serial_poll_fd
  bool termios_saved = false;
  termios found{};    // as the line was found, restored at close
  termios current{};  // as set now
  bool dead = false;  // hung up for good: the carrier cannot come back
  std::deque<unsigned char> received;
  std::string output;            // sent, not yet taken by the line
  std::uint32_t in_events = 0;   // what the poll set watches on in_fd
  std::uint32_t out_events = 0;  // and on out_fd, when it is another descriptor
  int found_oob_inline = -1;     // a telnet socket's SO_OOBINLINE as found, -1: not changed
  ConnectionInput input;         // what a connection's bytes mean (platform/telnet.h)
};

extern Line g_line;
extern bool g_carrier_watch;
// Read by the signal handler, hence sig_atomic_t.
extern volatile std::sig_atomic_t g_report_on;
extern volatile std::sig_atomic_t g_loss_reported;
extern volatile std::sig_atomic_t g_hangup_signal;
extern SelfPipe g_wake;  // written by the hang-up signal handler

// serial_line.cc
bool is_tty_kind();
// errno values that mean the other end is gone rather than a fault here.
bool is_loss_errno(int err);
void make_wake_pipe();
void drain_wake_pipe();
// Keys the caller sent before hanging up are still the caller's: the loss
// is reported once the question has taken them.
void raise_loss_report();
// The line is dead: its descriptors leave the poll set so that the hang-up,
// once seen, does not wake every later poll.
void mark_dead();
// Closes everything the line holds and forgets it.
void release_line();
[[noreturn]] void fail_open(int number);
void look_for_hang_up();
// Whether the carrier is gone. DCD counts only while the carrier watch is
// on; a dead descriptor or a hang-up signal always does.
bool carrier_gone();
// Reads what the line has received, if anything, into the kit's buffer.
// Returns the number of bytes read from the descriptor.
std::size_t read_available();

// serial_line_output.cc
void update_interest();
void send_waiting();
void add_output(std::string_view bytes);
void add_text(std::string_view text);
void send_text_now(std::string_view text);
using SteadyClock = std::chrono::steady_clock;
int ms_until(SteadyClock::time_point deadline);
void wait_for_output_taken(SteadyClock::time_point deadline);
void wait_for_output_sent(SteadyClock::time_point deadline);

// serial_line_open.cc
void apply_termios();
void set_clocal_for_watch();
speed_t speed_constant(int speed);
void take_terminal(int fd, int data_bits, int parity, int speed, int flow);
void take_connection(std::string_view descriptors, bool telnet, int data_bits, int parity,
                     int speed, int flow);
std::string device_of_port(int port);
void start_watching();

}  // namespace mira::line_detail
