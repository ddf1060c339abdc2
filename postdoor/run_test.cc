/*
 * Drives run_step with steps that succeed, raise the tolerated error or raise another one, and
 * checks what is printed, what still runs and what escapes.
 */
#include "postdoor/run.h"

#include <gtest/gtest.h>

#include "platform/run_error.h"
#include "tests/support/test_support.h"

namespace mira {
namespace {

// A global because Step is a plain function pointer and cannot carry a capture.
int g_steps_done = 0;

void illegal_function_call(PostdoorRun&) { throw RunError{kIllegalFunctionCall}; }
void file_not_found(PostdoorRun&) { throw RunError{kFileNotFound}; }
void counted(PostdoorRun&) { ++g_steps_done; }

TEST(RunStep, IllegalFunctionCallSkipsOnlyThatStep) {
  PostdoorRun run;
  g_steps_done = 0;
  ::testing::internal::CaptureStdout();
  run_step(run, counted);
  run_step(run, illegal_function_call);
  run_step(run, counted);
  EXPECT_EQ("Illegal function call uccurred!!!\n", ::testing::internal::GetCapturedStdout());
  EXPECT_EQ(2, g_steps_done);

  EXPECT_EQ(kFileNotFound, testing::error_of([&] { run_step(run, file_not_found); }));
}

}  // namespace
}  // namespace mira
