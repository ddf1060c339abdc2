/*
 * Builds the keys, file letters, entries and file names of the index. A name goes through
 * index_key first, and index_letter takes that key to choose the file. encode_index_entry does not
 * normalize, so its caller must pass a name already in key form.
 */
#include "common/index_file.h"

#include "common/text.h"
#include "platform/dos_path.h"
#include "platform/run_error.h"

namespace mira {

std::string index_key(std::string_view name) {
  // Cut and trimmed in one pass over the name, one string made: this runs
  // for every record indexed and every name looked up.
  std::size_t first = std::string_view::npos, kept = 0;
  for (std::size_t i = 0; i < name.size() && name[i] != '\0'; ++i) {
    if (name[i] == ' ') continue;
    if (first == std::string_view::npos) first = i;
    // Moves only on a non-blank, so inner blanks stay and trailing ones fall away.
    kept = i + 1;
  }
  if (first == std::string_view::npos) return "";
  std::string_view key = name.substr(first, kept - first);
  // A cut at 25 can end on a blank: "TWENTY-FOUR CHARACTERS.. X" comes out 24 long.
  if (key.size() > static_cast<std::size_t>(kIndexName.width)) {
    key = key.substr(0, static_cast<std::size_t>(kIndexName.width));
    while (!key.empty() && key.back() == ' ') key.remove_suffix(1);
  }
  return upper_ascii(key);
}

char index_letter(std::string_view key) {
  if (key.empty()) return '\0';
  // Unsigned, so that a byte such as 0x8E sorts after Z on hosts where char is signed.
  const auto c = static_cast<unsigned char>(key.front());
  if (c < 'A') return 'A';
  if (c > 'Z') return 'Z';
  return static_cast<char>(c);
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

std::vector<std::string> index_file_names(std::string_view prefix) {
  std::vector<std::string> names;
  for (char letter = 'A'; letter <= 'Z'; ++letter) names.push_back(index_file_name(prefix, letter));
  return names;
}

}  // namespace mira
