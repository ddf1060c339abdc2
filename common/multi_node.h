// multi_node.h: the multi-node flag. The word MULTI on the command line sets
// -1; PCBOARD.DAT line 90 replaces it with the line's numeric value, which the
// sysop may have left as anything ("1" as well as -1 or 0), so the flag
// carries any value and two questions are asked of it:
//
//   single_node  0 only: the node's files are named for a board of one node
//                (Maximus's LASTUSER.BBS, "er" as the node tag). Any other
//                value names them by the node number, as the BBS does
//                whenever its own multi-node switch is not off.
//   network      -1 only: the value MULTI sets and PCBoard writes for "yes".
//                Only then is a sharing conflict another node's turn, waited
//                for (five seconds of retries) instead of being an error.
//
// The two tests differ on purpose and a value in between (1, say) is
// neither: its files are named by node, and a sharing conflict is an error
// at once.
#pragma once

namespace mira {

enum class MultiNode : int { kSingleNode = 0, kNetwork = -1 };

constexpr bool single_node(MultiNode flag) { return flag == MultiNode::kSingleNode; }
constexpr bool network(MultiNode flag) { return flag == MultiNode::kNetwork; }

// The flag's number, as PCBOARD.DAT holds it.
constexpr int flag_value(MultiNode flag) { return static_cast<int>(flag); }

}  // namespace mira
