// miraline: the caller's line of a node whose DOS side runs in an emulator.
// It owns the line, gives the emulator a pseudo-terminal as its COM port,
// and lends the line to the bridge alone while the bridge runs (see
// bridge/serial/line_helper.h and miraline(1)).
#include <cstdio>
#include <string>
#include <vector>

#include "bridge/serial/line_helper.h"
#include "common/node_settings.h"
#include "common/program_info.h"
#include "common/text.h"
#include "platform/descriptors.h"
#include "platform/run_error.h"

namespace {

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

void print_help() {
  std::printf(
      "Usage: miraline [OPTION...] --line LINE --com LINK --claim SOCKET -- COMMAND [ARG...]\n"
      "       miraline claim [--port N] SOCKET -- COMMAND [ARG...]\n"
      "The first form owns the caller's LINE, makes LINK a link to a new\n"
      "pseudo-terminal for the emulator's COM port (dosemu2: $_com1 = \"LINK\"),\n"
      "runs COMMAND (the emulator) and passes the caller's bytes between the two\n"
      "until COMMAND ends; then it hangs up. COMMAND finds MIRA_LINE_CLAIM=SOCKET\n"
      "and MIRA_LINE_COM=LINK in its environment.\n"
      "The second form, run from inside the emulator, claims the line: COMMAND\n"
      "(mirabend) runs with MIRA_COM<N> naming the line (N 1 unless given), and\n"
      "while it runs the caller's bytes go to it alone.\n\n"
      "  --line LINE      the caller's line as MIRA_COMn names one: a device\n"
      "                   (/dev/ttyS0), fd:N, fd:R,W, telnet:N, telnet:R,W\n"
      "  --com LINK       the path of the emulator's COM port\n"
      "  --claim SOCKET   the path of the socket the bridge claims the line on\n"
      "  --speed N        set the serial port to N bit/s (else left as found)\n"
      "  --flow WORD      flow control on the caller's line: none, CTS, XON, CTS/XON\n"
      "  --wait-carrier   start COMMAND only once the caller's carrier is up\n"
      "  --help           this text\n"
      "  --version        the version\n\n"
      "Exit status: COMMAND's (128 + a signal's number), 1 when the line could not\n"
      "be set up or claimed, 2 for a usage error. See miraline(1).\n");
}

int usage_error(const std::string& why) {
  std::fprintf(stderr, "miraline: %s\nTry 'miraline --help'.\n", why.c_str());
  return kExitUsage;
}

bool parse_number(const std::string& text, int& n) {
  if (text.empty() || text.size() > 7) return false;
  n = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + (c - '0');
  }
  return true;
}

// The flow words of mirabend's command line, in any case, or NONE.
bool parse_flow(const std::string& word, mira::FlowControl& flow) {
  const std::string upper = mira::upper_ascii(word);
  flow = mira::flow_control_code(upper);
  return flow != mira::FlowControl::kNone || upper == "NONE";
}

int claim_main(const std::vector<std::string>& args) {
  int port = 1;
  std::string socket;
  std::size_t i = 1;
  for (; i < args.size() && args[i] != "--"; ++i) {
    if (args[i] == "--port") {
      if (i + 1 >= args.size() || !parse_number(args[i + 1], port) || port < 1)
        return usage_error("--port needs a COM port number");
      ++i;
    } else if (socket.empty() && !args[i].starts_with("-")) {
      socket = args[i];
    } else {
      return usage_error("unknown word '" + args[i] + "'");
    }
  }
  if (socket.empty()) return usage_error("claim needs the claim socket");
  if (i + 1 >= args.size()) return usage_error("claim needs '--' and the command to run");
  const std::vector<std::string> command(args.begin() + static_cast<long>(i) + 1, args.end());
  try {
    return mira::run_line_claim(socket, port, command);
  } catch (const mira::RunError& e) {
    std::fprintf(stderr, "miraline: %s: the line could not be claimed (error %d)\n", socket.c_str(),
                 e.number);
    return kExitFailure;
  }
}

}  // namespace

int main(int argc, char** argv) {
  mira::open_standard_descriptors();
  if (mira::answer_tool_option(argc, argv, "miraline", print_help)) return 0;
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (!args.empty() && args[0] == "claim") return claim_main(args);

  mira::LineHelperOptions options;
  std::size_t i = 0;
  for (; i < args.size() && args[i] != "--"; ++i) {
    const std::string& a = args[i];
    const bool takes_value =
        a == "--line" || a == "--com" || a == "--claim" || a == "--speed" || a == "--flow";
    if (takes_value && i + 1 >= args.size()) return usage_error(a + " needs a value");
    if (a == "--line") {
      options.line = args[++i];
    } else if (a == "--com") {
      options.com_link = args[++i];
    } else if (a == "--claim") {
      options.claim_socket = args[++i];
    } else if (a == "--speed") {
      if (!parse_number(args[++i], options.speed)) return usage_error("not a speed: " + args[i]);
    } else if (a == "--flow") {
      if (!parse_flow(args[++i], options.flow))
        return usage_error("flow control is none, CTS, XON or CTS/XON, not " + args[i]);
    } else if (a == "--wait-carrier") {
      options.wait_for_carrier = true;
    } else {
      return usage_error("unknown word '" + a + "'");
    }
  }
  if (options.line.empty() || options.com_link.empty() || options.claim_socket.empty())
    return usage_error("--line, --com and --claim are needed");
  if (i + 1 >= args.size()) return usage_error("'--' and the emulator's command are needed");
  options.command.assign(args.begin() + static_cast<long>(i) + 1, args.end());

  std::string step;
  try {
    return mira::run_line_helper(options, step);
  } catch (const mira::RunError& e) {
    std::fprintf(stderr, "miraline: %s: error %d\n",
                 step.empty() ? "relaying the line" : step.c_str(), e.number);
    return kExitFailure;
  }
}
