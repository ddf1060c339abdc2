// system_helpers.h: what the process-level tests of the sysop's side share:
// finding host tools on PATH and reading JSON back through Python's parser.
#pragma once

#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/test_support.h"

namespace mira::testing {

// The full path of a program found on PATH, or empty.
inline std::string find_on_path(std::string_view name) {
  const char* path = std::getenv("PATH");
  std::string_view rest = path ? path : "/usr/bin:/bin";
  while (true) {
    const std::size_t colon = rest.find(':');
    const std::string dir(rest.substr(0, colon));
    const std::string candidate = (dir.empty() ? "." : dir) + "/" + std::string(name);
    if (!dir.empty() && path_exists(candidate)) return candidate;
    if (colon == std::string_view::npos) return {};
    rest.remove_prefix(colon + 1);
  }
}

// Parses `json` with Python's strict parser and returns, for each path
// ("records/0/user_name"), the value found there written back as ASCII JSON.
// An unparsable document fails the test.
inline std::vector<std::string> json_values(const std::string& json,
                                            const std::vector<std::string>& paths) {
  static constexpr const char* kScript =
      "import json, sys\n"
      "doc = json.load(sys.stdin)\n"
      "for path in sys.argv[1:]:\n"
      "    v = doc\n"
      "    for k in path.split('/'):\n"
      "        v = v[int(k)] if isinstance(v, list) else v[k]\n"
      "    print(json.dumps(v))\n";
  std::vector<std::string> args{"-c", kScript};
  args.insert(args.end(), paths.begin(), paths.end());
  ProcessOptions opts;
  opts.input = json;
  const ProcessResult r = run_process(find_on_path("python3"), args, opts);
  EXPECT_EQ(0, r.exit_code) << r.err << "\n" << json;
  std::vector<std::string> out;
  std::size_t pos = 0;
  while (pos < r.out.size()) {
    const std::size_t nl = r.out.find('\n', pos);
    out.push_back(r.out.substr(pos, nl - pos));
    pos = nl == std::string::npos ? r.out.size() : nl + 1;
  }
  out.resize(paths.size());
  return out;
}

}  // namespace mira::testing
