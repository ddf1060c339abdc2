/*
 * Loads a configuration file into an array indexed by line number, and turns two of those lines
 * into a node number and a conference mask.
 */
#include "common/pcboard_dat.h"

#include "common/text.h"
#include "platform/file_io.h"
#include "platform/run_error.h"
#include "platform/text_file.h"

namespace mira {

PcboardDat read_pcboard_dat(std::string_view path, int last_line) {
  PcboardDat dat;
  TextReader r = open_text_input(path);
  close_on_error(r, [&] {
    for (int n = 1; n <= 26; ++n) read_text_line(r);
    dat.lines_read = 26;
    for (int n = 27; !text_at_end(r); ++n) {
      std::string line = read_text_line(r);
      dat.lines_read = n;
      // Later lines are still counted but not stored, so the index stays within the array.
      if (n <= kPcboardDatLastLine) dat.line[static_cast<std::size_t>(n)] = std::move(line);
      if (last_line > 0 && n >= last_line) break;
    }
  });
  close_text_input(r);
  return dat;
}

std::string node_number_text(const PcboardDat& dat) {
  if (dat.lines_read < kDatNodeNumber) return {};
  return decimal_text_no_blank(numeric_value(dat.line[kDatNodeNumber]));
}

void check_node_number(std::string_view node_number) {
  const double node = round_half_even(numeric_value(node_number));
  // The half rounds to even before the range test: "255.5" becomes 256 and is refused, while
  // "-0.5" becomes zero and passes. Written as a negation, the test refuses a NaN too.
  if (!(node >= 0 && node <= kMaxNodeNumber)) throw_run_error(kIllegalFunctionCall);
}

ConferenceMask default_conference_mask(std::string_view line107) {
  std::string text = upper_ascii(trim_right_blanks(line107));
  text.resize(40, ' ');
  ConferenceMask mask{};
  for (std::size_t p = 0; p < 40; ++p)
    if (text[p] == 'X') mask[p / 8] = static_cast<std::uint8_t>(mask[p / 8] | (1u << (p % 8)));
  return mask;
}

}  // namespace mira
