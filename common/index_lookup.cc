#include "common/index_lookup.h"

#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>

#include "common/index_file.h"
#include "common/text.h"
#include "platform/dos_path.h"
#include "platform/run_error.h"

namespace mira {
namespace {

constexpr std::size_t kNameWidth = static_cast<std::size_t>(kIndexName.width);

// A file whose times are younger than the time stamps' granularity may
// change again without a visible change of its times. Local file systems
// stamp at the kernel's clock tick (at most 10 ms); file systems that keep
// whole milliseconds or coarser (FAT shares of a DOS emulator keep two
// seconds) show it in the nanoseconds of their times.
constexpr std::int64_t kFineTrustNanos = 50'000'000;
constexpr std::int64_t kCoarseTrustNanos = 3'000'000'000;

std::uint32_t group_key(const char* p) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(p[0])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(p[1])) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(p[2]));
}

std::string_view name_of(const IndexNames& names, std::size_t e) {
  return std::string_view(names.text.data() + e * kNameWidth, names.length[e]);
}

struct FileIdentity {
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = -1;
  std::int64_t mtime = 0;  // nanoseconds
  std::int64_t ctime = 0;
  bool operator==(const FileIdentity&) const = default;
};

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

FileIdentity identity_of(const DosFile& f) {
  struct stat st {};
  if (::fstat(f.fd, &st) != 0) throw_errno(errno);
  return FileIdentity{st.st_dev, st.st_ino, st.st_size, nanos(st.st_mtim), nanos(st.st_ctim)};
}

bool times_are_old(const FileIdentity& id) {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  const std::int64_t newest = id.mtime > id.ctime ? id.mtime : id.ctime;
  const bool coarse = id.mtime % 1'000'000 == 0 && id.ctime % 1'000'000 == 0;
  return nanos(now) - newest > (coarse ? kCoarseTrustNanos : kFineTrustNanos);
}

// The file's whole entries, read in one go.
std::vector<std::uint8_t> read_entries(const DosFile& f, off_t size) {
  const std::size_t whole =
      static_cast<std::size_t>(size) / kIndexEntrySize * static_cast<std::size_t>(kIndexEntrySize);
  std::vector<std::uint8_t> bytes(whole);
  std::size_t done = 0;
  while (done < whole) {
    const ssize_t got = ::pread(f.fd, bytes.data() + done, whole - done, static_cast<off_t>(done));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) throw_errno(errno);
    if (got == 0) break;  // cut short meanwhile: what is there
    done += static_cast<std::size_t>(got);
  }
  bytes.resize(done / kIndexEntrySize * kIndexEntrySize);
  return bytes;
}

}  // namespace

std::string clean_index_name(std::string_view raw) {
  return upper_ascii(trim_blanks(cut_at_nul(raw)));
}

IndexNames index_names_from_bytes(const std::uint8_t* data, std::size_t size) {
  IndexNames names;
  const std::size_t count = size / kIndexEntrySize;
  names.record.resize(count);
  names.text.assign(count * kNameWidth, ' ');
  names.length.resize(count);
  for (std::size_t e = 0; e < count; ++e) {
    const std::uint8_t* p = data + e * kIndexEntrySize;
    names.record[e] = get_i16(p, kIndexRecordNumber);
    const std::string name = clean_index_name(get_text(p, kIndexName));
    std::memcpy(names.text.data() + e * kNameWidth, name.data(), name.size());
    names.length[e] = static_cast<std::uint8_t>(name.size());
    if (!name.empty() && names.first_named < 0) names.first_named = static_cast<long>(e);
    if (name.size() > names.longest) names.longest = name.size();
    for (std::size_t i = 0; i + 3 <= name.size(); ++i) {
      std::vector<std::uint32_t>& list = names.groups[group_key(name.data() + i)];
      if (list.empty() || list.back() != e) list.push_back(static_cast<std::uint32_t>(e));
    }
  }
  return names;
}

std::int16_t first_entry_containing(const IndexNames& names, std::string_view search) {
  if (search.empty()) return names.first_named < 0 ? -1 : names.record[names.first_named];
  if (search.size() > names.longest) return -1;
  if (search.size() < 3) {
    for (std::size_t e = 0; e < names.record.size(); ++e)
      if (name_of(names, e).find(search) != std::string_view::npos) return names.record[e];
    return -1;
  }
  // The entries that hold every group of the search text, in file order:
  // each list is stepped forward (by binary search) to the highest entry any
  // list stands at, until they all stand at one entry, which is then tested.
  std::vector<const std::vector<std::uint32_t>*> lists;
  for (std::size_t i = 0; i + 3 <= search.size(); ++i) {
    const auto it = names.groups.find(group_key(search.data() + i));
    if (it == names.groups.end()) return -1;  // no entry holds this group
    if (std::find(lists.begin(), lists.end(), &it->second) == lists.end())
      lists.push_back(&it->second);
  }
  std::sort(lists.begin(), lists.end(), [](auto* a, auto* b) { return a->size() < b->size(); });
  std::vector<std::size_t> at(lists.size(), 0);
  std::uint32_t candidate = 0;
  for (;;) {
    bool agreed = true;
    for (std::size_t l = 0; l < lists.size(); ++l) {
      const std::vector<std::uint32_t>& list = *lists[l];
      const auto it = std::lower_bound(list.begin() + static_cast<std::ptrdiff_t>(at[l]),
                                       list.end(), candidate);
      if (it == list.end()) return -1;
      at[l] = static_cast<std::size_t>(it - list.begin());
      if (*it != candidate) {
        candidate = *it;
        agreed = false;
      }
    }
    if (!agreed) continue;
    if (name_of(names, candidate).find(search) != std::string_view::npos)
      return names.record[candidate];
    ++candidate;
  }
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
