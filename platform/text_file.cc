#include "platform/text_file.h"

#include <string>

#include "platform/file_io.h"
#include "platform/run_error.h"

namespace mira {
namespace {

constexpr char kCtrlZ = 26;

// Makes at least one unread byte available; false at the end of the data.
bool fill(TextReader& r) {
  if (r.pos < r.buffer.size()) return true;
  if (r.end_of_data) return false;
  constexpr std::size_t kChunk = 65536;
  if (r.offset >= kMaxTextFile)
    throw_file_error(kPathFileAccessError, r.file.dos_path, r.file.host_path,
                     "it holds " + std::to_string(kMaxTextFile) +
                         " bytes or more, too many for a text file of the board");
  r.buffer.resize(kChunk);
  r.pos = 0;
  // A regular file (the only kind an open takes) that gives fewer bytes than
  // asked for ends there; asking again only to be told so would be one more
  // round trip on a network file system.
  r.buffer.resize(naming_file(
      r.file, [&] { return read_once_at(r.file.fd, r.buffer.data(), kChunk, r.offset); }));
  if (r.buffer.size() < kChunk) r.end_of_data = true;
  r.offset += r.buffer.size();
  if (r.buffer.empty()) {
    r.end_of_data = true;
    return false;
  }
  const auto z = r.buffer.find(kCtrlZ);
  if (z != std::string::npos) {
    r.buffer.resize(z);
    r.end_of_data = true;
    return !r.buffer.empty();
  }
  return true;
}

}  // namespace

TextReader open_text_input(std::string_view dos_path) {
  TextReader r;
  r.file = open_dos_file(dos_path, OpenMode::kInput);
  return r;
}

bool open_text_input_if_exists(std::string_view dos_path, TextReader& r, Links links) {
  r = TextReader{};
  return open_dos_file_if_exists(dos_path, OpenMode::kInput, Share::kShared, 0, r.file, links);
}

void close_text_input(TextReader& r) { close_dos_file(r.file); }

bool text_at_end(TextReader& r) { return !fill(r); }

std::string read_text_line(TextReader& r) {
  if (!fill(r)) throw_file_error(kInputPastEnd, r.file.dos_path, r.file.host_path);
  std::string line;
  for (;;) {
    if (!fill(r)) return line;
    const char c = r.buffer[r.pos++];
    if (c == '\n') return line;
    if (c == '\r') {
      if (fill(r) && r.buffer[r.pos] == '\n') ++r.pos;
      return line;
    }
    if (line.size() < kMaxTextLine) line.push_back(c);
  }
}

void write_text_file(std::string_view dos_path, const std::vector<std::string>& lines,
                     Links links) {
  std::string data;
  for (const std::string& l : lines) {
    data += l;
    data += "\r\n";
  }
  DosFile f = open_dos_file(dos_path, OpenMode::kOutput, Share::kShared, 0, links);
  close_on_error(f, [&] { write_all_at(f.fd, data, 0); });
  close_dos_file(f);
}

}  // namespace mira
