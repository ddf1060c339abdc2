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

void draw_box() {
  show_at(13, 15, kTopLeft + std::string(48, kHorizontal) + kTopRight);
  for (int row = 14; row <= 16; ++row)
    show_at(row, 15, kVertical + std::string(48, ' ') + kVertical);
  show_at(17, 15, kBottomLeft + std::string(48, kHorizontal) + kBottomRight);
}

std::string entry_bytes(long n, std::string_view name) {
  const auto e = encode_index_entry(static_cast<std::int16_t>(n), name);
  return std::string(e.begin(), e.end());
}

// Writes entries from position `at` on, or after the last entry (at = 0).
void write_entries(const std::string& name, Share share, long at, std::string& entries) {
  if (entries.empty()) return;
  const std::string bytes = std::move(entries);
  entries.clear();
  DosFile f = open_dos_file(name, OpenMode::kReadWrite, share, kIndexEntrySize);
  try {
    write_records(f, at > 0 ? at : record_count(f) + 1,
                  static_cast<long>(bytes.size() / kIndexEntrySize),
                  reinterpret_cast<const std::uint8_t*>(bytes.data()));
  } catch (...) {
    close_dos_file(f);
    throw;
  }
  close_dos_file(f);
}

void empty_index_file(const std::string& name) {
  DosFile f = open_dos_file(name, OpenMode::kOutput, Share::kExclusive);
  close_dos_file(f);
}

}  // namespace

void reset_index_files_with_display(std::string_view prefix) {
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
    reset_index_file(prefix, letter);
  }
  if (!terminal) con_newline();
}

void queue_letter_entry(LetterEntries& index, long n, const UsersRecord& rec) {
  const std::string key = index_key(get_text(rec.bytes.data(), kUserName));
  const char letter = index_letter(key);
  if (letter == '\0') return;
  index.queued[static_cast<std::size_t>(letter - 'A')] += entry_bytes(n, key);
}

void write_letter_entries(std::string_view prefix, LetterEntries& index) {
  for (std::size_t k = 0; k < 26; ++k) {
    std::string& queued = index.queued[k];
    const long entries = static_cast<long>(queued.size() / kIndexEntrySize);
    if (entries == 0) continue;
    write_entries(index_file_name(prefix, static_cast<char>('A' + k)), Share::kShared,
                  index.count[k] + 1, queued);
    index.count[k] += entries;
  }
}

void empty_index_files_for_rebuild(std::string_view prefix) {
  for (char letter = 'A'; letter <= 'Z'; ++letter)
    empty_index_file(index_file_name(prefix, letter));
}

void queue_rebuilt_entry(RebuiltEntries& index, long n, const UsersRecord& rec) {
  const std::string key = index_key(get_text(rec.bytes.data(), kUserName));
  const char letter = index_letter(key);
  if (letter == '\0') return;
  index.queued[letter] += entry_bytes(n, key);
}

void write_rebuilt_entries(std::string_view prefix, RebuiltEntries& index) {
  for (auto& [initial, queued] : index.queued)
    write_entries(index_file_name(prefix, initial), Share::kExclusive, 0, queued);
}

}  // namespace mira
