#include "convert/index_writer.h"

#include "common/index_file.h"
#include "common/text.h"
#include "convert/record_batch.h"
#include "convert/screen.h"
#include "platform/console.h"
#include "platform/dos_file.h"
#include "platform/dos_path.h"

namespace mira {
namespace {

// Code page 437 box characters.
constexpr char kTopLeft = '\xD5', kHorizontal = '\xCD', kTopRight = '\xB8', kVertical = '\xB3',
               kBottomLeft = '\xD4', kBottomRight = '\xBE';

void draw_box() {
  show_at(13, 15, kTopLeft + std::string(48, kHorizontal) + kTopRight);
  for (int row = 14; row <= 16; ++row)
    show_at(row, 15, kVertical + std::string(48, ' ') + kVertical);
  show_at(17, 15, kBottomLeft + std::string(48, kHorizontal) + kBottomRight);
}

char upper_letter(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

char name_initial(const UsersRecord& rec) {
  return upper_letter(static_cast<char>(rec.bytes[kUserName.offset]));
}

std::string entry_bytes(long n, std::string_view name) {
  const auto e = encode_index_entry(static_cast<std::int16_t>(n), name);
  return std::string(e.begin(), e.end());
}

}  // namespace

std::string index_entry_name(const UsersRecord& rec, bool cut_at_zero) {
  const std::string field = get_text(rec.bytes.data(), kUserName);
  return upper_ascii(trim_blanks(cut_at_zero ? cut_at_nul(field) : field));
}

void show_index_reset() {
  const bool terminal = console_is_terminal();
  if (terminal) {
    draw_box();
    show_at(15, 17, "Now creating PCB user index file for letter");
  } else {
    con_write("Now creating PCB user index file for letter ");
  }
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    if (terminal) con_locate(15, 61);
    con_write(std::string(1, letter));
  }
  if (!terminal) con_newline();
}

void queue_letter_entry(LetterEntries& index, long n, const UsersRecord& rec) {
  const char initial = name_initial(rec);
  if (initial < 'A' || initial > 'Z') return;
  index.queued[static_cast<std::size_t>(initial - 'A')] +=
      entry_bytes(n, index_entry_name(rec, false));
}

std::vector<IndexFileBytes> letter_index_files(std::string_view prefix,
                                               const LetterEntries& index) {
  std::vector<IndexFileBytes> out;
  for (std::size_t k = 0; k < 26; ++k)
    out.push_back({index_file_name(prefix, static_cast<char>('A' + k)), index.queued[k]});
  return out;
}

void queue_rebuilt_entry(RebuiltEntries& index, long n, const UsersRecord& rec) {
  char initial = name_initial(rec);
  if (initial == ' ') initial = '\0';  // both name the file PCBNDX.
  if (initial != '\0' && is_forbidden_name_char(static_cast<unsigned char>(initial))) return;
  index.queued[initial] += entry_bytes(n, index_entry_name(rec, true));
}

std::vector<IndexFileBytes> rebuilt_index_files(std::string_view prefix,
                                                const RebuiltEntries& index) {
  std::map<char, std::string> files = index.queued;
  for (char letter = 'A'; letter <= 'Z'; ++letter) files[letter];
  // Every other initial a name field may begin with: a zero byte or a blank
  // (the file PCBNDX. with no letter), digits, punctuation, codes above 127.
  for (int code = 0; code <= 255; ++code) {
    const char c = static_cast<char>(code);
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == ' ' || files.count(c)) continue;
    if (code != 0 && is_forbidden_name_char(static_cast<unsigned char>(code))) continue;
    if (file_exists(index_file_name(prefix, c))) files[c];
  }
  std::vector<IndexFileBytes> out;
  for (const auto& [initial, bytes] : files)
    out.push_back({index_file_name(prefix, initial), bytes});
  return out;
}

}  // namespace mira
