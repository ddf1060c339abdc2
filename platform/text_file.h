// text_file.h: DOS text files. Lines are read up to CR LF, LF or CR; the byte
// 26 (Ctrl-Z) ends the file as DOS readers treat it. Reading past the last
// line is "Input past end of file" (62). Lines are written with CR LF.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/dos_file.h"

namespace mira {

// The longest line kept; the rest of a longer line is read and dropped.
constexpr std::size_t kMaxTextLine = 32767;
// The most a text file of the board may hold: the largest (PCBOARD.DAT,
// PWRD) hold a few kilobytes. A reader that meets more stops with "Path/File
// access error" (75) naming the file: a wrong file, not a read without end.
constexpr std::uint64_t kMaxTextFile = 1 << 20;

struct TextReader {
  DosFile file;
  std::string buffer;
  std::size_t pos = 0;
  std::uint64_t offset = 0;  // file offset of the end of the buffer
  bool end_of_data = false;
};

// Opens for reading, shared; a missing file is 53.
TextReader open_text_input(std::string_view dos_path);
// The same, the open standing in for the existence test before it
// (open_dos_file_if_exists): false where file_exists would call it missing.
bool open_text_input_if_exists(std::string_view dos_path, TextReader& r,
                               Links links = Links::kFollow);
void close_text_input(TextReader& r);
// True when no character is left (the end-of-file test).
bool text_at_end(TextReader& r);
// Reads the next whole line, without its line end; 62 at the end.
std::string read_text_line(TextReader& r);

// Replaces a file with the given lines, each ended by CR LF.
void write_text_file(std::string_view dos_path, const std::vector<std::string>& lines,
                     Links links = Links::kFollow);

}  // namespace mira
