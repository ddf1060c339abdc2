// terminal_session.h: programs on real terminals, for process tests: a
// private tmux server (its own socket and configuration in a test's
// directory) whose windows run the programs; the test reads a window with
// capture-pane and types into it with send-keys.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace mira::testing {

// The program's path on PATH, empty when it is not installed.
std::string find_program(const std::string& name);
// The text as one word for /bin/sh.
std::string shell_quoted(const std::string& s);

class TmuxServer {
 public:
  // `tmux` is the program, `dir` holds the socket and the configuration.
  TmuxServer(std::string tmux, std::string dir);
  ~TmuxServer();
  TmuxServer(const TmuxServer&) = delete;
  TmuxServer& operator=(const TmuxServer&) = delete;

  ProcessResult run(std::vector<std::string> args);
  // Runs a shell command in a new window `name` of 80 columns by `rows`;
  // the first window makes the session.
  ::testing::AssertionResult open_window(const std::string& name, const std::string& command,
                                         int rows = 25);
  // What the window shows, one line per row.
  std::string screen(const std::string& name);
  // Waits until the window shows `text` (within `timeout_ms`).
  ::testing::AssertionResult wait_for_screen(const std::string& name, const std::string& text,
                                             int timeout_ms = 5000);
  // Types keys in send-keys' notation ("C-s", "F1", "Enter", or text).
  void keys(const std::string& name, const std::vector<std::string>& keys);

 private:
  std::string tmux_;
  std::string dir_;
  bool session_ = false;
};

}  // namespace mira::testing
