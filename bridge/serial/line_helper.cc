// line_helper.cc: the caller's line shared between an emulator and the
// bridge (see line_helper.h).
//
// The caller's side is the serial kit (serial.h): it reads the caller's
// bytes, decodes telnet, watches DCD and holds back output the caller does
// not take yet. The helper reads a source for the caller only while the kit
// holds less than kRelayBacklog bytes, and reads the caller only while the
// reader it goes to has less than kRelayBacklog bytes waiting, so that a
// caller who floods, or an emulator that sends faster than the line, is held
// by the flow control of the line itself.
//
// Claim protocol, on a Unix stream socket: the claimant connects; the helper
// answers one byte, '+' with the claimant's end of a new socket pair (the
// claimed line) or '-' for a refusal (a claim already held, a caller gone, a
// peer of another user). The claimant later sends the caller's bytes it did
// not read, shuts down its sending side, and waits for the helper to close
// the connection: then the line is back with the emulator, and the claimant
// may close its end of the claimed line without that counting as a hang-up.
#include "bridge/serial/line_helper.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/child_process.h"
#include "platform/descriptors.h"
#include "platform/line_sharing.h"
#include "platform/poll_io.h"
#include "platform/run_error.h"
#include "platform/signals.h"

namespace mira {
namespace {

// Bytes waiting for a reader, or for the caller, above which the helper
// stops reading their source.
constexpr std::size_t kRelayBacklog = 4096;
// Bytes the emulator's pseudo-terminal holds for it at most: one read of
// the emulator's receive buffer takes them all.
constexpr std::size_t kEmulatorQueue = 128;
// While bytes wait for room on the emulator's pseudo-terminal, or for DCD,
// the helper looks again this often. A pseudo-terminal hands written bytes
// to its reading side some microseconds later (up to a few hundred when the
// machine is busy), so a write follows the last one by kFeedGapMs at least:
// about 64 KB a second at most, and no wait for keys typed at human speed.
constexpr int kPaceMs = 5;
constexpr int kFeedGapMs = 2;
constexpr int kCarrierPollMs = 200;
// How long a claimant waits for the helper to take the release.
constexpr int kReleaseWaitMs = 5000;
constexpr char kGranted = '+';
constexpr char kRefused = '-';

bool carrier_up() {
  // serial_chars_waiting keeps held output moving and reads what came; the
  // carrier itself is DCD (serial port) or the line being open.
  serial_chars_waiting();
  return !serial_carrier_lost();
}

// SIGHUP and SIGTERM end the helper as a hang-up of the caller would.
extern "C" void on_helper_hangup_signal(int) { serial_note_hangup_signal(); }

// The helper's state while it runs.
class Helper {
 public:
  explicit Helper(const LineHelperOptions& o) : options_(o) {}

  int run(std::string& step) {
    step = "the caller's line " + options_.line;
    serial_catch_signals();
    set_signal_handler(SIGHUP, on_helper_hangup_signal, true);
    set_signal_handler(SIGTERM, on_helper_hangup_signal, true);
    serial_open_device(options_.line, 8, 0, options_.speed, options_.flow);
    serial_set_carrier_watch(true);
    serial_set_loss_report(false);
    const std::vector<int> handed = serial_handed_descriptors(options_.line);
    for (const int fd : handed) set_close_on_exec(fd);
    if (options_.wait_for_carrier) {
      wait_for_carrier();
      serial_flush_input();  // what came before the carrier was the modem's, not the caller's
    }

    step = "the emulator's pseudo-terminal";
    pty_ = open_raw_pty_pair();
    step = "the link " + options_.com_link;
    clear_own_path(options_.com_link, OwnPath::kSymlink);
    make_symlink(pty_.slave_path, options_.com_link);
    linked_ = true;
    step = "the claim socket " + options_.claim_socket;
    listener_ = listen_on_local_socket(options_.claim_socket);

    step = "the command " + options_.command.front();
    ChildStdio io = child_stdio(handed);
    held_stdin_ = io.held_pipe;
    child_ = spawn_child(
        options_.command,
        {"MIRA_LINE_CLAIM=" + options_.claim_socket, "MIRA_LINE_COM=" + options_.com_link}, io,
        "miraline");
    close_child_copies(io);
    child_fd_ = child_end_descriptor(child_);
    step.clear();

    int status = 0;
    while (!child_ended(child_, status, false)) {
      relay();
      wait_for_work();
    }
    finish();
    return status;
  }

  ~Helper() {
    if (linked_) remove_path(options_.com_link);
    if (listener_ >= 0) remove_path(options_.claim_socket);
    close_descriptor(listener_);
    close_descriptor(claim_);
    close_descriptor(claimed_);
    close_descriptor(draining_);
    close_descriptor(pty_.master);
    close_descriptor(pty_.slave);
    close_descriptor(child_fd_);
    close_descriptor(held_stdin_);
  }

 private:
  void wait_for_carrier() {
    while (!serial_hangup_signalled() && !carrier_up()) {
      pollfd p{serial_poll_fd(), POLLIN, 0};
      poll_retry(&p, 1, kCarrierPollMs);
    }
  }

  // One round of moving bytes, each source read only while its target has
  // room.
  void relay() {
    watch_caller();
    if (!caller_gone_ && serial_chars_waiting()) {
      std::string& target = claimed_ >= 0 ? to_bridge_ : to_emulator_;
      int c;
      while (target.size() < kRelayBacklog && (c = serial_read_char()) >= 0)
        target.push_back(static_cast<char>(c));
    }
    feed_emulator();
    if (pty_.master >= 0 && !caller_gone_ && serial_output_held() < kRelayBacklog) {
      std::string from_dos;
      read_some(pty_.master, from_dos, kRelayBacklog - serial_output_held());
      serial_send_text(from_dos);
    }
    if (claimed_ >= 0) {
      if (!write_some(claimed_, Peer::kSocket, to_bridge_, kRelayBacklog)) bridge_hung_up();
    }
    // A release is taken before the claimed line is read: a claimant that
    // has released and gone closes its line, which is then no hang-up.
    if (claim_ >= 0) read_release();
    for (int* bridge : {&claimed_, &draining_}) {
      if (*bridge < 0 || serial_output_held() >= kRelayBacklog) continue;
      std::string from_bridge;
      const bool open = read_some(*bridge, from_bridge, kRelayBacklog - serial_output_held());
      if (!caller_gone_) serial_send_text(from_bridge);
      if (!open) {
        if (bridge == &claimed_) {
          bridge_hung_up();
        } else {
          close_descriptor(draining_);
        }
      }
    }
    if (listener_ >= 0) take_claims();
    watch_caller();
  }

  // Writes to the emulator at most kEmulatorQueue bytes, and only once it
  // has read what came before. A queue just written may still look empty
  // (see kFeedGapMs): the next write waits for the gap as well.
  void feed_emulator() {
    if (pty_.master < 0 || to_emulator_.empty()) return;
    const auto now = std::chrono::steady_clock::now();
    if (now - last_feed_ < std::chrono::milliseconds(kFeedGapMs)) return;
    if (bytes_queued(pty_.slave) != 0) return;
    write_some(pty_.master, Peer::kOther, to_emulator_, kEmulatorQueue);
    last_feed_ = now;
  }

  void watch_caller() {
    if (caller_gone_) return;
    if (serial_hangup_signalled() || serial_carrier_lost()) caller_hung_up();
  }

  // The caller is gone: both readers see the line drop. The emulator's
  // pseudo-terminal is hung up by closing its master; the caller's line is
  // closed (on a pseudo-terminal, the only hang-up there is).
  void caller_hung_up() {
    caller_gone_ = true;
    serial_close();
    to_bridge_.clear();
    to_emulator_.clear();
    if (claimed_ >= 0) shut_down(claimed_, Shutdown::kBoth);
    close_descriptor(pty_.master);
    close_descriptor(pty_.slave);
  }

  // The claimant shut its line down (the bridge dropping DTR) while it held
  // the claim: the caller is hung up.
  void bridge_hung_up() {
    if (!caller_gone_) {
      serial_set_dtr(false);
      caller_hung_up();
    }
    close_descriptor(claimed_);
  }

  void take_claims() {
    for (;;) {
      int fd = accept_connection(listener_);
      if (fd < 0) return;
      if (claim_ >= 0 || claimed_ >= 0 || caller_gone_ || !peer_is_own_user(fd)) {
        send_byte_with_descriptor(fd, kRefused, -1);
        close_descriptor(fd);
        continue;
      }
      int pair[2];
      if (!make_socket_pair(pair)) {
        send_byte_with_descriptor(fd, kRefused, -1);
        close_descriptor(fd);
        continue;
      }
      if (!send_byte_with_descriptor(fd, kGranted, pair[1])) {
        close_descriptor(pair[0]);
        close_descriptor(pair[1]);
        close_descriptor(fd);
        continue;
      }
      close_descriptor(pair[1]);
      set_non_blocking(pair[0]);
      set_non_blocking(fd);
      claim_ = fd;
      claimed_ = pair[0];
      close_descriptor(draining_);
      leftovers_.clear();
    }
  }

  // Reads the claimant's release: the bytes it did not read, then the end
  // of its stream. The line goes back to the emulator in the order the
  // caller typed: what was already waiting for the emulator, what the
  // claimant did not read, what the helper had not yet handed to it.
  void read_release() {
    if (read_some(claim_, leftovers_, kRelayBacklog * 16)) return;
    if (!caller_gone_) to_emulator_ += leftovers_ + to_bridge_;
    leftovers_.clear();
    to_bridge_.clear();
    close_descriptor(claim_);
    close_descriptor(draining_);
    draining_ = claimed_;  // what the claimant still sent goes out
    claimed_ = -1;
  }

  void wait_for_work() {
    pollfd p[7];
    nfds_t n = 0;
    p[n++] = {child_fd_, POLLIN, 0};
    // The caller's line is watched only while its bytes have somewhere to
    // go: a full reader is looked at again after kPaceMs instead.
    const std::string& target = claimed_ >= 0 ? to_bridge_ : to_emulator_;
    const bool caller_room = target.size() < kRelayBacklog;
    if (serial_poll_fd() >= 0 && !caller_gone_ && caller_room)
      p[n++] = {serial_poll_fd(), POLLIN, 0};
    if (listener_ >= 0) p[n++] = {listener_, POLLIN, 0};
    if (claim_ >= 0) p[n++] = {claim_, POLLIN, 0};
    const bool room = serial_output_held() < kRelayBacklog;
    if (pty_.master >= 0 && room) p[n++] = {pty_.master, POLLIN, 0};
    if (claimed_ >= 0) {
      p[n++] = {claimed_,
                static_cast<short>((room ? POLLIN : 0) | (to_bridge_.empty() ? 0 : POLLOUT)), 0};
    }
    if (draining_ >= 0 && room) p[n++] = {draining_, POLLIN, 0};
    int timeout = -1;
    if (!to_emulator_.empty() && pty_.master >= 0) timeout = kFeedGapMs;
    if (!caller_gone_) timeout = caller_room ? (timeout < 0 ? kCarrierPollMs : timeout) : kPaceMs;
    poll_retry(p, n, timeout);
  }

  // The command has ended: the caller is hung up and the line given back.
  void finish() {
    if (claimed_ >= 0) shut_down(claimed_, Shutdown::kBoth);
    if (!caller_gone_) {
      // What the emulator sent last goes out before the hang-up.
      for (int i = 0; i < 8 && pty_.master >= 0; ++i) {
        std::string from_dos;
        if (!read_some(pty_.master, from_dos, kRelayBacklog) || from_dos.empty()) break;
        serial_send_text(from_dos);
      }
      serial_set_dtr(false);
    }
    serial_close();
  }

  const LineHelperOptions& options_;
  PtyPair pty_;  // the emulator's pseudo-terminal
  bool linked_ = false;
  int listener_ = -1;
  int claim_ = -1;     // the claimant's claim connection
  int claimed_ = -1;   // the helper's end of the claimed line
  int draining_ = -1;  // the same after the release, read until it ends
  pid_t child_ = -1;
  int child_fd_ = -1;
  int held_stdin_ = -1;
  bool caller_gone_ = false;
  std::string to_emulator_, to_bridge_, leftovers_;
  std::chrono::steady_clock::time_point last_feed_{};
};

}  // namespace

int run_line_helper(const LineHelperOptions& options, std::string& step) {
  Helper helper(options);
  return helper.run(step);
}

int run_line_claim(const std::string& claim_socket, int port,
                   const std::vector<std::string>& command) {
  int sock = connect_local_socket(claim_socket);
  int line = -1;
  char answer = 0;
  std::string why = "refused: claimed already, or the caller is gone";
  if (sock >= 0) {
    answer = receive_byte_with_descriptor(sock, line);
    if (answer != kGranted && answer != kRefused) why = "the line helper did not answer";
  } else {
    why = std::string("no line helper there: ") + std::strerror(errno);
  }
  if (answer != kGranted || line < 0) {
    std::fprintf(stderr, "miraline: %s: the line was not handed over (%s)\n", claim_socket.c_str(),
                 why.c_str());
    close_descriptor(sock);
    close_descriptor(line);
    return 1;
  }
  // The command inherits the line (no close-on-exec on this one descriptor);
  // a hang-up signal to the session must not end the claimant before the
  // release.
  int inherited = inheritable_copy(line, 3);
  close_descriptor(line);
  for (const int sig : {SIGHUP, SIGTERM, SIGINT}) set_signal_handler(sig, SIG_IGN, true);
  const pid_t pid =
      spawn_child(command, {"MIRA_COM" + std::to_string(port) + "=fd:" + std::to_string(inherited)},
                  ChildStdio{}, "miraline");
  int status = 1;
  child_ended(pid, status, true);

  // The caller's bytes the command did not read go back with the release.
  set_non_blocking(inherited);
  send_whole(sock, take_waiting_bytes(inherited));
  shut_down(sock, Shutdown::kSending);
  wait_for_close(sock, kReleaseWaitMs);
  close_descriptor(sock);
  close_descriptor(inherited);
  return status;
}

}  // namespace mira
