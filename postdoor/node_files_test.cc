/*
 * Runs one table of node numbers through both the text and the record function, so that the cases
 * where they differ stand side by side.
 */
#include "postdoor/node_files.h"

#include <gtest/gtest.h>

#include "platform/run_error.h"
#include "tests/support/test_support.h"

namespace mira {
namespace {

TEST(NodeStatus, TextAndRecord) {
  struct Case {
    const char* node;
    const char* text;  // node status, right-aligned
    long record;
  };
  // For 123 the text is cut to two characters, while the record number keeps all three digits.
  const Case kCases[] = {
      {"5", " 5", 5},     {"12", "12", 12},
      {"0", " 0", 1},     {"", "", 1},  // PCBOARD.DAT ends before line 91
      {"123", "12", 123},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.node);
    EXPECT_EQ(c.text, free_node_text(c.node));
    EXPECT_EQ(c.record, node_status_record(c.node));
  }
  EXPECT_EQ(kBadRecordNumber, testing::error_of([] { node_status_record("-3"); }));
}

}  // namespace
}  // namespace mira
