/*
 * Turns a node number's text into its record number and into the record of a free node.
 */
#include "common/node_status.h"

#include "common/text.h"
#include "platform/run_error.h"

namespace mira {

std::string free_node_text(std::string_view node_number) {
  if (node_number.size() == 1) return " " + std::string(node_number);
  return std::string(node_number.substr(0, 2));
}

long node_status_record(std::string_view node_number) {
  const double node = round_half_even(numeric_value(node_number));
  // The range is checked before the cast, since converting a double that long cannot hold is
  // undefined.
  if (node < 0 || node > 2147483647.0) throw_run_error(kBadRecordNumber);
  return node_status_record_number(static_cast<long>(node));
}

NodeStatusRecord free_node_record(std::string_view node_number) {
  NodeStatusRecord rec;
  // Blanks go in first; filling later would wipe out the node text.
  fill_field(rec.bytes.data(), Field{0, kNodeStatusSize}, ' ');
  put_text(rec.bytes.data(), kNodeText, free_node_text(node_number));
  return rec;
}

}  // namespace mira
