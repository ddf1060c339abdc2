/*
 * Turns a DosemuOptions into a command line for the run-dosemu script and runs it, either to its
 * end or in the background. The skip check asks the build-dosemu2 script whether the emulator is
 * usable, and both scripts get the same prefix setting, so the check and the run look at one
 * installation. Files the emulator must write are handed over before it starts.
 */
#include "tests/dosemu/dosemu_rig.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace mira::testing {

namespace fs = std::filesystem;

namespace {

constexpr int kDosemuUser = 65534;

// The build's settings, or the environment's for this run.
std::string setting(const char* name, const char* built_with) {
  // A variable set to the empty string counts as unset.
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? value : built_with;
}
std::string prefix() { return setting("MIRA_DOSEMU2_PREFIX", MIRA_DOSEMU2_PREFIX); }
std::string sources() { return setting("MIRA_DOSEMU2_SOURCES", MIRA_DOSEMU2_SOURCES); }

}  // namespace

std::string dos_standin_dir() { return MIRA_DOS_STANDIN_DIR; }

std::string rig_script(const std::string& name) { return source_dir() + "/tests/dosemu/" + name; }

std::string dosemu_skip_reason() {
  // Worked out once per process, so the script runs once however many tests ask.
  static const std::string reason = [] {
    for (const char* f : {"command.com", "BBS.COM", "PRODOOR.COM"})
      if (!path_exists(dos_standin_dir() + "/" + f))
        return std::string("the DOS stand-ins are not assembled (nasm missing at configure time)");
    ProcessOptions o;
    o.env = {{"MIRA_DOSEMU2_SOURCES", sources()}, {"MIRA_DOSEMU2_PREFIX", prefix()}};
    const ProcessResult r = run_process(rig_script("build-dosemu2"), {"--check"}, o);
    if (r.exit_code == 0) return std::string();
    // Never empty on failure, since an empty reason means the emulator can run.
    return r.out.empty() ? "build-dosemu2 --check failed: " + r.err : r.out;
  }();
  return reason;
}

std::vector<std::string> dosemu_arguments(const DosemuOptions& o) {
  std::vector<std::string> args = {"--shell-dir", dos_standin_dir(), "--timeout",
                                   std::to_string(o.timeout_s)};
  if (!o.com1.empty()) args.insert(args.end(), {"--com1", o.com1});
  if (!o.unix_exec.empty()) {
    std::string list;
    // One argument holds the whole list: /a and /b become "/a /b", so a path must not contain a
    // space.
    for (const auto& p : o.unix_exec) list += (list.empty() ? "" : " ") + p;
    args.insert(args.end(), {"--unix-exec", list});
  }
  for (const auto& line : o.rc) args.insert(args.end(), {"--rc", line});
  for (const auto& [name, value] : o.env) args.insert(args.end(), {"--env", name + "=" + value});
  if (o.keyboard) args.push_back("--stdin");
  args.push_back(o.drive_c);
  return args;
}

ProcessResult run_dosemu(const DosemuOptions& o) {
  ProcessOptions p;
  // Ten seconds beyond the script's own limit, so that the script kills the emulator and reports
  // it first: 8 s gives 18000 ms.
  p.timeout_ms = (o.timeout_s + 10) * 1000;
  p.env = {{"MIRA_DOSEMU2_PREFIX", prefix()}};
  return run_process(rig_script("run-dosemu"), dosemu_arguments(o), p);
}

RunningBridge start_dosemu(const DosemuOptions& o) {
  return start_process(rig_script("run-dosemu"), dosemu_arguments(o), o.drive_c,
                       {{"MIRA_DOSEMU2_PREFIX", prefix()}}, {}, "", o.keyboard, {});
}

bool dosemu_runs_as_other_user() { return ::geteuid() == 0; }

void hand_to_dosemu_user(const std::string& path) {
  if (!dosemu_runs_as_other_user()) return;
  // The iterator below leaves out the top path itself, so it is changed here; lchown changes a
  // symbolic link, not its target.
  if (::lchown(path.c_str(), kDosemuUser, kDosemuUser) != 0) ADD_FAILURE() << "chown " << path;
  if (!fs::is_directory(path)) return;
  for (const auto& e : fs::recursive_directory_iterator(path))
    if (::lchown(e.path().c_str(), kDosemuUser, kDosemuUser) != 0)
      ADD_FAILURE() << "chown " << e.path();
}

}  // namespace mira::testing
