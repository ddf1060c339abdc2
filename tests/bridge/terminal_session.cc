/*
 * Drives programs in the windows of a private tmux server by running one tmux command per action.
 * All of these commands go through run(), which names the same socket and configuration file each
 * time, so they reach the same server. open_window() has to succeed first, because it creates the
 * session "test" that the other calls address by window name.
 */
#include "tests/bridge/terminal_session.h"

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <sstream>
#include <thread>

namespace mira::testing {

std::string find_program(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
  std::string dir;
  while (std::getline(dirs, dir, ':'))
    if (!dir.empty() && ::access((dir + "/" + name).c_str(), X_OK) == 0) return dir + "/" + name;
  return {};
}

std::string shell_quoted(const std::string& s) {
  std::string q = "'";
  // A single quote can't stand inside single quotes, so it closes them, adds an escaped quote and
  // reopens them: it's becomes 'it'\''s'.
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

TmuxServer::TmuxServer(std::string tmux, std::string dir)
    : tmux_(std::move(tmux)), dir_(std::move(dir)) {
  write_file(dir_ + "/tmux.conf", "set -g status off\nset -g remain-on-exit off\n");
}

TmuxServer::~TmuxServer() { run({"kill-server"}); }

ProcessResult TmuxServer::run(std::vector<std::string> args) {
  args.insert(args.begin(), {"-S", dir_ + "/tmux.sock", "-f", dir_ + "/tmux.conf"});
  ProcessOptions options;
  // Inside a tmux pane TMUX names the outer server; without it the tests also run from there.
  options.unset_env = {"TMUX"};
  return run_process(tmux_, args, options);
}

::testing::AssertionResult TmuxServer::open_window(const std::string& name,
                                                   const std::string& command, int rows) {
  // Only the first window applies `rows`; later ones join the existing session and its size.
  const ProcessResult r = session_ ? run({"new-window", "-d", "-t", "test:", "-n", name, command})
                                   : run({"new-session", "-d", "-x", "80", "-y",
                                          std::to_string(rows), "-s", "test", "-n", name, command});
  if (r.exit_code != 0) return ::testing::AssertionFailure() << "tmux: " << r.err;
  session_ = true;
  return ::testing::AssertionSuccess();
}

std::string TmuxServer::screen(const std::string& name) {
  return run({"capture-pane", "-p", "-t", "test:" + name}).out;
}

::testing::AssertionResult TmuxServer::wait_for_screen(const std::string& name,
                                                       const std::string& text, int timeout_ms) {
  std::string shown;
  // Counts only the sleeps, not the time captures take: 5000 ms means up to 250 captures.
  for (int waited = 0; waited < timeout_ms; waited += 20) {
    shown = screen(name);
    if (shown.find(text) != std::string::npos) return ::testing::AssertionSuccess();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return ::testing::AssertionFailure()
         << "window " << name << " never showed \"" << text << "\"; it shows:\n"
         << shown;
}

void TmuxServer::keys(const std::string& name, const std::vector<std::string>& keys) {
  std::vector<std::string> args = {"send-keys", "-t", "test:" + name};
  args.insert(args.end(), keys.begin(), keys.end());
  run(args);
}

}  // namespace mira::testing
