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

#include "common/bytes.h"

namespace mira {

constexpr int kNodeStatusSize = 53;
constexpr Field kNodeStatusText{0, 2}, kNodeText{2, 2}, kNodeName{4, 25}, kNodeCity{29, 24};

struct NodeStatusRecord {
  std::array<std::uint8_t, kNodeStatusSize> bytes{};
};

// The record number of a node: its numeric value, 1 for node 0.
inline long node_status_record_number(long node) { return node <= 0 ? 1 : node; }

}  // namespace mira
