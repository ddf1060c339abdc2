// miracheck: looks at one node the way mirabend, miraconv and miraback will,
// and says in words what would go wrong and how to mend it. It opens nothing
// for writing and takes no lock.
#include <cstdio>
#include <string>
#include <vector>

#include "common/node_settings.h"
#include "common/program_info.h"
#include "common/text.h"
#include "platform/descriptors.h"
#include "platform/signals.h"
#include "tools/node_check.h"

namespace {

// Kept apart from 1, which main returns for a node with failures and for output that cannot be
// flushed, so a script can tell a mistyped command from a bad node.
constexpr int kExitUsage = 2;

void print_help() {
  std::printf(
      "Usage: miracheck [--json] -c<config> [MULTI] [CTS|XON|CTS/XON]\n"
      "Checks one node the way mirabend, miraconv and miraback will run on it: every\n"
      "file they open (DOS path, host path and drive mapping, found or what is\n"
      "wrong), the values they take, PCBOARD.DAT, PWRD against the callers' security\n"
      "levels, the users file and its index against the BBS user file, and the node\n"
      "status file. Each problem comes with its mend. It opens nothing for writing\n"
      "and takes no lock; locks that other programs hold are reported.\n\n"
      "The command words are mirabend's: -c (or /c) and the configuration file, MULTI,\n"
      "and the flow type of the door batch. Run it where the door batch runs mirabend,\n"
      "with the same MIRA_DRIVE_X, MIRA_DEFAULT_DRIVE and MIRA_COMn.\n\n"
      "  --json     the same report as JSON\n"
      "  --help     this text\n"
      "  --version  the version\n\n"
      "Exit status: 0 when nothing would fail, 1 when something would, 2 for a usage\n"
      "error. See miracheck(1).\n");
}

// Hands back the exit status, so main can end with `return usage_error(...)`. The reason goes to
// standard error, which leaves standard output free for the report, possibly JSON.
int usage_error(const std::string& why) {
  std::fprintf(stderr, "miracheck: %s\nTry 'miracheck --help'.\n", why.c_str());
  return kExitUsage;
}

}  // namespace

int main(int argc, char** argv) {
  mira::open_standard_descriptors();
  mira::ignore_file_size_signal();
  if (mira::answer_tool_option(argc, argv, "miracheck", print_help)) return 0;
  bool json = false;
  std::vector<char*> words{argv[0]};
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--json") {
      json = true;
    } else if (a == "--help" || a == "--version") {
      return usage_error(a + " goes alone on the command line");
    } else if (a.starts_with("--")) {
      return usage_error("unknown option '" + a + "'");
    } else {
      words.push_back(argv[i]);
    }
  }
  // The words as mirabend takes its command tail.
  const std::string tail = mira::command_tail(static_cast<int>(words.size()), words.data());
  mira::NodeSettings settings;
  if (!mira::parse_command_line(tail, settings))
    return usage_error("name the node's configuration file with -c (-cC:\\PCB\\MIRABE1.CFG)");

  const mira::CheckReport report = mira::check_node(settings);
  const std::string out = json ? mira::render_check_json(report) : mira::render_check_text(report);
  std::fwrite(out.data(), 1, out.size(), stdout);
  if (std::fflush(stdout) != 0) return 1;
  return mira::check_exit_status(report);
}
