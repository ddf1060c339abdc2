/*
 * Finds a caller's record number by name through an in-memory hash table for each index file. The
 * first look-up under a letter opens that file exclusively, reads its entries into the table and
 * closes it; later ones use the table alone, so changes made to the file since then are not seen.
 * Entry names and search names both pass through index_key, which is what makes them comparable.
 */
#include "common/index_lookup.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <functional>

#include "common/index_file.h"
#include "platform/dos_path.h"
#include "platform/file_io.h"

namespace mira {
namespace {

// A slot packs two values: the high 32 bits of the key's hash as a tag, and in the low 32 bits the
// key's position in keys, counted from 1. Zero can therefore mean an empty slot.
constexpr std::uint64_t kTagMask = 0xFFFF'FFFF'0000'0000;

bool holds(const IndexNames::Key& k, std::string_view key) {
  return k.length == key.size() && std::memcmp(k.text.data(), key.data(), key.size()) == 0;
}

// The slot that holds `key` (of hash `hash`), or the empty slot where it
// would go.
std::size_t slot_of(const IndexNames& names, std::string_view key, std::uint64_t hash) {
  const std::uint64_t tag = hash & kTagMask;
  // Works as a mask because the slot count is a power of two.
  const std::size_t mask = names.slots.size() - 1;
  // Linear probing, wrapping at the end; it stops because at least half of the slots stay empty.
  for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
    const std::uint64_t slot = names.slots[at];
    if (slot == 0) return at;
    // The tag spares most text comparisons; equal tags still need the full check.
    if ((slot & kTagMask) == tag && holds(names.keys[(slot & ~kTagMask) - 1], key)) return at;
  }
}

std::uint64_t hash_of(std::string_view key) { return std::hash<std::string_view>{}(key); }

}  // namespace

IndexNames index_names_from_bytes(const std::uint8_t* data, std::size_t size) {
  IndexNames names;
  // The division drops an incomplete entry at the end.
  const std::size_t count = size / kIndexEntrySize;
  names.keys.reserve(count);
  // For example, 100 entries ask for 200 slots and get 256.
  names.slots.resize(std::bit_ceil(std::max<std::size_t>(2 * count, 16)));
  for (std::size_t e = 0; e < count; ++e) {
    const IndexEntryView entry = decode_index_entry(data + e * kIndexEntrySize);
    const std::string key = index_key(entry.name);
    if (key.empty()) continue;
    const std::uint64_t hash = hash_of(key);
    // The reference stays valid below, since only keys grows, not slots.
    std::uint64_t& slot = names.slots[slot_of(names, key, hash)];
    if (slot != 0) continue;  // the first entry of a key wins
    IndexNames::Key& k = names.keys.emplace_back();
    std::memcpy(k.text.data(), key.data(), key.size());
    k.length = static_cast<std::uint8_t>(key.size());
    k.record = entry.record;
    // Taken after emplace_back, so the size is the new key's position from 1.
    slot = (hash & kTagMask) | names.keys.size();
  }
  return names;
}

std::int16_t first_entry_named(const IndexNames& names, std::string_view key) {
  // With no slots the mask would wrap around and the probe would read out of range.
  if (key.empty() || key.size() > static_cast<std::size_t>(kIndexName.width) || names.slots.empty())
    return -1;
  const std::uint64_t slot = names.slots[slot_of(names, key, hash_of(key))];
  return slot == 0 ? -1 : names.keys[(slot & ~kTagMask) - 1].record;
}

IndexNames read_index_names(const DosFile& f) {
  const std::size_t whole = static_cast<std::size_t>(length_at_open(f)) / kIndexEntrySize *
                            static_cast<std::size_t>(kIndexEntrySize);
  std::vector<std::uint8_t> bytes(whole);
  const std::size_t done = read_at(f.fd, bytes.data(), whole, 0);
  // Only the bytes actually read are decoded, even if the read came up short.
  return index_names_from_bytes(bytes.data(), done);
}

std::int16_t find_index_entry(OldIndex& index, std::string_view name) {
  const std::string key = index_key(name);
  const char letter = index_letter(key);
  if (letter == '\0') return -1;
  std::optional<IndexNames>& names = index.files[static_cast<std::size_t>(letter - 'A')];
  if (!names) {
    DosFile f =
        open_host_file(resolve_dos_path(index_file_name(index.prefix, letter), PathUse::kCreate),
                       OpenMode::kReadWriteOrCreate, Share::kExclusive, kIndexEntrySize);
    // names is set only when the read succeeds, so after a failure the next look-up tries the file
    // again.
    close_on_error(f, [&] { names = read_index_names(f); });
    close_dos_file(f);
  }
  return first_entry_named(*names, key);
}

}  // namespace mira
