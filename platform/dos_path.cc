#include "platform/dos_path.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <map>
#include <vector>

#include "platform/run_error.h"
#include "platform/signals.h"

namespace mira {
namespace {

bool is_separator(char c) { return c == '\\' || c == '/'; }

std::string upper_ascii(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

bool iequal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto x = static_cast<unsigned char>(a[i]);
    const auto y = static_cast<unsigned char>(b[i]);
    if (std::tolower(x) != std::tolower(y)) return false;
  }
  return true;
}

// The host directory a drive letter stands for.
std::string drive_root(char letter, DosPathTrace* trace) {
  const char up = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
  const std::string name = std::string("MIRA_DRIVE_") + up;
  if (trace != nullptr) {
    trace->drive = up;
    trace->variable = name;
  }
  const char* value = std::getenv(name.c_str());
  if (value == nullptr || *value == '\0')
    throw_file_error(kPathNotFound, {}, {},
                     std::string("drive ") + up + ": is not mapped: set " + name +
                         " to the host directory that holds it");
  std::string root(value);
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  if (trace != nullptr) trace->root = root;
  return root;
}

std::string current_drive_root(DosPathTrace* trace) {
  const char* d = std::getenv("MIRA_DEFAULT_DRIVE");
  if (trace != nullptr) trace->default_drive = true;
  if (d == nullptr || *d == '\0') {
    if (trace != nullptr) trace->root = "/";
    return "/";
  }
  if (!std::isalpha(static_cast<unsigned char>(d[0]))) {
    if (trace != nullptr) trace->variable = "MIRA_DEFAULT_DRIVE";
    throw_run_error(kPathNotFound);
  }
  return drive_root(d[0], trace);
}

std::string join(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  if (dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

// What a run has learnt of its directories. A directory does not come and
// go while the programs run, so a directory path resolved once is taken from
// here for the rest of the run; on a network file system every lookup is a
// round trip. A directory's listing, read for a name that is not there in
// its exact case, is kept too and read again only when it does not hold the
// name (the file may be new), so that names the programs spell in another
// case than the files carry cost one listing per directory and run.
struct Listing {
  std::vector<std::string> names;
};
std::map<std::string, std::string> g_directories;  // key of a DOS directory -> host directory
std::map<std::string, Listing> g_listings;         // host directory -> its entries
// The host name each DOS path spelt in another case than its file was found
// (or created) under, tried first by the next open of the same path.
std::map<std::string, std::string> g_names;
// Whether the last look-up matched a name from a kept listing.
bool g_matched_kept = false;
// The current directory, asked for once: the listings of relative
// directories are kept under their full path, so that a directory named
// both ways ("." and its full path) is listed once.
std::string g_cwd;
bool g_cwd_asked = false;

// The key a directory's listing is kept under: its full path.
std::string listing_key(const std::string& dir_path) {
  if (!dir_path.empty() && dir_path.front() == '/') return dir_path;
  if (!g_cwd_asked) {
    g_cwd_asked = true;
    char buf[4096];
    if (::getcwd(buf, sizeof buf) != nullptr) g_cwd = buf;
  }
  if (g_cwd.empty()) return dir_path;  // not known: kept under the name as given
  if (dir_path.empty() || dir_path == ".") return g_cwd;
  return join(g_cwd, dir_path);
}

// The entries of a directory (none where it cannot be opened; `opened` is
// told which). Read with getdents64 on a descriptor of it: opendir would
// ask for the descriptor's status as well, one more round trip on a
// network file system.
std::vector<std::string> read_listing(const std::string& dir_path, bool* opened = nullptr) {
  std::vector<std::string> names;
  const int fd = open_retrying(dir_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // Out of descriptors the entries cannot be looked at; going on with the
  // name as given would take a file that differs in case for a missing one.
  if (fd < 0 && is_resource_shortage(errno)) throw_errno(errno);
  if (opened != nullptr) *opened = fd >= 0;
  if (fd < 0) return names;
  alignas(dirent64) char buf[32768];
  for (;;) {
    const ssize_t got = ::getdents64(fd, buf, sizeof buf);
    if (got < 0 && interrupted_call(errno)) continue;
    if (got <= 0) break;
    for (ssize_t at = 0; at < got;) {
      const auto* e = reinterpret_cast<const dirent64*>(buf + at);
      const std::string_view name(e->d_name);
      if (name != "." && name != "..") names.emplace_back(name);
      at += e->d_reclen;
    }
  }
  ::close(fd);
  return names;
}

// The entries of `dir_path` that equal `component` but for case: from the
// kept listing, or from a fresh one when the kept one has none and
// `reread_on_miss` (a name that must exist may be new since).
std::vector<std::string> case_matches(const std::string& dir_path, const std::string& component,
                                      bool reread_on_miss = true) {
  std::vector<std::string> matches;
  const auto collect = [&](const Listing& l) {
    matches.clear();
    for (const std::string& name : l.names)
      if (iequal(name, component)) matches.push_back(name);
  };
  const std::string key = listing_key(dir_path);
  const auto kept = g_listings.find(key);
  if (kept != g_listings.end()) {
    collect(kept->second);
    g_matched_kept = !matches.empty();
    if (!matches.empty() || !reread_on_miss) return matches;
  }
  Listing& l = g_listings[key];
  l.names = read_listing(dir_path);
  collect(l);
  return matches;
}

struct Match {
  std::string name;
  bool found = false;  // an entry of that name exists
};

// Finds the directory entry that a component names, as DOS would. With
// `exact_known_missing` the exact-case name was already tried and is not
// there. A trace is told the entries of a case-only clash.
Match match_component(const std::string& dir, const std::string& component, bool last, PathUse use,
                      DosPathTrace* trace, bool exact_known_missing = false) {
  if (component == "." || component == "..") return {component, true};
  const std::string dir_path = dir.empty() ? "." : dir;
  struct stat st {};
  if (!exact_known_missing && ::lstat(join(dir, component).c_str(), &st) == 0) {
    return {component, true};  // an exact-case match always wins
  }
  // A name to create that a kept listing does not hold is made in upper
  // case without a fresh listing: the name as written has been tried, and
  // an open that creates finds an upper-case file made since.
  const bool creating = last && use == PathUse::kCreate && exact_known_missing;
  const std::vector<std::string> matches = case_matches(dir_path, component, !creating);
  if (matches.size() == 1) return {matches.front(), true};
  if (matches.size() > 1) {
    if (trace != nullptr)
      for (const std::string& m : matches) trace->case_twins.push_back(join(dir, m));
    throw_run_error(kPathFileAccessError);
  }
  if (last && use == PathUse::kCreate) return {upper_ascii(component), false};
  return {component, false};
}

struct Split {
  std::string base;  // empty: the current directory
  std::vector<std::string> components;
};

Split split_dos_path(std::string_view dos_path, DosPathTrace* trace = nullptr) {
  if (dos_path.empty()) throw_run_error(kBadFileName);
  Split out;
  std::string_view rest = dos_path;
  bool has_drive = false;
  if (rest.size() >= 2 && rest[1] == ':' && std::isalpha(static_cast<unsigned char>(rest[0]))) {
    out.base = drive_root(rest[0], trace);
    rest.remove_prefix(2);
    has_drive = true;
  }
  if (!rest.empty() && is_separator(rest.front())) {
    if (!has_drive) out.base = current_drive_root(trace);
  }
  std::string current;
  for (char c : rest) {
    if (is_separator(c)) {
      if (!current.empty()) out.components.push_back(current);
      current.clear();
      continue;
    }
    if (c != '.' && is_forbidden_name_char(static_cast<unsigned char>(c))) {
      throw_run_error(kBadFileName);
    }
    current.push_back(c);
  }
  if (!current.empty()) out.components.push_back(current);
  if (out.components.empty()) {
    if (out.base.empty()) throw_run_error(kBadFileName);
    return out;
  }
  // A rooted path cannot climb above the root of its drive, as on DOS.
  if (!out.base.empty()) {
    std::vector<std::string> kept;
    for (const std::string& c : out.components) {
      if (c == ".") continue;
      if (c == "..") {
        if (kept.empty()) throw_run_error(kPathNotFound);
        kept.pop_back();
        continue;
      }
      kept.push_back(c);
    }
    out.components = std::move(kept);
  }
  return out;
}

std::string path_key(const Split& p) {
  std::string key = p.base;
  for (const std::string& c : p.components) key += '\\' + c;
  return key;
}

std::string directory_key(const Split& p) {
  std::string key = p.base;
  for (std::size_t i = 0; i + 1 < p.components.size(); ++i) key += '\\' + p.components[i];
  return key;
}

// The directory that holds the last component of `p`, spelt as written.
std::string directory_as_written(const Split& p) {
  std::string path = p.base;
  for (std::size_t i = 0; i + 1 < p.components.size(); ++i) path = join(path, p.components[i]);
  return path;
}

// The host directory that holds the last component of `p`.
std::string resolve_directory(const Split& p, DosPathTrace* trace = nullptr) {
  const std::string key = directory_key(p);
  const auto kept = g_directories.find(key);
  if (kept != g_directories.end()) return kept->second;
  std::string path = p.base;
  bool all_found = true;
  for (std::size_t i = 0; i + 1 < p.components.size(); ++i) {
    const Match m = match_component(path, p.components[i], false, PathUse::kExisting, trace);
    all_found = all_found && m.found;
    path = join(path, m.name);
  }
  // A directory that is not there is looked for again next time.
  if (all_found) g_directories.emplace(key, path);
  return path;
}

}  // namespace

bool is_forbidden_name_char(unsigned char c) {
  if (c < 32 || c == 127) return true;
  switch (c) {
    case '"':
    case '*':
    case '+':
    case ',':
    case '/':
    case ':':
    case ';':
    case '<':
    case '=':
    case '>':
    case '?':
    case '[':
    case '\\':
    case ']':
    case '|':
      return true;
    default:
      return false;
  }
}

void check_name_part(std::string_view part) {
  for (char c : part)
    if (is_forbidden_name_char(static_cast<unsigned char>(c))) throw_run_error(kBadFileName);
}

namespace {

std::string resolve(std::string_view dos_path, PathUse use, DosPathTrace* trace) {
  const Split p = split_dos_path(dos_path, trace);
  if (p.components.empty()) return p.base;
  const std::string dir = resolve_directory(p, trace);
  const std::string path =
      join(dir, match_component(dir, p.components.back(), true, use, trace).name);
  if (path.size() > 4000) throw_run_error(kBadFileName);
  return path;
}

}  // namespace

namespace {

bool lies_under(const std::string& path, const std::string& dir) {
  if (dir == "/") return true;
  return path.size() > dir.size() && path.compare(0, dir.size(), dir) == 0 &&
         path[dir.size()] == '/';
}

std::string resolved_or_empty(const std::string& path) {
  char* real = ::realpath(path.c_str(), nullptr);
  if (real == nullptr) return {};
  std::string out(real);
  std::free(real);
  return out;
}

}  // namespace

bool lies_on_mapped_drive(const std::string& resolved, const std::string& beside) {
  bool any = false;
  for (char d = 'A'; d <= 'Z'; ++d) {
    const char* value = std::getenv((std::string("MIRA_DRIVE_") + d).c_str());
    if (value == nullptr || *value == '\0') continue;
    any = true;
    const std::string root = resolved_or_empty(value);
    if (!root.empty() && lies_under(resolved, root)) return true;
  }
  if (any) return false;
  const auto slash = beside.rfind('/');
  const std::string dir = resolved_or_empty(slash == std::string::npos ? "."
                                            : slash == 0               ? "/"
                                                                       : beside.substr(0, slash));
  return !dir.empty() && lies_under(resolved, dir);
}

std::string missing_file_line(std::string_view dos_path) {
  RunError e{kFileNotFound, std::string(dos_path)};
  try {
    e.host_path = resolve(dos_path, PathUse::kExisting, nullptr);
    const int fd = ::open(e.host_path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    e.os_error = fd < 0 ? errno : EISDIR;  // what opens is a directory: the test refuses it
    if (fd >= 0) ::close(fd);
    const auto slash = e.host_path.rfind('/');
    struct stat st {};
    if (e.os_error == ENOENT && slash != std::string::npos && slash > 0 &&
        ::stat(e.host_path.substr(0, slash).c_str(), &st) != 0)
      e.number = kPathNotFound;
  } catch (const RunError& r) {
    e.number = r.number;
    e.cause = r.cause;
    e.os_error = r.os_error;
  }
  return error_file_line(e);
}

std::string resolve_dos_path(std::string_view dos_path, PathUse use) {
  try {
    return resolve(dos_path, use, nullptr);
  } catch (RunError& e) {
    name_file_of(e, dos_path, {});  // the path the error is about
    throw;
  }
}

DosPathTrace trace_dos_path(std::string_view dos_path, PathUse use) {
  DosPathTrace trace;
  try {
    trace.host_path = resolve(dos_path, use, &trace);
  } catch (const RunError& e) {
    trace.error = e.number;
  }
  return trace;
}

FirstTry first_try_path(std::string_view dos_path, bool look_up_directories) {
  const Split p = split_dos_path(dos_path);
  FirstTry t;
  if (p.components.empty()) {
    t.path = p.base;
    return t;
  }
  const auto known = g_names.find(path_key(p));
  if (known != g_names.end()) {
    t.path = known->second;
    t.as_written = false;
    return t;
  }
  std::string dir;
  const auto kept = g_directories.find(directory_key(p));
  if (kept != g_directories.end()) {
    dir = kept->second;
  } else if (look_up_directories || p.components.size() == 1) {
    dir = resolve_directory(p);
  } else {
    dir = directory_as_written(p);
    t.directories_known = false;
  }
  const std::string& name = p.components.back();
  t.path = join(dir, name);
  // A kept listing of the directory names the file: no try of the name as
  // written when the listing holds it in another case only.
  const auto listing = t.directories_known ? g_listings.find(listing_key(dir.empty() ? "." : dir))
                                           : g_listings.end();
  if (listing != g_listings.end() && name != "." && name != "..") {
    std::vector<std::string> matches;
    bool exact = false;
    for (const std::string& n : listing->second.names) {
      if (n == name) exact = true;
      if (iequal(n, name)) matches.push_back(n);
    }
    if (!exact && matches.size() > 1) throw_run_error(kPathFileAccessError);
    if (!exact && matches.size() == 1) {
      t.path = join(dir, matches.front());
      t.as_written = false;
      t.from_kept_listing = true;
    }
  }
  if (t.path.size() > 4000) throw_run_error(kBadFileName);
  return t;
}

void note_directories_as_written(std::string_view dos_path) {
  const Split p = split_dos_path(dos_path);
  if (p.components.size() > 1) g_directories.emplace(directory_key(p), directory_as_written(p));
}

bool list_directory_as_written(std::string_view dos_path) {
  const Split p = split_dos_path(dos_path);
  if (p.components.size() < 2 || g_directories.count(directory_key(p)) != 0) return false;
  const std::string dir = directory_as_written(p);
  bool opened = false;
  std::vector<std::string> names = read_listing(dir, &opened);
  if (!opened) return false;
  g_directories.emplace(directory_key(p), dir);
  g_listings[listing_key(dir)].names = std::move(names);
  return true;
}

std::string resolve_dos_path_after_miss(std::string_view dos_path, PathUse use,
                                        bool as_written_tried, bool* from_kept_listing) {
  g_matched_kept = false;
  const Split p = split_dos_path(dos_path);
  if (p.components.empty()) return p.base;
  const std::string dir = resolve_directory(p);
  const std::string key = path_key(p);
  g_names.erase(key);
  const std::string path = join(
      dir, match_component(dir, p.components.back(), true, use, nullptr, as_written_tried).name);
  if (path.size() > 4000) throw_run_error(kBadFileName);
  if (path != join(dir, p.components.back())) g_names[key] = path;
  if (from_kept_listing != nullptr) *from_kept_listing = g_matched_kept;
  return path;
}

void note_created_file(const std::string& host_path) {
  const auto slash = host_path.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : host_path.substr(0, slash);
  const std::string name = slash == std::string::npos ? host_path : host_path.substr(slash + 1);
  const auto kept = g_listings.find(listing_key(dir.empty() ? "/" : dir));
  if (kept == g_listings.end()) return;
  for (const std::string& n : kept->second.names)
    if (n == name) return;
  kept->second.names.push_back(name);
}

void forget_listing_of(const std::string& host_path) {
  const auto slash = host_path.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : host_path.substr(0, slash);
  g_listings.erase(listing_key(dir.empty() ? "/" : dir));
}

void forget_resolved_paths() {
  g_names.clear();
  g_directories.clear();
  g_listings.clear();
  g_cwd.clear();
  g_cwd_asked = false;
}

}  // namespace mira
