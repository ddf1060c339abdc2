// Fuzzes what the caller sends over a telnet connection: the bytes go
// through the line's telnet decoding (commands, options, subnegotiations,
// doubled 255, CR LF and CR NUL as one Enter) to the characters the dialogue
// reads, and the graphics answer is taken from them.
// Properties: no more characters come out than went in, and bytes without a
// telnet command or CR come out unchanged but for each bare LF, which is
// one Enter (CR).
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "bridge/serial/serial.h"
#include "bridge/session.h"
#include "fuzz/fuzz_support.h"
#include "platform/run_error.h"

namespace {

void drain(int fd) {
  char buf[4096];
  while (::read(fd, buf, sizeof buf) > 0) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool ready = [] {
    ::signal(SIGPIPE, SIG_IGN);
    return true;
  }();
  (void)ready;
  if (size > 16384) return 0;  // what one pipe holds without a reader
  int to_line[2], from_line[2];
  if (::pipe2(to_line, O_CLOEXEC) != 0) return 0;
  if (::pipe2(from_line, O_CLOEXEC | O_NONBLOCK) != 0) {
    ::close(to_line[0]);
    ::close(to_line[1]);
    return 0;
  }
  const std::string com =
      "telnet:" + std::to_string(to_line[0]) + "," + std::to_string(from_line[1]);
  ::setenv("MIRA_COM1", com.c_str(), 1);
  std::string received;
  try {
    mira::serial_open(1, 8, 0, 0, mira::FlowControl::kNone);
    for (std::size_t done = 0; done < size;) {
      const ssize_t put = ::write(to_line[1], data + done, size - done);
      if (put <= 0) break;
      done += static_cast<std::size_t>(put);
    }
    for (int c; (c = mira::serial_read_char()) >= 0;) received.push_back(static_cast<char>(c));
    (void)mira::graphics_answer(received);
    mira::serial_send_text(received);
    drain(from_line[0]);
    mira::serial_close();
  } catch (const mira::RunError&) {
    mira::serial_close();
  }
  ::close(to_line[1]);
  ::close(from_line[0]);
  if (received.size() > size) mira::fuzz::fail("more characters than bytes");
  bool plain = true;
  for (std::size_t i = 0; i < size; ++i) plain = plain && data[i] != 255 && data[i] != '\r';
  std::string expected(reinterpret_cast<const char*>(data), size);
  for (char& c : expected)
    if (c == '\n') c = '\r';
  if (plain && received != expected) mira::fuzz::fail("plain bytes changed on the way");
  return 0;
}
