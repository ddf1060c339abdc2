// line_helper.h: one caller's line shared between a DOS emulator and the
// bridge, so that every byte the caller sends reaches exactly one reader.
//
// The helper owns the caller's line (a serial port, a pseudo-terminal or a
// connection, named as a MIRA_COMn value is) and gives the emulator a
// pseudo-terminal of its own as its COM port. It passes bytes between the two
// in both directions, except while a claim is held: then the caller's bytes
// go to the claimant alone (through a socket handed over on the claim
// socket), and what the claimant sends goes to the caller. The claim ends
// when the claimant closes its claim connection; the caller's bytes it did
// not read come back with the release and go to the emulator first, as on a
// line that two programs use one after the other.
//
// A caller who hangs up hangs up both sides: the claimant's socket is shut
// down and the emulator's pseudo-terminal is hung up (an emulator reads that
// as the carrier dropping). A claimant that shuts its socket down (the
// bridge dropping DTR) hangs up the caller. The emulator's command is the
// helper's child; when it ends the caller is hung up and the helper ends.
//
// What the helper writes to the emulator's pseudo-terminal waits there for
// the emulator alone, never more than a read of the emulator takes: nobody
// else reads it, so a poll of the emulator that finds input always finds
// it still there when it reads.
#pragma once

#include <string>
#include <vector>

#include "bridge/serial/serial.h"

namespace mira {

struct LineHelperOptions {
  std::string line;          // the caller's line, as MIRA_COMn names one
  std::string com_link;      // made a symbolic link to the emulator's pseudo-terminal
  std::string claim_socket;  // the Unix socket a claimant connects to
  int speed = 0;             // 0: the line's speed as found
  FlowControl flow = FlowControl::kNone;
  bool wait_for_carrier = false;     // a serial port: start the command once DCD is up
  std::vector<std::string> command;  // the emulator, run as the helper's child
};

// Runs the helper until the command has ended; returns the command's exit
// status (128 + the signal that ended it). A RunError is raised when the
// line, the pseudo-terminal, the link, the socket or the command cannot be
// set up; `step` then names which (it is empty once all are).
int run_line_helper(const LineHelperOptions& options, std::string& step);

// Claims the line of the helper listening on `claim_socket`, runs `command`
// with MIRA_COM<port> naming the claimed line (fd:N), and releases the line
// when the command has ended. Returns the command's exit status; 1 with a
// message on standard error when the helper refused the claim or is not
// there (the command is not run: it would find no caller).
int run_line_claim(const std::string& claim_socket, int port,
                   const std::vector<std::string>& command);

}  // namespace mira
