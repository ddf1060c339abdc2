/*
 * Loads the configuration's four lines without interpreting them, and cuts paths to their
 * directory.
 */
#include "common/config.h"

#include "platform/file_io.h"
#include "platform/text_file.h"

namespace mira {

ConfigLines read_config(std::string_view path) {
  TextReader r = open_text_input(path);
  ConfigLines lines;
  close_on_error(r, [&] {
    for (std::string& line : lines) line = read_text_line(r);
  });
  close_text_input(r);
  return lines;
}

std::string directory_of(std::string_view path) {
  const auto slash = path.find_last_of("\\/");
  if (slash == std::string_view::npos) return {};
  // The separator is dropped too, so "\USERS" gives an empty text, just as "USERS" does.
  return std::string(path.substr(0, slash));
}

}  // namespace mira
