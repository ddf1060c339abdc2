// node_status.h: PCBoard's node status file. 53-byte records, one per node;
// the record of a node is its number (node 0 uses record 1).
//   OFFSET WIDTH  FIELD
//        0     2  status: "L " while the bridge runs, blanks when free
//        2     2  node text
//        4    25  name (blanks)
//       29    24  city (blanks)
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/bytes.h"

namespace mira {

constexpr int kNodeStatusSize = 53;
constexpr Field kNodeStatusText{0, 2}, kNodeText{2, 2}, kNodeName{4, 25}, kNodeCity{29, 24};

struct NodeStatusRecord {
  std::array<std::uint8_t, kNodeStatusSize> bytes{};
};

// The record number of a node: its numeric value, 1 for node 0.
inline long node_status_record_number(long node) { return node <= 0 ? 1 : node; }

// The node text of a free node, right-aligned in its two characters
// (" 5", "12"; "  " when there is no node number).
std::string free_node_text(std::string_view node_number);
// The node's record in the node status file: its number, record 1 for node
// 0; a negative node number is "Bad record number" (63).
long node_status_record(std::string_view node_number);
// The record of a node that no program holds: blank status, name and city,
// the node text right-aligned. miraback writes it after the door, the bridge
// when a call goes back to the BBS.
NodeStatusRecord free_node_record(std::string_view node_number);

}  // namespace mira
