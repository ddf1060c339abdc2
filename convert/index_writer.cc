/*
 * Shows the index progress display and gathers the index entries in memory. Each mapped record
 * passes through queue_letter_entry, which appends its encoded entry to one of 26 byte strings;
 * letter_index_files then pairs those strings with their file names. Nothing here writes to disk.
 */
#include "convert/index_writer.h"

#include "common/index_file.h"
#include "common/text.h"
#include "convert/record_batch.h"
#include "convert/screen.h"
#include "platform/console.h"
#include "platform/dos_file.h"

namespace mira {
namespace {

// Code page 437 box characters.
constexpr char kTopLeft = '\xD5', kHorizontal = '\xCD', kTopRight = '\xB8', kVertical = '\xB3',
               kBottomLeft = '\xD4', kBottomRight = '\xBE';

// The box is 50 columns wide, 15 to 64, with 48 between its sides.
void draw_box() {
  show_at(13, 15, kTopLeft + std::string(48, kHorizontal) + kTopRight);
  for (int row = 14; row <= 16; ++row)
    show_at(row, 15, kVertical + std::string(48, ' ') + kVertical);
  show_at(17, 15, kBottomLeft + std::string(48, kHorizontal) + kBottomRight);
}

// Appends the entry to the bytes queued for its file.
void append_entry(std::string& queued, long n, std::string_view name) {
  // The cast keeps n intact only up to 32767; the converter refuses larger BBS files before it
  // maps a record.
  const auto e = encode_index_entry(static_cast<std::int16_t>(n), name);
  queued.append(reinterpret_cast<const char*>(e.data()), e.size());
}

}  // namespace

void show_index_reset() {
  const bool terminal = console_is_terminal();
  if (terminal) {
    draw_box();
    show_at(15, 17, "Now creating PCB user index file for letter");
  } else {
    con_write("Now creating PCB user index file for letter ");
  }
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    // The label has 43 characters from column 17, so it ends at 59 and one blank precedes the
    // letter.
    if (terminal) con_locate(15, 61);
    con_write(std::string(1, letter));
  }
  if (!terminal) con_newline();
}

void queue_letter_entry(LetterEntries& index, long n, const UsersRecord& rec) {
  const std::string key = index_key(text_view(rec.bytes.data(), kUserName));
  const char letter = index_letter(key);
  // Without this return, a key with no letter would index far outside the 26 strings.
  if (letter == '\0') return;
  append_entry(index.queued[static_cast<std::size_t>(letter - 'A')], n, key);
}

std::vector<IndexFileBytes> letter_index_files(std::string_view prefix,
                                               const LetterEntries& index) {
  const std::vector<std::string> names = index_file_names(prefix);
  std::vector<IndexFileBytes> out;
  // A letter without entries still gets a file, an empty one, so its old index is replaced too.
  for (std::size_t k = 0; k < 26; ++k) out.push_back({names[k], index.queued[k]});
  return out;
}

}  // namespace mira
