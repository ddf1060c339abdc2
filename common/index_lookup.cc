#include "common/index_lookup.h"

#include <time.h>

#include <cstring>
#include <map>

#include "common/index_file.h"
#include "common/text.h"
#include "platform/dos_path.h"
#include "platform/file_io.h"
#include "platform/run_error.h"

namespace mira {
namespace {

// A file whose times are younger than the time stamps' granularity may
// change again without a visible change of its times. Local file systems
// stamp at the kernel's clock tick (at most 10 ms); file systems that keep
// whole milliseconds or coarser (FAT shares of a DOS emulator keep two
// seconds) show it in the nanoseconds of their times.
constexpr std::int64_t kFineTrustNanos = 50'000'000;
constexpr std::int64_t kCoarseTrustNanos = 3'000'000'000;

using FileIdentity = FileStamp;

struct CachedFile {
  FileIdentity identity;
  bool times_trusted = false;  // the times are old enough to show any change
  std::vector<std::uint8_t> bytes;
  IndexNames names;
};

std::map<std::string, CachedFile> g_cache;
std::map<std::string, std::string> g_host_paths;

std::int64_t nanos(const timespec& t) {
  return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

// The identity the open took from the descriptor under its lock: no
// further system call per lookup.
FileIdentity identity_of(const DosFile& f) {
  if (f.opened.size < 0) return file_stamp(f);  // not a regular file as opened
  return f.opened;
}

bool times_are_old(const FileIdentity& id) {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  const std::int64_t newest = id.mtime_ns > id.ctime_ns ? id.mtime_ns : id.ctime_ns;
  const bool coarse = id.mtime_ns % 1'000'000 == 0 && id.ctime_ns % 1'000'000 == 0;
  return nanos(now) - newest > (coarse ? kCoarseTrustNanos : kFineTrustNanos);
}

// The file's whole entries, read in one go.
std::vector<std::uint8_t> read_entries(const DosFile& f, std::int64_t size) {
  const std::size_t whole =
      static_cast<std::size_t>(size) / kIndexEntrySize * static_cast<std::size_t>(kIndexEntrySize);
  std::vector<std::uint8_t> bytes(whole);
  const std::size_t done =
      read_at(f.fd, bytes.data(), whole, 0);  // cut short meanwhile: what is there
  bytes.resize(done / kIndexEntrySize * kIndexEntrySize);
  return bytes;
}

}  // namespace

IndexNames index_names_from_bytes(const std::uint8_t* data, std::size_t size) {
  IndexNames names;
  const std::size_t count = size / kIndexEntrySize;
  names.first.reserve(count);
  for (std::size_t e = 0; e < count; ++e) {
    const IndexEntryView entry = decode_index_entry(data + e * kIndexEntrySize);
    std::string key = index_key(entry.name);
    if (key.empty()) continue;
    names.first.try_emplace(std::move(key), entry.record);  // the first wins
  }
  return names;
}

std::int16_t first_entry_named(const IndexNames& names, const std::string& key) {
  const auto it = names.first.find(key);
  return it == names.first.end() ? -1 : it->second;
}

const IndexNames& cached_index_names(const DosFile& f) {
  const FileIdentity id = identity_of(f);
  CachedFile& c = g_cache[f.host_path];
  if (c.identity == id && c.times_trusted) return c.names;
  std::vector<std::uint8_t> bytes = read_entries(f, id.size);
  if (!(c.identity == id && c.bytes == bytes)) {
    c.names = index_names_from_bytes(bytes.data(), bytes.size());
    c.bytes = std::move(bytes);
    c.identity = id;
  }
  c.times_trusted = times_are_old(id);
  return c.names;
}

const std::string& index_host_path(const std::string& dos_name) {
  const auto it = g_host_paths.find(dos_name);
  if (it != g_host_paths.end()) return it->second;
  return g_host_paths.emplace(dos_name, resolve_dos_path(dos_name, PathUse::kCreate)).first->second;
}

void clear_index_name_cache() {
  g_cache.clear();
  g_host_paths.clear();
}

}  // namespace mira
