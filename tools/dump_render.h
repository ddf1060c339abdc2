// dump_render.h: miradump's two views of a record file: aligned text (a
// table of one row per record, or one record in full, field by field) and
// JSON (every field of every record shown).
#pragma once

#include <string>
#include <string_view>

#include "tools/dump_layouts.h"

namespace mira {

struct DumpRequest {
  bool json = false;
  long record = 0;         // 1..n: that record in full; 0: all records
  bool passwords = false;  // show password fields; hidden otherwise
};

struct DumpResult {
  bool ok = false;
  std::string out;    // what goes to standard output
  std::string error;  // why nothing could be shown
};

// Shows `bytes`, the whole content of the file named `path`, as the file
// kind of `layout`.
DumpResult render_dump(const DumpLayout& layout, std::string_view path, std::string_view bytes,
                       const DumpRequest& request);

// The file kind that a file's name (and, for a file named USERS, its length)
// suggests, or nullptr when it suggests none.
const DumpLayout* guess_layout(std::string_view file_name, std::uint64_t length);

}  // namespace mira
