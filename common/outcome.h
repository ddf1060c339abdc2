// outcome.h: how a run of the bridge hands the call on. The bridge leaves
// one empty flag file in its current directory, "Mirabe" + node tag + the
// outcome's extension, and the BBS's batch file tests which one is there:
//   OUTCOME  FILE              THE BATCH FILE
//   kGo      MirabeNN.go       starts the door (miraback runs after it)
//   kRet     MirabeNN.ret      returns the caller to the BBS
//   kErr     MirabeNN.err      reports that the bridge failed
// DOS compares names without case: the sysop sees MIRABENN.GO and so on.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace mira {

enum class Outcome { kGo, kRet, kErr };

constexpr std::array<Outcome, 3> kOutcomes{Outcome::kGo, Outcome::kRet, Outcome::kErr};

// The flag file's extension, with its dot: ".go", ".ret" or ".err".
constexpr std::string_view outcome_extension(Outcome outcome) {
  constexpr std::array<std::string_view, 3> kExtensions{".go", ".ret", ".err"};  // as kOutcomes
  return kExtensions[static_cast<std::size_t>(outcome)];
}

// The flag file of a node tag and outcome: "Mirabe" + tag + extension.
inline std::string flag_file_name(std::string_view node_tag, Outcome outcome) {
  return "Mirabe" + std::string(node_tag) + std::string(outcome_extension(outcome));
}

}  // namespace mira
