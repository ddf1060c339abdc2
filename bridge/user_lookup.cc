#include "bridge/user_lookup.h"

#include <algorithm>
#include <string>
#include <vector>

#include "bridge/caller_io.h"
#include "bridge/node_files.h"
#include "common/index_file.h"
#include "common/text.h"
#include "platform/file_io.h"

namespace mira {
namespace {

// The record number of the first index entry that names the caller (the
// same key, the rule every program files and finds names by), or -1. An
// empty name has no entry.
long find_in_index(const BridgeRun& run, const std::string& key) {
  const char letter = index_letter(key);
  if (letter == '\0') return -1;
  DosFile index = open_dos_file(index_file_name(run.index_prefix, letter),
                                OpenMode::kReadWriteOrCreate, Share::kShared, kIndexEntrySize);
  long found = -1;
  close_on_error(index, [&] {
    // The whole entries the file holds, read many at a time: one round trip
    // for an index of a few thousand names, not one per name.
    const long n = record_count_at_open(index);
    constexpr long kEntriesPerRead = 2048;
    std::vector<std::uint8_t> entries;
    for (long first = 1; first <= n && found < 0; first += kEntriesPerRead) {
      const long count = std::min(kEntriesPerRead, n - first + 1);
      entries.resize(static_cast<std::size_t>(count) * kIndexEntrySize);
      const std::size_t got = read_at(index.fd, entries.data(), entries.size(),
                                      static_cast<std::uint64_t>(first - 1) * kIndexEntrySize);
      entries.resize(got);  // cut short meanwhile: an entry not there reads as zero bytes
      entries.resize(static_cast<std::size_t>(count) * kIndexEntrySize, 0);
      for (long k = 0; k < count; ++k) {
        const IndexEntryView e =
            decode_index_entry(entries.data() + static_cast<std::size_t>(k) * kIndexEntrySize);
        if (index_key(e.name) == key) {
          found = e.record;
          break;
        }
      }
    }
  });
  close_dos_file(index);
  return found;
}

}  // namespace

int lookup_pcboard_user(BridgeRun& run, std::string_view name) {
  const std::string search = index_key(name);
  const long record = find_in_index(run, search);
  if (record < 0) return -1;
  DosFile users =
      open_dos_file(run.users_path, OpenMode::kReadWriteOrCreate, Share::kShared, kUsersRecordSize);
  std::string stale;  // why the entry cannot be the caller's
  close_on_error(users, [&] {
    // An entry for a record the users file does not hold comes from an index
    // older than the users file; writing there would extend the users file.
    if (record < 1 || record > record_count_at_open(users)) {
      stale = "the users file has no such record";
      return;
    }
    // Read, changed and written under the record's lock, so that a change
    // another program makes meanwhile (the nightly update, a door) is
    // neither lost nor overwritten.
    lock_record(users, record);
    std::size_t within = 0;
    const UsersRecord as_read = read_users_record(users, record, &within);
    UsersRecord rec = as_read;
    // An index that no longer matches the users file (rebuilt since, or a
    // run stopped half-way) names another user's record: never hand it on.
    if (index_key(get_text(rec.bytes.data(), kUserName)) != search) {
      unlock_record(users, record);
      stale = "that record holds another name";
      return;
    }
    const int level = refreshed_security_level(run);
    if (level >= 0) put_u8(rec.bytes.data(), kUserSecurity, static_cast<std::uint8_t>(level));
    rewrite_users_record(users, record, rec, as_read, within);
    unlock_record(users, record);
    run.caller = rec;
  });
  close_dos_file(users);
  if (!stale.empty()) {
    const std::string warning = "WARNING <-- PCBNDX names users record " +
                                decimal_text_no_blank(record) + " for " + search + "; " + stale +
                                ".";
    show_line(warning);
    write_log_line(run, " " + warning);
    return -1;
  }
  run.caller_record = static_cast<std::int16_t>(record);
  return 1;
}

}  // namespace mira
