// A file-size limit (a shell's ulimit -f) on every program, with SIGXFSZ at
// its default action as a shell leaves it: a write past the limit is a full
// disk, error 61, reported the program's way. What must not happen: a
// program killed by the signal (no message, no flag file), or temporaries
// left behind.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/hostile/sample_call.h"

namespace mira::testing {
namespace {

struct Case {
  const char* name;
  std::function<void(const SampleCall&)> before;  // without the limit
  long long limit;                                // bytes
  std::function<ProcessResult(const SampleCall&, ProcessOptions)> run;
  const char* says;  // what the run shows (its output and error)
  std::vector<std::string> flags;
};

void converted(const SampleCall& b) {
  ASSERT_NE(std::string::npos, b.convert().out.find("successful"));
}
void in_the_door(const SampleCall& b) {
  converted(b);
  b.call();
  ASSERT_EQ(std::vector<std::string>{"MIRABE01.GO"}, b.flags());
}

TEST(HostileLimits, AFileSizeLimitIsADiskFullInEveryProgram) {
  const Case kCases[] = {
      {"mirabend with a 4 KB activity log",
       [](const SampleCall& b) {
         converted(b);
         b.write("PCB/NODE1/DALVIG1.LOG", std::string(4096, 'x'));
       },
       2048,
       [](const SampleCall& b, ProcessOptions o) { return b.call(std::move(o)); },
       "Got an Unexpected ERROR: NUM= 61 ",
       {"MIRABE01.ERR"}},
      {"full conversion",
       [](const SampleCall&) {},
       2048,
       [](const SampleCall& b, ProcessOptions o) { return b.convert({}, std::move(o)); },
       " 61 ",
       {}},
      {"UPDT",
       converted,
       2048,
       [](const SampleCall& b, ProcessOptions o) { return b.convert({"UPDT"}, std::move(o)); },
       " 61 ",
       {}},
      {"miraback",
       in_the_door,
       512,
       [](const SampleCall& b, ProcessOptions o) { return b.back(std::move(o)); },
       "An Error occurred:  61 ",
       {"MIRABE01.GO"}},
      {"the door stand-in",
       in_the_door,
       512,
       [](const SampleCall& b, ProcessOptions o) { return b.door(std::move(o)); },
       ": error 61 (see mira-door-standin --help)",
       {"MIRABE01.GO"}},
      {"mirasample",
       [](const SampleCall&) {},
       2048,
       [](const SampleCall& b, ProcessOptions o) {
         return run_process(program_path("mirasample"), {"--board", "max102", b.path("more")}, o);
       },
       "File too large",
       {}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    SampleCall b("opus110");
    c.before(b);
    ProcessOptions limited;
    limited.file_size_limit = c.limit;
    const ProcessResult r = c.run(b, limited);
    EXPECT_EQ(0, r.signal) << "killed by signal " << r.signal;
    EXPECT_NE(std::string::npos, (r.out + r.err).find(c.says)) << r.out << r.err;
    EXPECT_EQ(c.flags, b.flags());
    EXPECT_EQ(std::vector<std::string>{}, b.files_named(".MIRA"));
  }
}

}  // namespace
}  // namespace mira::testing
