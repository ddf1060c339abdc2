/*
 * Builds the DOS paths and name parts of a node's files and reads back its data file. A node
 * number passes check_name_part before it goes into a path; drop_file_path gets that check by
 * calling node_tag. The joins add their own backslash, so directories must arrive without one at
 * the end, which work_directory sees to for the work directory.
 */
#include "common/node_names.h"

#include "common/bbs_profile.h"
#include "common/text.h"
#include "platform/dos_path.h"
#include "platform/file_io.h"
#include "platform/text_file.h"

namespace mira {

MultiNode multi_node_flag(MultiNode command_line_flag, const PcboardDat& dat) {
  if (dat.lines_read < kDatMultiNode) return command_line_flag;
  // A value such as 1 is kept as it is, equal to neither enumerator, and a 0 here turns off a
  // MULTI from the command line.
  return MultiNode{to_int16_saturated(numeric_value(dat.line[kDatMultiNode]))};
}

std::string node_tag(BbsType type, std::string_view node_number, MultiNode multi_node) {
  check_name_part(node_number);
  // "5" becomes "05", while "12" and an empty number stay as they are.
  const std::string two =
      node_number.size() == 1 ? "0" + std::string(node_number) : std::string(node_number);
  switch (bbs_profile(type).node_tag) {
    case NodeTagRule::kErForNodeZero:
      // The test is numeric, so "0" and "00" both give "er".
      return numeric_value(node_number) == 0 ? "er" : two;
    case NodeTagRule::kErWhenSingleNode:
      return single_node(multi_node) ? "er" : two;
    case NodeTagRule::kNone:
      break;
  }
  return {};
}

std::string drop_file_path(BbsType type, std::string_view bbs_dir, std::string_view node_number,
                           MultiNode multi_node) {
  const BbsProfile& p = bbs_profile(type);
  const std::string tag = node_tag(type, node_number, multi_node);  // checks the number
  // This comes after node_tag, so a bad node number is reported even when there is no BBS type.
  if (!is_bbs(type)) return {};
  // A LASTUS file is named by the node tag, RBBS's DORINFO by the number.
  const std::string middle = p.node_tag == NodeTagRule::kNone ? std::string(node_number) : tag;
  return std::string(bbs_dir) + "\\" + std::string(p.drop_stem) + middle +
         std::string(p.drop_extension);
}

std::string work_directory(std::string_view config_line1) {
  const std::string trimmed = trim_right_blanks(config_line1);
  // The trimmed copy counts only when it ends in a backslash; otherwise the line is returned with
  // its trailing blanks.
  if (!trimmed.empty() && trimmed.back() == '\\') return trimmed.substr(0, trimmed.size() - 1);
  return std::string(config_line1);
}

std::string node_data_file_path(std::string_view work_dir, std::string_view node_number) {
  check_name_part(node_number);
  return std::string(work_dir) + "\\dalvig" + std::string(node_number) + ".dta";
}

std::string log_file_path(std::string_view work_dir, std::string_view node_number) {
  check_name_part(node_number);
  return std::string(work_dir) + "\\Dalvig" + std::string(node_number) + ".LOG";
}

std::string pcboard_sys_path(std::string_view pcboard_dir) {
  return std::string(pcboard_dir) + "\\PCBOARD.SYS";
}

std::vector<std::string> read_node_data_file(std::string_view path) {
  TextReader r = open_text_input(path);
  return read_node_data_fields(r);
}

std::vector<std::string> read_node_data_fields(TextReader& r) {
  std::vector<std::string> fields;
  close_on_error(r, [&] {
    while (fields.size() < 2 && !text_at_end(r)) {
      const std::string line = read_text_line(r);
      // Without a comma find gives npos, and the whole line is the field.
      fields.push_back(trim_blanks(std::string_view(line).substr(0, line.find(','))));
    }
  });
  close_text_input(r);
  return fields;
}

}  // namespace mira
