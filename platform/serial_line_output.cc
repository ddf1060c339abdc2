// serial_line_output.cc: the caller's line's output buffer: what the line
// has not taken yet, sent whenever the program looks at the line, and the
// bounded waits of hanging up and closing (see serial_line.cc).
#include <poll.h>
#include <sys/epoll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <string>

#include "platform/poll_io.h"
#include "platform/run_error.h"
#include "platform/serial_line_state.h"
#include "platform/telnet.h"

namespace mira::line_detail {

// Tells the poll set what to wake for: input, unless the output backlog is
// full; room on the line, while output waits.
void update_interest() {
  if (g_line.watch_fd < 0 || g_line.dead) return;
  const std::uint32_t out = g_line.output.empty() ? 0u : std::uint32_t{EPOLLOUT};
  std::uint32_t in = EPOLLRDHUP;
  if (g_line.output.size() < kOutputBacklog) in |= EPOLLIN;
  if (g_line.out_fd == g_line.in_fd) in |= out;
  auto modify = [](int fd, std::uint32_t events, std::uint32_t& watched) {
    if (events == watched) return;
    epoll_event ev{};
    ev.events = events;
    ev.data.fd = fd;
    if (::epoll_ctl(g_line.watch_fd, EPOLL_CTL_MOD, fd, &ev) == 0) watched = events;
  };
  modify(g_line.in_fd, in, g_line.in_events);
  if (g_line.out_fd != g_line.in_fd) modify(g_line.out_fd, out, g_line.out_events);
}

// Writes as much of the waiting output as the line takes now, without
// waiting. A line found dead drops what waits and raises the carrier-loss
// report if it is on, as a send that met the dead line would.
void send_waiting() {
  while (!g_line.output.empty() && !g_line.dead) {
    pollfd p{g_line.out_fd, POLLOUT, 0};
    poll_retry(&p, 1, 0);
    if (p.revents & POLLNVAL) throw_run_error(kDeviceIoError);
    if (p.revents & (POLLERR | POLLHUP)) {
      mark_dead();
      break;
    }
    if ((p.revents & POLLOUT) == 0) break;
    const std::size_t n = std::min(g_line.output.size(), kWriteChunk);
    const ssize_t put = g_line.out_is_socket ? ::send(g_line.out_fd, g_line.output.data(), n,
                                                      MSG_DONTWAIT | MSG_NOSIGNAL)
                                             : ::write(g_line.out_fd, g_line.output.data(), n);
    if (put > 0) {
      g_line.output.erase(0, static_cast<std::size_t>(put));
    } else if (put == 0) {
      mark_dead();  // claims room but takes nothing: not a line that carries a caller
    } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
      break;
    } else if (errno != EINTR) {
      if (!is_loss_errno(errno)) throw_errno(errno, ErrnoContext::kDevice);
      mark_dead();
    }
  }
  if (g_line.dead && !g_line.output.empty()) {
    g_line.output.clear();
    raise_loss_report();
  }
  update_interest();
}

// Adds bytes to the output as they go on the wire; beyond the limit they
// are dropped.
void add_output(std::string_view bytes) {
  const std::size_t room =
      g_line.output.size() < kOutputLimit ? kOutputLimit - g_line.output.size() : 0;
  g_line.output.append(bytes.substr(0, std::min(room, bytes.size())));
}

// Adds text as the line needs it: on telnet a data byte 255 goes doubled.
void add_text(std::string_view text) {
  if (!g_line.telnet) return add_output(text);
  add_output(telnet_framed(text));
}

void send_text_now(std::string_view text) {
  if (carrier_gone()) {
    raise_loss_report();
    return;
  }
  add_text(text);
  send_waiting();
}

int ms_until(SteadyClock::time_point deadline) {
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

// Waits, up to the deadline, until the waiting output has been taken by the
// line: as long as the line keeps taking it (a slow line), but not for a
// caller who holds it (XOFF) or does not read: a stall of kStallLimit ends
// the wait. So does a hang-up signal.
void wait_for_output_taken(SteadyClock::time_point deadline) {
  std::size_t waiting = g_line.output.size();
  auto moved = SteadyClock::now();
  for (;;) {
    send_waiting();
    if (g_line.output.empty() || g_line.dead || g_hangup_signal) return;
    if (g_line.output.size() != waiting) {
      waiting = g_line.output.size();
      moved = SteadyClock::now();
    }
    const int left = std::min(ms_until(deadline), ms_until(moved + kStallLimit));
    if (left == 0) return;
    pollfd p[2] = {{g_line.out_fd, POLLOUT, 0}, {g_wake.read_fd, POLLIN, 0}};
    poll_retry(p, 2, std::min(left, kSendRecheckMs));
  }
}

// Waits, up to the deadline, until the port has sent what was written to
// it: a write returns once the bytes are in the kernel's buffer, and at 2400
// bit/s a line of text takes a fifth of a second to leave. Flow control that
// holds the output for good ends the wait at its limit.
void wait_for_output_sent(SteadyClock::time_point deadline) {
  while (ms_until(deadline) > 0) {
    int queued = 0;
    if (::ioctl(g_line.in_fd, TIOCOUTQ, &queued) != 0 || queued <= 0) return;
    pollfd none{-1, 0, 0};
    ::poll(&none, 0, kDrainStepMs);
  }
}

}  // namespace mira::line_detail
