#include "common/index_file.h"

#include <cstring>
#include <vector>

#include "common/text.h"
#include "platform/dos_file.h"
#include "platform/dos_path.h"
#include "platform/run_error.h"

namespace mira {

IndexEntry decode_index_entry(const std::uint8_t* p) {
  IndexEntry e;
  e.record = get_i16(p, kIndexRecordNumber);
  e.name = get_text(p, kIndexName);
  return e;
}

std::array<std::uint8_t, kIndexEntrySize> encode_index_entry(std::int16_t record,
                                                             std::string_view name) {
  std::array<std::uint8_t, kIndexEntrySize> out{};
  put_i16(out.data(), kIndexRecordNumber, record);
  put_text(out.data(), kIndexName, name);
  return out;
}

std::string index_file_name(std::string_view prefix, char initial) {
  std::string name(prefix);
  name += "PCBNDX.";
  if (initial == '\0' || initial == ' ') return name;
  check_name_part(std::string_view(&initial, 1));
  name.push_back(initial);
  return name;
}

void reset_index_file(std::string_view prefix, char letter) {
  DosFile f = open_dos_file(index_file_name(prefix, letter), OpenMode::kOutput, Share::kExclusive);
  close_dos_file(f);
}

void append_index_entry(std::string_view prefix, char letter, long count, std::int16_t record,
                        std::string_view name) {
  DosFile f = open_dos_file(index_file_name(prefix, letter), OpenMode::kReadWrite, Share::kShared,
                            kIndexEntrySize);
  const auto entry = encode_index_entry(record, name);
  try {
    write_record(f, count + 1, entry.data());
  } catch (...) {
    close_dos_file(f);
    throw;
  }
  close_dos_file(f);
}

namespace {
std::string clean_name(std::string_view raw) { return upper_ascii(trim_blanks(cut_at_nul(raw))); }
}  // namespace

std::int16_t find_index_entry(std::string_view prefix, std::string_view name) {
  const std::string trimmed = upper_ascii(trim_blanks(name));
  const char initial = trimmed.empty() ? '\0' : trimmed.front();
  DosFile f = open_dos_file(index_file_name(prefix, initial), OpenMode::kReadWrite,
                            Share::kExclusive, kIndexEntrySize);
  const std::string search = clean_name(name);
  std::int16_t found = -1;
  try {
    const long n = record_count(f);
    std::vector<std::uint8_t> data(static_cast<std::size_t>(n) * kIndexEntrySize);
    for (long k = 1; k <= n && found < 0; ++k) {
      std::uint8_t* p = data.data() + static_cast<std::size_t>(k - 1) * kIndexEntrySize;
      read_record(f, k, p);
      const IndexEntry e = decode_index_entry(p);
      const std::string entry_name = clean_name(e.name);
      if (!entry_name.empty() && entry_name.find(search) != std::string::npos) found = e.record;
    }
  } catch (...) {
    close_dos_file(f);
    throw;
  }
  close_dos_file(f);
  return found;
}

}  // namespace mira
