// The manual pages format without a warning, through groff with every
// warning enabled and through man's own checks.
#include <gtest/gtest.h>

#include "tests/system/system_helpers.h"

namespace mira {
namespace {

using mira::testing::find_on_path;
using mira::testing::ProcessOptions;
using mira::testing::ProcessResult;
using mira::testing::run_process;

// Both tests loop over this list; a new page is not checked until it is added here.
const char* const kPages[] = {"mirabend.1",   "miraconv.1",  "miraback.1",          "miradump.1",
                              "mirasample.1", "miracheck.1", "mira-door-standin.1", "miraline.1"};

std::string page_path(const char* page) { return mira::testing::source_dir() + "/man/" + page; }

// Pins what would otherwise vary with the user's setup: UTF-8 text, 80 columns, and cat as the
// pager so that man writes straight to the pipe.
ProcessOptions plain_env() {
  ProcessOptions o;
  o.env["LC_ALL"] = "C.UTF-8";
  o.env["MANWIDTH"] = "80";
  o.env["MANPAGER"] = "cat";
  o.env["PAGER"] = "cat";
  return o;
}

TEST(ManPages, GroffFindsNothingToWarnAbout) {
  const std::string groff = find_on_path("groff");
  if (groff.empty()) GTEST_SKIP() << "groff is not installed";
  for (const char* page : kPages) {
    SCOPED_TRACE(page);
    // -ww turns on every warning and -z drops the formatted page. A warning does not change
    // groff's exit status, so the comparison of standard error below is what catches it.
    const ProcessResult r =
        run_process(groff, {"-ww", "-z", "-man", "-Tutf8", page_path(page)}, plain_env());
    EXPECT_EQ(0, r.exit_code);
    EXPECT_EQ("", r.err);
  }
}

TEST(ManPages, ManFindsNothingToWarnAbout) {
  const std::string man = find_on_path("man");
  if (man.empty()) GTEST_SKIP() << "man is not installed";
  for (const char* page : kPages) {
    SCOPED_TRACE(page);
    // -l takes the argument as a file, so the page from the source tree is read and not an
    // installed one of the same name.
    const ProcessResult r = run_process(man, {"--warnings", "-l", page_path(page)}, plain_env());
    EXPECT_EQ(0, r.exit_code);
    EXPECT_EQ("", r.err);
    // Guards against an empty result, which would also come without warnings.
    EXPECT_NE(std::string::npos, r.out.find("SYNOPSIS"));
  }
}

}  // namespace
}  // namespace mira
