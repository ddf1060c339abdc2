// Fuzzes the update mode's name lookup in the PCBNDX files against a plain
// scan: the first entry whose cleaned name equals the search name as an
// entry holds it (cleaned: cut at the first zero byte, blanks removed at both
// ends, a to z upper-cased; the search name also cut to 25 characters), or
// -1; an empty search name finds nothing. The lookup is asked through the
// file of the name's letter in two runs, each on other bytes, and again in
// each run after its file was rewritten with the other run's bytes: a run
// answers from the file as it read it first.
//
// Input: the search name, a "%%" line, the first index file, a "%%" line,
// the second.
#include <cstdint>
#include <string>

#include "common/index_file.h"
#include "common/index_lookup.h"
#include "common/text.h"
#include "fuzz/fuzz_support.h"
#include "platform/dos_path.h"
#include "platform/run_error.h"

namespace {

std::string cleaned(std::string_view raw) {
  return mira::upper_ascii(mira::trim_blanks(mira::cut_at_nul(raw)));
}

std::int16_t plain_scan(std::string_view index, std::string_view search_raw) {
  const std::string search = cleaned(cleaned(search_raw).substr(0, 25));
  if (search.empty()) return -1;
  for (std::size_t at = 0; at + mira::kIndexEntrySize <= index.size();
       at += mira::kIndexEntrySize) {
    const std::string name = cleaned(index.substr(at + 2, 25));
    if (name == search) {
      return static_cast<std::int16_t>(static_cast<std::uint8_t>(index[at]) |
                                       static_cast<std::uint8_t>(index[at + 1]) << 8);
    }
  }
  return -1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  mira::forget_resolved_paths();  // each input is a run of its own
  static const std::string prefix = mira::fuzz::scratch_subdir("INDEX") + "/";
  const std::vector<std::string> parts = mira::fuzz::split_parts(data, size, 3);
  const std::string& search = parts[0];

  const mira::IndexNames names = mira::index_names_from_bytes(
      reinterpret_cast<const std::uint8_t*>(parts[1].data()), parts[1].size());
  if (mira::first_entry_named(names, mira::index_key(search)) != plain_scan(parts[1], search))
    mira::fuzz::fail("lookup and plain scan differ");

  // Through the file of the name's letter, before and after a rewrite.
  const char letter = mira::index_letter(mira::index_key(search));
  if (letter == '\0') return 0;
  if (letter < 'A' || letter > 'Z') mira::fuzz::fail("a name filed outside PCBNDX.A to Z");
  std::string host;
  try {
    host = mira::resolve_dos_path(mira::index_file_name(prefix, letter), mira::PathUse::kCreate);
    for (int round = 1; round <= 2; ++round) {
      const std::string& bytes = parts[static_cast<std::size_t>(round)];
      mira::fuzz::write_host_file(host, bytes);
      mira::OldIndex index{prefix, {}};
      const std::int16_t expected = plain_scan(bytes, search);
      if (mira::find_index_entry(index, search) != expected)
        mira::fuzz::fail("lookup in the file and plain scan differ");
      mira::fuzz::write_host_file(host, parts[static_cast<std::size_t>(3 - round)]);
      if (mira::find_index_entry(index, search) != expected)
        mira::fuzz::fail("a second lookup in the same run read the file again");
    }
  } catch (const mira::RunError&) {
  }
  if (!host.empty()) ::unlink(host.c_str());
  return 0;
}
